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

/** The limit tag of a quote: { text: "涨停", className: "limit-up" }, the same for 跌停, or null. */
export function limitTag(quote) {
  if (!quote) return null;
  if (quote.limit_state === "涨停") return { text: "涨停", className: "limit-tag limit-up" };
  if (quote.limit_state === "跌停") return { text: "跌停", className: "limit-tag limit-down" };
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
