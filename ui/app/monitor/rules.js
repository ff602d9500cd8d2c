// Pure rules of the monitor: the trading timetable (China time and the exchange's calendar, as the
// backend's market_status answers), the wait before the next cycle, the start check, the scan
// badge and the feed-health banner. Time is an argument; nothing here reads a clock.
import { MONITOR } from "../constants.js";
import { pad2 } from "../format.js";
import { failureKind, failureMessage } from "../failure.js";
import { chinaClock, validStatus } from "../market/rules.js";

const MIN_OFF_HOURS_WAIT_SEC = 300;

/** The polling field as seconds: 60 for 0 or not a number, never under the minimum. */
export function pollingSeconds(fieldValue) {
  const n = Number(fieldValue);
  const sec = !Number.isFinite(n) || n === 0 ? MONITOR.DEFAULT_INTERVAL_SEC : n;
  return Math.max(MONITOR.MIN_INTERVAL_SEC, sec);
}

/**
 * Trading time by the exchange's calendar and China's clock, as market_status judged it: both
 * session ends count (11:30:59 still does). False without a usable status.
 */
export function isTradingSession(status) {
  const s = validStatus(status);
  return s ? s.trading_time : false;
}

/**
 * The wait before the next cycle and the hint that explains it, from the polling field, the mode,
 * the market_status answer for now and now itself (ms). Smart mode outside trading time waits
 * from the current minute (seconds dropped) to the next opening of a trading day, at least five
 * minutes; the hint names the resume time on China's clock. Without a status the interval applies,
 * as in the fixed mode, so that no trading time is missed.
 */
export function computeNextDelayMs(fieldValue, mode, status, nowMs) {
  const sec = pollingSeconds(fieldValue);
  const s = validStatus(status);
  if (mode === "always" || !s) return { delayMs: sec * 1000, hint: `固定频率扫描：每 ${sec} 秒` };
  if (s.trading_time) return { delayMs: sec * 1000, hint: `交易时段：每 ${sec} 秒` };
  const minuteStart = nowMs - (((nowMs % 60000) + 60000) % 60000);
  const waitSec = Math.max(MIN_OFF_HOURS_WAIT_SEC, Math.round((Date.parse(s.next_open) - minuteStart) / 1000));
  const resume = chinaClock(nowMs + waitSec * 1000);
  return { delayMs: waitSec * 1000, hint: `非交易时段，${resume.hour}:${pad2(resume.minute)} 自动恢复扫描` };
}

/** The interval to start with, or null: start is refused for anything not a finite number of at least the minimum. */
export function validStartSeconds(fieldValue) {
  const n = Number(fieldValue);
  return Number.isFinite(n) && n >= MONITOR.MIN_INTERVAL_SEC ? n : null;
}

export function scanBadgeText(successes, failures, alerts) {
  const parts = [`${successes} 只完成`];
  if (failures > 0) parts.push(`${failures} 只失败`);
  if (alerts > 0) parts.push(`${alerts} 只预警`);
  return parts.join(" | ");
}

/** The failure's kind in Chinese (cannot connect, time-out, broken off, not JSON), or "" when unknown. */
export { failureKind };

/** The tooltip of the banner: the first failure in Chinese where its kind is known, then its text. */
export function failureTip(text) {
  const t = typeof text === "string" ? text : "";
  const kind = failureKind(t);
  return kind ? `${kind}：${t}` : t;
}

/**
 * A failure of the quote feed: every failure of detect_track but an argument the command refused
 * (its only other texts are the minute service's request and answer failures).
 */
export function isFeedFailure(text) {
  const t = typeof text === "string" ? text : "";
  return t !== "" && !t.startsWith("invalid args");
}

/**
 * The banner after a cycle, or null when the feed worked: "行情连接失败 10:31:05 · 5 只失败"
 * (with "报价获取失败" when only the batch quote failed). `firstError` is the cycle's first feed
 * failure, `failures` the stocks that failed, `at` the cycle's time of day.
 */
export function feedBanner({ failures = 0, firstError = "", quoteError = "", at = "", retrySec }) {
  if (!isFeedFailure(firstError) && !quoteError) return null;
  const parts = [`行情连接失败 ${at}`.trim()];
  if (failures > 0) parts.push(`${failures} 只失败`);
  else parts.push("报价获取失败");
  const raw = firstError || quoteError;
  const message = failureMessage(raw, retrySec === undefined ? "可点「立即执行扫描」重试" : retrySec);
  return { headline: message.text, text: parts.join(" · "), detail: message.detail, tip: failureTip(raw) };
}

// The moment of a quote's China date and time ("2026-01-05", "10:31:05"), in ms; NaN unknown.
function quoteMs(moment) {
  if (!moment || typeof moment.date !== "string" || typeof moment.time !== "string") return NaN;
  return Date.parse(`${moment.date}T${moment.time.length === 5 ? `${moment.time}:00` : moment.time}+08:00`);
}

/**
 * How old the quotes are, in whole minutes, when they are older than two polling intervals while
 * the market trades; 0 when they are fresh enough, outside trading time or unknown.
 */
export function quoteDelayMinutes(moment, nowMs, pollSec, trading) {
  const at = quoteMs(moment);
  if (!trading || Number.isNaN(at)) return 0;
  const age = nowMs - at;
  if (age <= 2 * pollSec * 1000) return 0;
  return Math.max(1, Math.floor(age / 60000));
}

/**
 * The header's feed indicator: "ok" 实时引擎运行中 while the feed is good; "stale" 行情延迟 N 分钟
 * when the newest quote is older than two polling intervals in trading time; "down" 行情中断
 * after a cycle whose feed failed, until a good one.
 */
export function feedState({ failed = false, moment = null, nowMs = 0, pollSec = 60, trading = false }) {
  if (failed) return { level: "down", text: "行情中断" };
  const late = quoteDelayMinutes(moment, nowMs, pollSec, trading);
  if (late > 0) return { level: "stale", text: `行情延迟 ${late} 分钟` };
  return { level: "ok", text: "实时引擎运行中" };
}

/**
 * The note of a watchlist row whose figures are not current: "数据截至 10:32" (the quote's China
 * minute, else the last good scan's) when its last scan failed or its quote is older than two
 * polling intervals in trading time; "" for a current row or one that never had data.
 */
export function staleNote({ failed = false, quote = null, lastGoodClock = "", nowMs = 0, pollSec = 60, trading = false }) {
  const moment = quote && typeof quote.date === "string" && typeof quote.time === "string" && quote.time !== "" ? quote : null;
  const late = moment ? quoteDelayMinutes(moment, nowMs, pollSec, trading) > 0 : false;
  if (!failed && !late) return "";
  const minute = moment ? moment.time.slice(0, 5) : typeof lastGoodClock === "string" ? lastGoodClock.slice(0, 5) : "";
  return minute ? `数据截至 ${minute}` : "";
}
