// Pure rules of the market context: how a quote reads in the tables (prices, the day's change
// coloured red up / green down, the amount in 亿 / 万, the 涨停 / 跌停 tag) and the market's state
// line in China Standard Time from the backend's market_status answer. No DOM, no clock.
import { pad2 } from "../format.js";

const isFiniteNumber = (v) => typeof v === "number" && Number.isFinite(v);

/** Two decimals, or "-" when the figure is unknown. */
export function formatPrice(value) {
  return isFiniteNumber(value) ? value.toFixed(2) : "-";
}

/** "+2.43%", "-1.20%", "0.00%"; "-" when unknown. */
export function formatChangePct(value) {
  if (!isFiniteNumber(value)) return "-";
  const text = Math.abs(value).toFixed(2);
  if (text === "0.00") return "0.00%";
  return `${value > 0 ? "+" : "-"}${text}%`;
}

/** Yuan as "12.35亿", "5678.9万" or "8000"; "-" when unknown. */
export function formatAmount(yuan) {
  if (!isFiniteNumber(yuan)) return "-";
  const abs = Math.abs(yuan);
  if (abs >= 1e8) return `${(yuan / 1e8).toFixed(2)}亿`;
  if (abs >= 1e4) return `${(yuan / 1e4).toFixed(1)}万`;
  return String(Math.round(yuan));
}

/** "rise", "fall" or "flat" by the day's change (an unknown change is flat). */
export function trend(changePct) {
  if (!isFiniteNumber(changePct) || formatChangePct(changePct) === "0.00%") return "flat";
  return changePct > 0 ? "rise" : "fall";
}

/**
 * The limit tag of a quote: { text: "涨停", className: "limit-up" }, the same for 跌停, 逼近涨停 /
 * 逼近跌停 within 1 % of a limit, or null.
 */
export function limitTag(quote) {
  if (!quote) return null;
  if (quote.limit_state === "涨停") return { text: "涨停", className: "limit-tag limit-up" };
  if (quote.limit_state === "跌停") return { text: "跌停", className: "limit-tag limit-down" };
  return nearLimitTag(quote);
}

/**
 * The board's daily limit in percent, as the backend reckons it: 30 on the Beijing exchange (4xx,
 * 8xx, 92x), 20 on ChiNext and STAR (300/301/688/689), 10 elsewhere; 0 (none) for a new listing
 * whose name starts with "N" or "C" before a Chinese character.
 */
export function limitPercent(code, name) {
  const c = typeof code === "string" ? code : "";
  const n = typeof name === "string" ? name : "";
  if (n.length > 1 && (n[0] === "N" || n[0] === "C") && n.charCodeAt(1) >= 0x80) return 0;
  if (/^(4|8|92)/.test(c)) return 30;
  if (/^(300|301|688|689)/.test(c)) return 20;
  return 10;
}

// The quote's limits and previous close: its own, or for a row with only the price and the day's
// change (the radar's), worked out from those and the board, rounded to the fen as the exchanges do.
function limitsOf(q) {
  if (isFiniteNumber(q.limit_up) && q.limit_up > 0 && isFiniteNumber(q.limit_down) && q.prev_close > 0) {
    return { up: q.limit_up, down: q.limit_down, prev: q.prev_close };
  }
  if (!isFiniteNumber(q.change_pct) || q.change_pct <= -100) return null;
  const percent = limitPercent(q.code, q.name);
  if (percent === 0) return null;
  const prevFen = Math.round((q.price / (1 + q.change_pct / 100)) * 100);
  if (prevFen <= 0) return null;
  return {
    up: Math.floor((prevFen * (100 + percent) + 50) / 100) / 100,
    down: Math.floor((prevFen * (100 - percent) + 50) / 100) / 100,
    prev: prevFen / 100,
  };
}

/** Within this many percent of the previous close from a limit (and not at it), a stock is near it. */
export const NEAR_LIMIT_PCT = 1;

/**
 * The tag of a quote near its limit: { text: "逼近涨停", className } or the same for 逼近跌停, or
 * null (also at the limit itself, which has its own tag, and without a way to know the limits).
 */
export function nearLimitTag(quote) {
  const q = quote && typeof quote === "object" ? quote : null;
  if (!q || !isFiniteNumber(q.price) || q.price <= 0) return null;
  const limits = limitsOf(q);
  if (!limits) return null;
  const fen = Math.round(q.price * 100);
  const upFen = Math.round(limits.up * 100);
  const downFen = Math.round(limits.down * 100);
  if (q.limit_state === "涨停" || q.limit_state === "跌停" || fen >= upFen || fen <= downFen) return null;
  const span = Math.round(limits.prev * NEAR_LIMIT_PCT);  // 1 % of the previous close, in fen
  if (upFen - fen <= span) return { text: "逼近涨停", className: "limit-tag limit-near-up" };
  if (fen - downFen <= span) return { text: "逼近跌停", className: "limit-tag limit-near-down" };
  return null;
}


/** The cells a row shows for a quote (or for none: every figure "-"). */
export function quoteView(quote) {
  const q = quote && typeof quote === "object" ? quote : {};
  const direction = trend(q.change_pct);
  return {
    price: formatPrice(q.price),
    changePct: formatChangePct(q.change_pct),
    amount: formatAmount(q.amount),
    trendClass: `quote-${direction}`,
    limit: limitTag(quote),
    time: typeof q.time === "string" && q.time !== "" ? q.time : "-",
  };
}

/** The quotes of a get_quotes answer by code; anything that is not a list gives an empty map. */
export function quotesByCode(answer) {
  const map = new Map();
  if (!Array.isArray(answer)) return map;
  for (const q of answer) if (q && typeof q.code === "string") map.set(q.code, q);
  return map;
}

/** The newest quote moment among the quotes: { date, time } (texts), or null when none has one. */
export function newestQuoteMoment(quotes) {
  let best = null;
  for (const q of quotes) {
    if (!q || typeof q.date !== "string" || typeof q.time !== "string" || q.date === "" || q.time === "") continue;
    const key = `${q.date} ${q.time}`;
    if (!best || key > `${best.date} ${best.time}`) best = { date: q.date, time: q.time };
  }
  return best;
}

/** A notification title with the day's change: "爆量: 贵州茅台(600519) +2.43%" (no suffix unknown). */
export function titleWithChange(title, quote) {
  const pct = quote ? formatChangePct(quote.change_pct) : "-";
  return pct === "-" ? title : `${title} ${pct}`;
}

const CHINA_OFFSET_MS = 8 * 3600 * 1000;

/** The China wall clock of a moment (ms since the epoch). */
export function chinaClock(ms) {
  const d = new Date(ms + CHINA_OFFSET_MS);
  return {
    date: `${d.getUTCFullYear()}-${pad2(d.getUTCMonth() + 1)}-${pad2(d.getUTCDate())}`,
    hour: d.getUTCHours(),
    minute: d.getUTCMinutes(),
    second: d.getUTCSeconds(),
  };
}

/** A market_status answer that can be relied on, or null. */
export function validStatus(status) {
  if (!status || typeof status !== "object" || typeof status.state !== "string") return null;
  if (typeof status.trading_time !== "boolean" || Number.isNaN(Date.parse(status.next_open))) return null;
  return status;
}

/** "休市（春节）" for a named holiday, otherwise the state itself. */
export function stateText(status) {
  return status.holiday ? `${status.state}（${status.holiday}）` : status.state;
}

/**
 * The line above the alert table: "行情时间 10:31:05 · 交易中"; outside trading time the next
 * opening follows ("· 下次开盘 01-06 09:30"), and "· 交易日历未更新" for a year the calendar lacks.
 */
export function marketLine(status, quoteMoment) {
  const parts = [`行情时间 ${quoteMoment && quoteMoment.time ? quoteMoment.time : "-"}`];
  const s = validStatus(status);
  if (!s) return parts[0];
  parts.push(stateText(s));
  if (s.state !== "交易中") {
    const open = chinaClock(Date.parse(s.next_open));
    parts.push(`下次开盘 ${open.date.slice(5)} ${pad2(open.hour)}:${pad2(open.minute)}`);
  }
  if (s.calendar_covered === false) parts.push("交易日历未更新");
  return parts.join(" · ");
}
