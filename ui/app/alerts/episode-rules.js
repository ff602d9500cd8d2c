// One alert per episode: a stock that keeps triggering scan after scan is announced once, again
// only when its level rises or the repeat time has passed (counted in the market's minutes: the
// minute each alert names, so that a replay of the day announces the same). An episode begins with an announced
// alert and ends with an untriggered result of new data or a new day in China. Pure: time and state are
// arguments; the episode is saved with the watch entry.
import { levelRank } from "../alert-settings/rules.js";

const DAY_TEXT = /^\d{4}-\d{2}-\d{2}$/;

/**
 * A saved episode read leniently: { day, level, lastMs } or null when it is not one (a day
 * "YYYY-MM-DD", a level text, the last announcement in ms since the epoch).
 */
export function normalizeEpisode(raw) {
  if (!raw || typeof raw !== "object" || Array.isArray(raw)) return null;
  if (typeof raw.day !== "string" || !DAY_TEXT.test(raw.day)) return null;
  if (typeof raw.level !== "string" || raw.level === "") return null;
  if (typeof raw.lastMs !== "number" || !Number.isFinite(raw.lastMs)) return null;
  return { day: raw.day, level: raw.level, lastMs: raw.lastMs };
}

/**
 * One result of a stock against its episode: { announce, episode, why } where `episode` is the
 * state to keep and `why` is "new" (a new episode), "rise" (a higher level), "repeat" (the repeat
 * time passed), "" when announced with the rule off, or "same" when kept quiet.
 *
 * - `triggered` false ends the episode (announce false, episode null).
 * - `day` is the China date of now; an episode of another day is over.
 * - `repeatMinutes` 0 never repeats within an episode.
 * - `enabled` false (the rule switched off) announces every triggered result and keeps no episode.
 */
export function episodeStep(episode, { triggered, level, nowMs, day, repeatMinutes, enabled }) {
  if (triggered !== true) return { announce: false, episode: null, why: "" };
  if (!enabled) return { announce: true, episode: null, why: "" };
  const current = normalizeEpisode(episode);
  const started = { day, level, lastMs: nowMs };
  if (!current || current.day !== day) return { announce: true, episode: started, why: "new" };
  if (levelRank(level) > levelRank(current.level)) return { announce: true, episode: started, why: "rise" };
  const repeatMs = repeatMinutes > 0 ? repeatMinutes * 60000 : Infinity;
  if (nowMs - current.lastMs >= repeatMs) return { announce: true, episode: { ...current, lastMs: nowMs }, why: "repeat" };
  return { announce: false, episode: current, why: "same" };
}

// The detector's answer when the stock's minutes have not moved since its last scan.
const NO_NEW_DATA = "数据未更新";

/**
 * Whether a result says only that the stock's data has not moved since the last scan (a polling
 * shorter than a minute sees each minute several times): such a result neither continues nor
 * ends the stock's episode, which the next new minute decides.
 */
export function isUnchangedResult(latest) {
  return !!latest && latest.triggered !== true && Array.isArray(latest.reasons) && latest.reasons.length === 1
    && typeof latest.reasons[0] === "string" && latest.reasons[0].startsWith(NO_NEW_DATA);
}

/**
 * The moment (ms) of an alert's minute "HH:MM" on the China day `day` ("YYYY-MM-DD"): what the
 * episode's repeat time counts from. `fallbackMs` when the alert names no such minute.
 */
export function alertMinuteMs(day, time, fallbackMs) {
  const m = typeof time === "string" ? /^([01]\d|2[0-3]):([0-5]\d)$/.exec(time) : null;
  if (!m || typeof day !== "string" || !DAY_TEXT.test(day)) return fallbackMs;
  const ms = Date.parse(`${day}T${m[1]}:${m[2]}:00+08:00`);
  return Number.isFinite(ms) ? ms : fallbackMs;
}
