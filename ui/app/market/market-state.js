// The market's state line and the smart monitor's timetable, both in China Standard Time from the
// backend's market_status answer: the machine's own time zone never enters. Pure functions.

const CHINA_OFFSET_MS = 8 * 3600 * 1000;
const pad2 = (n) => String(n).padStart(2, "0");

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

/** The polling field as seconds: the default for 0 or not a number, never under the minimum. */
export function pollingSeconds(fieldValue, monitor) {
  const n = Number(fieldValue);
  const sec = !Number.isFinite(n) || n === 0 ? monitor.DEFAULT_INTERVAL_SEC : n;
  return Math.max(monitor.MIN_INTERVAL_SEC, sec);
}

/** Trading time by the exchange's calendar and China's clock, as market_status judged it. */
export function isTradingSession(status) {
  const s = validStatus(status);
  return s ? s.trading_time : false;
}

/**
 * The wait before the next cycle and the hint that explains it. Smart mode outside trading time
 * waits from the current minute (seconds dropped) to the next opening of a trading day, at least
 * `minOffHoursSec`; the hint names the resume time on China's clock. Without a status the
 * interval applies, as in the fixed mode.
 */
export function computeNextDelayMs(fieldValue, mode, status, nowMs, monitor, minOffHoursSec = 300) {
  const sec = pollingSeconds(fieldValue, monitor);
  const s = validStatus(status);
  if (mode === "always" || !s) return { delayMs: sec * 1000, hint: `固定频率扫描：每 ${sec} 秒` };
  if (s.trading_time) return { delayMs: sec * 1000, hint: `交易时段：每 ${sec} 秒` };
  const minuteStart = nowMs - (((nowMs % 60000) + 60000) % 60000);
  const waitSec = Math.max(minOffHoursSec, Math.round((Date.parse(s.next_open) - minuteStart) / 1000));
  const resume = chinaClock(nowMs + waitSec * 1000);
  return { delayMs: waitSec * 1000, hint: `非交易时段，${resume.hour}:${pad2(resume.minute)} 自动恢复扫描` };
}
