// The alert check: a new triggered signal goes out once to each of its sinks: the desktop
// notification and the tone (as the notification permission and the alert settings allow), the
// history (always) and the push channels (always; each channel applies its own filters).
import { alertDecision, deliveryPlan } from "../alert-settings/rules.js";
import { isObject, nonEmptyText } from "../format.js";
import { playAlertSound } from "../alert-settings/tone.js";
import { forwardAlert } from "../push/push.js";
import { state } from "../state.js";
import { appendHistory } from "./history.js";
import { alertKey, notificationContent } from "./rules.js";

const lastAnnounced = new Map();  // code → when the stock last alerted aloud (ms), for the quiet time

// With the default settings: granted, notification and tone; not yet decided, ask without waiting
// and only the tone; refused, or no notification facility, neither. The settings can silence an
// alert (lowest level, quiet time, quiet hours), mute it, or sound it without notifications.
function announce(entry, latest, level) {
  const settings = state.settings.alerts;
  const now = new Date();
  const decision = alertDecision(settings, {
    level,
    nowMs: now.getTime(),
    lastAnnouncedMs: lastAnnounced.get(entry.code),
    minuteOfDay: now.getHours() * 60 + now.getMinutes(),
  });
  if (decision.quiet) return;
  const N = window.Notification;
  const plan = deliveryPlan(decision, typeof N === "function" ? N.permission : undefined);
  if (plan.show) {
    const content = notificationContent(entry, latest, state.quotes.get(entry.code));
    try {
      new N(content.title, { body: content.body });
    } catch (_) {
      // A notification that cannot be shown is skipped; the tone and history still follow.
    }
  } else if (plan.ask) {
    try {
      const asked = N.requestPermission();
      if (asked && typeof asked.catch === "function") asked.catch(() => {});
    } catch (_) {
      // A refused or failed request is ignored.
    }
  }
  if (plan.tone) playAlertSound(level, settings);
  if (plan.show || plan.ask || plan.tone) lastAnnounced.set(entry.code, now.getTime());
}

/** Takes the result of one watched stock; does nothing unless it triggered with a new key. */
export function notifyIfTriggered(entry, result) {
  const latest = result && isObject(result.latest) ? result.latest : null;
  if (!latest || latest.triggered !== true) return;
  const key = alertKey(latest);
  if (key === entry.lastAlertKey) return;
  entry.lastAlertKey = key;
  announce(entry, latest, nonEmptyText(latest.level, "L1"));
  appendHistory(entry, latest, key);
  forwardAlert(entry, latest, key);
}
