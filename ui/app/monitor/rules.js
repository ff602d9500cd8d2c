// Pure rules of the monitor: the trading timetable, the wait before the next cycle, the start
// check and the scan badge. Time is an argument; nothing here reads a clock.
import { MONITOR } from "../constants.js";
import { pad2 } from "../format.js";

const MIN_OFF_HOURS_WAIT_SEC = 300;

/** Local weekday and clock only; no holiday calendar. Both session ends count as trading. */
export function isTradingSession(now) {
  const day = now.getDay();
  if (day === 0 || day === 6) return false;
  const m = now.getHours() * 60 + now.getMinutes();
  return (m >= 570 && m <= 690) || (m >= 780 && m <= 900);
}

/** The polling field as seconds: 60 for 0 or not a number, never under the minimum. */
export function pollingSeconds(fieldValue) {
  const n = Number(fieldValue);
  const sec = !Number.isFinite(n) || n === 0 ? MONITOR.DEFAULT_INTERVAL_SEC : n;
  return Math.max(MONITOR.MIN_INTERVAL_SEC, sec);
}

function minutesToNextOpening(now) {
  const c = now.getHours() * 60 + now.getMinutes();
  const day = now.getDay();
  if (day === 6) return 2 * 1440 + 570 - c;
  if (day === 0) return 1440 + 570 - c;
  if (c < 570) return 570 - c;
  if (c >= 690 && c < 780) return 780 - c;
  return 1440 - c + 570;
}

/** The wait before the next cycle and the hint that explains it. */
export function computeNextDelayMs(fieldValue, mode, now) {
  const sec = pollingSeconds(fieldValue);
  if (mode === "always") return { delayMs: sec * 1000, hint: `固定频率扫描：每 ${sec} 秒` };
  if (isTradingSession(now)) return { delayMs: sec * 1000, hint: `交易时段：每 ${sec} 秒` };
  const waitSec = Math.max(MIN_OFF_HOURS_WAIT_SEC, minutesToNextOpening(now) * 60);
  const resume = new Date(now.getTime() + waitSec * 1000);
  return {
    delayMs: waitSec * 1000,
    hint: `非交易时段，${resume.getHours()}:${pad2(resume.getMinutes())} 自动恢复扫描`,
  };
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
