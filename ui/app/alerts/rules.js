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
    allReasons: reasonTexts(latest),
    priceChange: typeof latest.price_change === "number" && Number.isFinite(latest.price_change) ? latest.price_change : null,
    quote: quoteView(quote),
    figures: quoteFigures(quote),
  };
}

const finiteOrNull = (v) => (typeof v === "number" && Number.isFinite(v) ? v : null);

// The quote's own numbers, for sorting by its columns.
function quoteFigures(quote) {
  const q = isObject(quote) ? quote : {};
  return { price: finiteOrNull(q.price), changePct: finiteOrNull(q.change_pct), amount: finiteOrNull(q.amount) };
}

/**
 * An alert time "2026-01-05 10:32" as its date part ("2026-01-05 ", with the space) and its minute,
 * and whether that date is `today`; null for a text of another form.
 */
export function splitAlertTime(text, today) {
  const m = /^(\d{4}-\d{2}-\d{2}) (\S+)$/.exec(typeof text === "string" ? text : "");
  return m ? { date: `${m[1]} `, minute: m[2], today: m[1] === today } : null;
}

/**
 * The reasons cell on one line: the first reason whole, the others after it (cut with an ellipsis
 * where the column ends), and every reason of the result in the tooltip, one a line. The cell's
 * text stays `reasons` (the first three joined by " | ").
 */
export function reasonLine(row) {
  const text = nonEmptyText(row.reasons, "-");
  const at = text.indexOf(" | ");
  const all = Array.isArray(row.allReasons) && row.allReasons.length > 0 ? row.allReasons : [text];
  return { first: at < 0 ? text : text.slice(0, at), rest: at < 0 ? "" : text.slice(at), tip: all.join("\n") };
}

/** One row per name: a known name is replaced where it stands, a new one goes to the front. */
export function upsertRecent(rows, row) {
  const at = rows.findIndex((r) => r.name === row.name);
  const next = rows.slice();
  if (at >= 0) next[at] = row;
  else next.unshift(row);
  return next.slice(0, MAX_RECENT_ALERTS);
}

/** A move in percent as the badge's tooltip writes it: "+1.2 %", "−0.4 %" (a true minus sign). */
export function formatMove(pct) {
  const text = Math.abs(pct).toFixed(1);
  if (text === "0.0") return "0.0 %";
  return `${pct < 0 ? "\u2212" : "+"}${text} %`;
}

/**
 * The level badge's tooltip: its arrow is the move over the comparison interval, not the day's.
 * With the move of the result (`priceChange`, percent) its first line names the window and the
 * move: "30 分钟内 −0.4 %".
 */
export function badgeTip(compareMinutes, priceChange) {
  const n = Number(compareMinutes);
  const known = Number.isFinite(n) && n > 0;
  const span = known ? `近 ${n} 分钟` : "对比区间内";
  const explain = `箭头表示${span}的价格变动方向（对比区间），当日涨跌见涨跌幅`;
  if (typeof priceChange !== "number" || !Number.isFinite(priceChange)) return explain;
  return `${known ? `${n} 分钟内` : "对比区间内"} ${formatMove(priceChange)}\n${explain}`;
}

const LEVEL_RANK = { L1: 1, L2: 2, L3: 3 };

// How each sortable column of the recent-alerts table orders its rows: a number (unknown last)
// or a text (in the Chinese collation).
const SORT_COLUMNS = {
  name: { text: (r) => r.name },
  price: { number: (r) => r.figures && r.figures.price },
  changePct: { number: (r) => r.figures && r.figures.changePct },
  amount: { number: (r) => r.figures && r.figures.amount },
  level: { number: (r) => LEVEL_RANK[r.level] || 0 },
  score: { number: (r) => r.score },
  volRatio: { number: (r) => r.volRatio },
  trend: { text: (r) => r.prediction },
  alertTime: { text: (r) => r.alertTime },
  reasons: { text: (r) => r.reasons },
};

/** The columns of the recent-alerts table in order, each with its sort key ("" for none). */
export const RECENT_COLUMNS = ["name", "price", "changePct", "amount", "level", "score", "volRatio", "trend", "alertTime", "reasons"];

/** A stored sort ({key, dir} as JSON) read leniently; null (the table's own order) otherwise. */
export function parseRecentSort(text) {
  try {
    const sort = typeof text === "string" ? JSON.parse(text) : null;
    if (isObject(sort) && Object.hasOwn(SORT_COLUMNS, sort.key) && (sort.dir === "asc" || sort.dir === "desc")) {
      return { key: sort.key, dir: sort.dir };
    }
  } catch (_) {
    // An unreadable sort is the table's own order.
  }
  return null;
}

/**
 * The sort after a click on the column `key`: a new column sorts descending for figures (the
 * biggest first) and ascending for texts; the same column turns round, and after both directions
 * goes back to the table's own order (newest first).
 */
export function nextSort(sort, key) {
  if (!Object.hasOwn(SORT_COLUMNS, key)) return sort;
  const first = SORT_COLUMNS[key].number ? "desc" : "asc";
  if (!sort || sort.key !== key) return { key, dir: first };
  if (sort.dir === first) return { key, dir: first === "desc" ? "asc" : "desc" };
  return null;
}

const collator = new Intl.Collator("zh-CN", { numeric: true });

/** The rows in the sort's order (stable; unknown figures last either way); the rows as they are without one. */
export function sortRecent(rows, sort) {
  if (!sort || !Object.hasOwn(SORT_COLUMNS, sort.key)) return rows.slice();
  const column = SORT_COLUMNS[sort.key];
  const sign = sort.dir === "asc" ? 1 : -1;
  const keyed = rows.map((row, index) => {
    const raw = column.number ? column.number(row) : column.text(row);
    const known = column.number ? typeof raw === "number" && Number.isFinite(raw) : typeof raw === "string" && raw !== "" && raw !== "-";
    return { row, index, raw, known };
  });
  keyed.sort((a, b) => {
    if (a.known !== b.known) return a.known ? -1 : 1;
    if (a.known) {
      const c = column.number ? a.raw - b.raw : collator.compare(a.raw, b.raw);
      if (c !== 0) return sign * c;
    }
    return a.index - b.index;
  });
  return keyed.map((k) => k.row);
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
