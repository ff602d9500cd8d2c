// Pure rules of the alerts: the alert key, the notification text, the tone per level, and the rows
// and badges of the history and recent-alerts tables.
import { MONITOR } from "../constants.js";
import { formatLocalDate, formatNumber, isObject, nonEmptyText } from "../format.js";

const MAX_RECENT_ALERTS = 20;
const DEFAULT_LEVEL_LABEL = "Tidewell";
const TONES = Object.freeze({
  L1: Object.freeze({ frequency: 660, duration: 0.2, peak: 0.12, waveform: "triangle" }),
  L2: Object.freeze({ frequency: 880, duration: 0.3, peak: 0.18, waveform: "triangle" }),
  L3: Object.freeze({ frequency: 1100, duration: 0.5, peak: 0.25, waveform: "sawtooth" }),
});

/** The key that tells a new signal from one already announced: date, score and level. */
export function alertKey(latest) {
  return [latest.date, latest.score, latest.level].map((part) => String(part)).join("-");
}

function reasonTexts(latest) {
  return Array.isArray(latest.reasons) ? latest.reasons.map((r) => String(r)) : [];
}

/** The first three reasons joined by " | ", or "-" without any. */
export function shortReasons(latest) {
  const reasons = reasonTexts(latest).slice(0, 3);
  return reasons.length > 0 ? reasons.join(" | ") : "-";
}

export function notificationContent(entry, latest) {
  const label = nonEmptyText(latest.level_label, DEFAULT_LEVEL_LABEL);
  return {
    title: `${label}: ${entry.name}(${entry.code})`,
    body: `评分 ${formatNumber(latest.score)} | 量比 ${formatNumber(latest.vol_ratio)} | ${reasonTexts(latest).join(", ")}`,
  };
}

/** The tone of a level; any level but L2 and L3 sounds as L1. */
export function toneFor(level) {
  return TONES[level] || TONES.L1;
}

export function buildHistoryRow(entry, latest, now) {
  return {
    detectTime: now.toLocaleString(),
    name: entry.name,
    code: entry.code,
    alertTime: nonEmptyText(latest.date, "-"),
    score: latest.score,
    volRatio: latest.vol_ratio,
    level: nonEmptyText(latest.level, "NONE"),
    levelLabel: nonEmptyText(latest.level_label, ""),
    direction: nonEmptyText(latest.direction, ""),
    reasons: shortReasons(latest),
  };
}

/** Newest first, cut to the history limit. */
export function prependHistory(history, row) {
  return [row].concat(history).slice(0, MONITOR.MAX_HISTORY_ENTRIES);
}

export function buildRecentRow(result, name, now) {
  const latest = isObject(result.latest) ? result.latest : {};
  const summary = isObject(result.summary) ? result.summary : {};
  const date = nonEmptyText(latest.date, "");
  return {
    name: nonEmptyText(name, ""),
    code: isObject(result.stock) ? nonEmptyText(result.stock.code, "") : "",
    alertTime: date ? `${formatLocalDate(now)} ${date}` : formatLocalDate(now),
    detectTime: now.toLocaleTimeString(),
    score: latest.score,
    volRatio: latest.vol_ratio,
    level: nonEmptyText(latest.level, "NONE"),
    levelLabel: nonEmptyText(latest.level_label, DEFAULT_LEVEL_LABEL),
    direction: nonEmptyText(latest.direction, ""),
    prediction: nonEmptyText(summary.prediction, "-"),
    predColor: nonEmptyText(summary.pred_color, "neutral"),
    predConfidence: typeof summary.pred_confidence === "number" ? summary.pred_confidence : 0,
    predReasons: Array.isArray(summary.pred_reasons) ? summary.pred_reasons.map((r) => String(r)) : [],
    reasons: shortReasons(latest),
  };
}

/** One row per name: a known name is replaced where it stands, a new one goes to the front. */
export function upsertRecent(rows, row) {
  const at = rows.findIndex((r) => r.name === row.name);
  const next = rows.slice();
  if (at >= 0) next[at] = row;
  else next.unshift(row);
  return next.slice(0, MAX_RECENT_ALERTS);
}

function directionArrow(direction) {
  return direction === "DOWN" ? "↓跌" : "↑涨";
}

function directionClass(direction) {
  return direction === "DOWN" ? "dir-down" : "dir-up";
}

export function historyBadge(row) {
  const level = typeof row.level === "string" ? row.level : "";
  const classes = ["level-badge"];
  if (level !== "") classes.push(`level-${level.toLowerCase()}`);
  classes.push(directionClass(row.direction));
  const label = nonEmptyText(row.levelLabel, nonEmptyText(level, "-"));
  return { className: classes.join(" "), text: `${label} ${directionArrow(row.direction)}` };
}

export function recentBadge(row) {
  const classes = ["level-badge"];
  if (row.level !== "NONE") classes.push(`level-${String(row.level).toLowerCase()}`);
  classes.push(directionClass(row.direction));
  return { className: classes.join(" "), text: `${row.levelLabel} ${directionArrow(row.direction)}` };
}

export function trendTag(row) {
  const colour = row.predColor === "down" ? "pred-down" : row.predColor === "up" ? "pred-up" : "pred-neutral";
  const confidence = row.predConfidence !== 0 ? `${row.predConfidence}%` : "";
  return {
    className: `prediction ${colour}`,
    text: `${row.prediction} ${confidence}`,
    reasons: row.predReasons.join("，"),
  };
}
