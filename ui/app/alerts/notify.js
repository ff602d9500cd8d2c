// The alert check: a new triggered signal is announced once (desktop notification and tone, as the
// notification permission allows) and always written to the history.
import { isObject, nonEmptyText } from "../format.js";
import { appendHistory } from "./history.js";
import { alertKey, notificationContent } from "./rules.js";
import { playAlertSound } from "./tone.js";

// Granted: notification and tone. Not yet decided: ask without waiting, and only the tone.
// Refused, or no notification facility: neither.
function announce(entry, latest, level) {
  const N = window.Notification;
  if (typeof N !== "function") return;
  if (N.permission === "granted") {
    const content = notificationContent(entry, latest);
    try {
      new N(content.title, { body: content.body });
    } catch (_) {
      // A notification that cannot be shown is skipped; the tone and history still follow.
    }
    playAlertSound(level);
  } else if (N.permission === "default") {
    try {
      const asked = N.requestPermission();
      if (asked && typeof asked.catch === "function") asked.catch(() => {});
    } catch (_) {
      // A refused or failed request is ignored.
    }
    playAlertSound(level);
  }
}

/** Takes the result of one watched stock; does nothing unless it triggered with a new key. */
export function notifyIfTriggered(entry, result) {
  const latest = result && isObject(result.latest) ? result.latest : null;
  if (!latest || latest.triggered !== true) return;
  const key = alertKey(latest);
  if (key === entry.lastAlertKey) return;
  entry.lastAlertKey = key;
  announce(entry, latest, nonEmptyText(latest.level, "L1"));
  appendHistory(entry, latest);
}
