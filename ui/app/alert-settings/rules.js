// The user's alert settings and what they decide for one alert: notification, tone, or quiet.
// The defaults behave exactly as the monitor did before these settings existed, but for the ones
// that keep a stock from crying wolf: one alert per episode, the newest minutes' volume and the
// limit events, which are on. Pure.
import { normalizeLimitSettings, sameLimitSettings } from "../alerts/limit-rules.js";

export const TONE_CHOICES = Object.freeze({
  soft: Object.freeze({ label: "轻柔", frequency: 660, duration: 0.2, peak: 0.12, waveform: "triangle" }),
  standard: Object.freeze({ label: "标准", frequency: 880, duration: 0.3, peak: 0.18, waveform: "triangle" }),
  urgent: Object.freeze({ label: "急促", frequency: 1100, duration: 0.5, peak: 0.25, waveform: "sawtooth" }),
});

export const LEVELS = Object.freeze(["L1", "L2", "L3"]);

export const DEFAULT_ALERT_SETTINGS = Object.freeze({
  notify: true,
  sound: true,
  tones: Object.freeze({ L1: "soft", L2: "standard", L3: "urgent" }),
  minLevel: "L1",
  quietMinutes: 0,
  quietStart: "",
  quietEnd: "",
  episodeOnce: true,     // 同一股票预警期间不重复提醒
  repeatMinutes: 30,     // within an episode, announced again after this long; 0 never
  volumeWindow: "fresh", // 放量口径: the newest minutes ("fresh") or the day's largest minute ("day")
  limits: Object.freeze(normalizeLimitSettings(undefined)),  // the limit events, each on at its level
});

export const VOLUME_WINDOWS = Object.freeze(["fresh", "day"]);

// "7:05", "07:05" or "0705" read as 07:05; anything else is no time.
function clockText(value) {
  const m = typeof value === "string" ? /^\s*([01]?\d|2[0-3]):?([0-5]\d)\s*$/.exec(value) : null;
  return m ? `${m[1].padStart(2, "0")}:${m[2]}` : "";
}

/** Saved alert settings read leniently: every member of the wrong kind takes its default. */
export function normalizeAlertSettings(raw) {
  const d = DEFAULT_ALERT_SETTINGS;
  const r = raw && typeof raw === "object" && !Array.isArray(raw) ? raw : {};
  const tones = {};
  for (const level of LEVELS) {
    const t = r.tones && typeof r.tones === "object" ? r.tones[level] : undefined;
    tones[level] = Object.prototype.hasOwnProperty.call(TONE_CHOICES, t) ? t : d.tones[level];
  }
  const minutes = Number(r.quietMinutes);
  const repeat = Number(r.repeatMinutes);
  return {
    notify: typeof r.notify === "boolean" ? r.notify : d.notify,
    sound: typeof r.sound === "boolean" ? r.sound : d.sound,
    tones,
    minLevel: LEVELS.includes(r.minLevel) ? r.minLevel : d.minLevel,
    quietMinutes: Number.isFinite(minutes) && minutes > 0 ? Math.min(Math.floor(minutes), 1440) : 0,
    quietStart: clockText(r.quietStart),
    quietEnd: clockText(r.quietEnd),
    episodeOnce: typeof r.episodeOnce === "boolean" ? r.episodeOnce : d.episodeOnce,
    repeatMinutes: r.repeatMinutes !== "" && r.repeatMinutes !== null && Number.isFinite(repeat) && repeat >= 0
      ? Math.min(Math.floor(repeat), 1440) : d.repeatMinutes,
    volumeWindow: VOLUME_WINDOWS.includes(r.volumeWindow) ? r.volumeWindow : d.volumeWindow,
    limits: normalizeLimitSettings(r.limits),
  };
}

/** Whether two (normalized) alert settings are the same. */
export function sameAlertSettings(a, b) {
  return LEVELS.every((l) => a.tones[l] === b.tones[l]) &&
    ["notify", "sound", "minLevel", "quietMinutes", "quietStart", "quietEnd", "episodeOnce", "repeatMinutes", "volumeWindow"]
      .every((k) => a[k] === b[k]) && sameLimitSettings(a.limits, b.limits);
}

/** 1, 2 or 3; any other level counts as L1 (and plays L1's tone). */
export function levelRank(level) {
  const i = LEVELS.indexOf(level);
  return i < 0 ? 1 : i + 1;
}

/** The tone a level plays under the settings. */
export function toneFor(level, settings) {
  const s = settings || DEFAULT_ALERT_SETTINGS;
  const key = s.tones[LEVELS.includes(level) ? level : "L1"];
  return TONE_CHOICES[key] || TONE_CHOICES.soft;
}

const minutesOf = (hhmm) => Number(hhmm.slice(0, 2)) * 60 + Number(hhmm.slice(3, 5));

/** Whether the local minute of the day lies in the quiet hours [start, end), across midnight too. */
export function inQuietHours(settings, minuteOfDay) {
  if (!settings.quietStart || !settings.quietEnd || settings.quietStart === settings.quietEnd) return false;
  const start = minutesOf(settings.quietStart);
  const end = minutesOf(settings.quietEnd);
  return start < end ? minuteOfDay >= start && minuteOfDay < end : minuteOfDay >= start || minuteOfDay < end;
}

/**
 * What one new alert does: { notify, sound, quiet } where `quiet` names why it is silent
 * ("level", "quietTime", "quietHours") or is "". `lastAnnouncedMs` is when this stock last
 * alerted aloud (or undefined); `minuteOfDay` the local clock.
 */
export function alertDecision(settings, { level, nowMs, lastAnnouncedMs, minuteOfDay }) {
  const s = settings || DEFAULT_ALERT_SETTINGS;
  let quiet = "";
  if (levelRank(level) < levelRank(s.minLevel)) quiet = "level";
  else if (s.quietMinutes > 0 && typeof lastAnnouncedMs === "number" && nowMs - lastAnnouncedMs < s.quietMinutes * 60000)
    quiet = "quietTime";
  else if (inQuietHours(s, minuteOfDay)) quiet = "quietHours";
  if (quiet) return { notify: false, sound: false, quiet };
  return { notify: s.notify, sound: s.sound, quiet };
}

/**
 * The notification facility's part of an alert: with notifications on, a granted permission shows
 * the notification and an undecided one asks; a tone plays when sound is on and either the
 * notifications are off or the permission is granted or undecided. A refused permission or no
 * notification facility (`permission` undefined) stays silent, as the page did before the settings.
 */
export function deliveryPlan(decision, permission) {
  const plan = { show: false, ask: false, tone: false };
  if (decision.notify) {
    plan.show = permission === "granted";
    plan.ask = permission === "default";
    plan.tone = decision.sound && (permission === "granted" || permission === "default");
  } else {
    plan.tone = decision.sound;
  }
  return plan;
}
