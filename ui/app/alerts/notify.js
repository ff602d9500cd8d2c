// The alert check: a new triggered signal is announced once to each of its sinks (desktop
// notification and tone, as the notification permission and the alert settings allow; the
// history and the push channels always), at most once per episode of the stock (see
// episode-rules.js), and not while the stock is sealed at a limit. The limit events of the scan's
// quotes (封板, 炸板, 回封, 跌停, 跌停打开) go out through the same sinks, each once.
import { askAtFirstAlert } from "../alert-settings/permission.js";
import { alertDecision, deliveryPlan } from "../alert-settings/rules.js";
import { openDetail } from "../detail/detail.js";
import { isObject, nonEmptyText } from "../format.js";
import { chinaClock } from "../market/rules.js";
import { playAlertSound } from "../alert-settings/tone.js";
import { forwardAlert } from "../push/push.js";
import { state } from "../state.js";
import { alertMinuteMs, episodeStep, isUnchangedResult } from "./episode-rules.js";
import { appendHistory } from "./history.js";
import { isSealed, limitAlert, limitAlertKey, limitStep } from "./limit-rules.js";
import { alertKey, notificationContent } from "./rules.js";

const lastAnnounced = new Map();  // code → when the stock last alerted aloud (ms), for the quiet time

// A click on the notification brings the window up (the shell raises it) and opens the stock.
function showNotification(N, entry, content) {
  try {
    const n = new N(content.title, { body: content.body });
    n.onclick = () => {
      try { window.focus(); } catch (_) { /* not allowed: the shell raises the window */ }
      openDetail(entry.code, entry.name);
    };
  } catch (_) {
    // A notification that cannot be shown is skipped; the tone and history still follow.
  }
}

// With the default settings: granted, notification and tone; not yet decided, ask (once, not over
// a dialog) and only the tone; refused, or no notification facility, neither. The settings can
// silence an alert (lowest level, quiet time, quiet hours), mute it, or sound it without
// notifications.
function notifyAndSound(entry, latest, level) {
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
  if (plan.show) showNotification(N, entry, notificationContent(entry, latest, state.quotes.get(entry.code)));
  if (plan.show || plan.ask) askAtFirstAlert();
  if (plan.tone) playAlertSound(level, settings);
  if (plan.show || plan.ask || plan.tone) lastAnnounced.set(entry.code, now.getTime());
}

// One announced alert, to every sink.
function announce(entry, latest, key) {
  notifyAndSound(entry, latest, nonEmptyText(latest.level, "L1"));
  appendHistory(entry, latest, key);
  forwardAlert(entry, latest, key);
}

/**
 * Takes each successful result of a watched stock: a triggered one with a new key is announced
 * unless its episode already was (or the stock is sealed at a limit); an untriggered one ends the
 * stock's episode, unless it only says that the stock's data has not moved since the last scan.
 */
export function notifyIfTriggered(entry, result) {
  const latest = result && isObject(result.latest) ? result.latest : null;
  const settings = state.settings.alerts;
  const nowMs = Date.now();
  if (!latest || latest.triggered !== true) {
    if (!isUnchangedResult(latest)) entry.episode = episodeStep(entry.episode, { triggered: false }).episode;
    return;
  }
  const key = alertKey(latest);
  if (key === entry.lastAlertKey) return;
  entry.lastAlertKey = key;
  if (isSealed(entry.limitState)) return;  // a sealed stock's volume is the seal's, not news
  const day = chinaClock(nowMs).date;
  const step = episodeStep(entry.episode, {
    triggered: true,
    level: nonEmptyText(latest.level, "L1"),
    nowMs: alertMinuteMs(day, latest.date, nowMs),
    day,
    repeatMinutes: settings.repeatMinutes,
    enabled: settings.episodeOnce,
  });
  entry.episode = step.episode;
  if (step.announce) announce(entry, latest, key);
}

/**
 * Takes the stock's quote of this scan cycle (a fresh one: not a quote kept from an earlier
 * cycle) and announces the limit events it makes, each kind as its setting says.
 */
export function checkLimits(entry, quote) {
  const step = limitStep(entry.limitState, quote);
  entry.limitState = step.state;
  const settings = state.settings.alerts.limits;
  for (const kind of step.events) {
    if (!settings[kind].on) continue;
    announce(entry, limitAlert(kind, quote, settings), limitAlertKey(kind, quote));
  }
}
