// Pure rules of the alerts: the alert key, the notification text, and the rows and badges of the
// history and recent-alerts tables.
import { MONITOR } from "../constants.js";
import { formatLocalClock, formatLocalDateTime, formatNumber, isObject, nonEmptyText } from "../format.js";
import { chinaClock, formatPrice, quoteView, titleWithChange } from "../market/rules.js";

const MAX_RECENT_ALERTS = 20;
const DEFAULT_LEVEL_LABEL = "Tidewell";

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

/**
 * The notification's title and body; the title ends with the day's change and 现价 when a quote
 * has them ("爆量: 贵州茅台(600519) +2.43% 现价 1688.00"). A limit event's body is its reason.
 */
export function notificationContent(entry, latest, quote) {
  const label = nonEmptyText(latest.level_label, DEFAULT_LEVEL_LABEL);
  const price = quote ? formatPrice(quote.price) : "-";
  const title = titleWithChange(`${label}: ${entry.name}(${entry.code})`, quote);
  return {
    title: price === "-" ? title : `${title} 现价 ${price}`,
    body: latest.limit_event
      ? reasonTexts(latest).join(", ")
      : `评分 ${formatNumber(latest.score)} | 量比 ${formatNumber(latest.vol_ratio)} | ${reasonTexts(latest).join(", ")}`,
  };
}

/** A history row; `tradeDate` is the China trading date it belongs to (the detail's marks use it). */
export function buildHistoryRow(entry, latest, now) {
  return {
    tradeDate: chinaClock(now.getTime()).date,
    detectTime: formatLocalDateTime(now),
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

/**
 * A row of the recent-alerts table. The minute of `latest.date` is China's, so the date before it
 * is the quote's own date, or else today's in China; `quote` also gives the row its price columns.
 */
export function buildRecentRow(result, name, now, quote) {
  const latest = isObject(result.latest) ? result.latest : {};
  const summary = isObject(result.summary) ? result.summary : {};
  const date = nonEmptyText(latest.date, "");
  const day = quote && nonEmptyText(quote.date, "") ? quote.date : chinaClock(now.getTime()).date;
  return {
    name: nonEmptyText(name, ""),
    code: isObject(result.stock) ? nonEmptyText(result.stock.code, "") : "",
    alertTime: date ? `${day} ${date}` : day,
    detectTime: formatLocalClock(now),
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
    quote: quoteView(quote),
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

/** The level badge's tooltip: its arrow is the move over the comparison interval, not the day's. */
export function badgeTip(compareMinutes) {
  const n = Number(compareMinutes);
  const span = Number.isFinite(n) && n > 0 ? `近 ${n} 分钟` : "对比区间内";
  return `箭头表示${span}的价格变动方向（对比区间），当日涨跌见涨跌幅`;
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
