// Pure rules of the market radar: the boards of a code, the filters, the new entries of a cycle and
// the stocks new to L3, the wait before the next cycle (the back-off after failures), the saved
// radar settings, and how a row and the status line read. No DOM, no clock.
import { failureKind, failureMessage } from "../failure.js";
import { formatLocalClock, isObject } from "../format.js";
import { formatChangePct, validStatus } from "../market/rules.js";

export const RADAR_INTERVAL_MS = 60 * 1000;
export const RADAR_MAX_BACKOFF_MS = 10 * 60 * 1000;
// Outside trading time the calendar is asked again at least this often (cheap: no quote request),
// so a sleeping machine or a changed clock cannot leave the radar waiting past an opening.
export const RADAR_CLOSED_RECHECK_MS = 30 * 60 * 1000;

export const BOARDS = Object.freeze({ sh: "沪主板", sz: "深主板", cyb: "创业板", kcb: "科创板", bj: "北交所" });
const LIST_LABELS = Object.freeze({ vol_ratio: "量比榜", speed_up: "涨速榜", speed_down: "跌速榜", amount: "成交额榜" });
const LEVEL_RANK = Object.freeze({ L1: 1, L2: 2, L3: 3 });

export const DEFAULT_RADAR_SETTINGS = Object.freeze({
  board: "all", minLevel: "all", excludeSt: false, minAmountYi: "", signalsOnly: true, notifyL3: false,
});

/** The board of a code: "sh" 沪主板 (60), "kcb" 科创板 (688, 689), "sz" 深主板 (00), "cyb" 创业板 (30), "bj" 北交所 (4, 8, 92); "" otherwise. */
export function boardOf(code) {
  const c = typeof code === "string" ? code : "";
  if (/^(4|8|92)/.test(c)) return "bj";
  if (/^68[89]/.test(c)) return "kcb";
  if (c.startsWith("60")) return "sh";
  if (c.startsWith("30")) return "cyb";
  if (c.startsWith("00")) return "sz";
  return "";
}

/** A name under special treatment: ST, *ST, S*ST, SST at its start. */
export function isSpecialTreatment(name) {
  return typeof name === "string" && /^[S*]*ST/i.test(name.trim());
}

function levelRank(level) {
  return LEVEL_RANK[level] || 0;
}

/** The lowest 成交额 in yuan of the filter field (亿元); 0 for an empty or unreadable field. */
export function minAmountYuan(fieldValue) {
  const n = Number(fieldValue);
  return typeof fieldValue === "string" && fieldValue.trim() !== "" && Number.isFinite(n) && n > 0 ? n * 1e8 : 0;
}

/** A row that signals something: graded L1 or above, 急拉 / 急跌, or at its limit. */
export function hasSignal(row) {
  return levelRank(row.level) > 0 || row.move === "急拉" || row.move === "急跌" || row.limit_state === "涨停" || row.limit_state === "跌停";
}

/** The rows the filters let through, in their order: signals only, board, lowest level, ST excluded, lowest 成交额. */
export function filterRadarRows(rows, settings) {
  const minLevel = levelRank(settings.minLevel);
  const minAmount = minAmountYuan(settings.minAmountYi);
  return rows.filter((r) => {
    if (settings.signalsOnly && !hasSignal(r)) return false;
    if (settings.board !== "all" && boardOf(r.code) !== settings.board) return false;
    if (minLevel > 0 && levelRank(r.level) < minLevel) return false;
    if (settings.excludeSt && isSpecialTreatment(r.name)) return false;
    if (minAmount > 0 && !(typeof r.amount === "number" && r.amount >= minAmount)) return false;
    return true;
  });
}

/** What a successful cycle changes: the codes new to the radar and the stocks new to L3, against the previous cycle (none at the first). */
export function compareCycles(previous, rows) {
  const codes = new Set(rows.map((r) => r.code));
  const l3 = new Set(rows.filter((r) => r.level === "L3").map((r) => r.code));
  if (!previous) return { codes, l3, newCodes: new Set(), newL3: [] };
  return {
    codes,
    l3,
    newCodes: new Set([...codes].filter((c) => !previous.codes.has(c))),
    newL3: rows.filter((r) => r.level === "L3" && !previous.l3.has(r.code)),
  };
}

/**
 * Whether the market is in session by a market_status answer: {trading, nextOpenMs}. An answer that
 * cannot be relied on counts as closed (nothing is asked) and is looked at again in a minute.
 */
export function radarWindow(status, nowMs) {
  const s = validStatus(status);
  if (!s) return { trading: false, unknown: true, nextOpenMs: nowMs + RADAR_INTERVAL_MS };
  return { trading: s.trading_time, unknown: false, nextOpenMs: Date.parse(s.next_open) };
}

/** The wait after a cycle that failed `failures` times in a row: 60 s, 120 s, 240 s, ... at most 10 min. */
export function retryDelayMs(failures) {
  if (failures <= 0) return RADAR_INTERVAL_MS;
  return Math.min(RADAR_INTERVAL_MS * 2 ** (failures - 1), RADAR_MAX_BACKOFF_MS);
}

/**
 * The wait before the next cycle. In trading time: the interval, or the back-off after failures.
 * Outside it: until the next opening (`nextOpenMs`), but the calendar is asked again within 30 min.
 */
export function nextRadarDelayMs(window, nowMs, failures) {
  if (window.trading) return retryDelayMs(failures);
  const untilOpen = Number.isFinite(window.nextOpenMs) ? window.nextOpenMs - nowMs : RADAR_CLOSED_RECHECK_MS;
  return Math.min(Math.max(untilOpen, 1000), RADAR_CLOSED_RECHECK_MS);
}

/** The saved radar settings read leniently; anything unreadable keeps its default. */
export function parseRadarSettings(text) {
  const out = { ...DEFAULT_RADAR_SETTINGS };
  let data = null;
  try {
    data = typeof text === "string" ? JSON.parse(text) : null;
  } catch (_) {
    data = null;
  }
  if (!isObject(data)) return out;
  if (data.board === "all" || Object.hasOwn(BOARDS, data.board)) out.board = data.board;
  if (data.minLevel === "all" || Object.hasOwn(LEVEL_RANK, data.minLevel)) out.minLevel = data.minLevel;
  if (typeof data.excludeSt === "boolean") out.excludeSt = data.excludeSt;
  if (typeof data.minAmountYi === "string") out.minAmountYi = data.minAmountYi;
  if (typeof data.signalsOnly === "boolean") out.signalsOnly = data.signalsOnly;
  if (typeof data.notifyL3 === "boolean") out.notifyL3 = data.notifyL3;
  return out;
}

/** The filters (the settings but the notification switch, which stays with its machine). */
export const RADAR_FILTER_KEYS = Object.freeze(["board", "minLevel", "excludeSt", "minAmountYi", "signalsOnly"]);

/** `settings` with the usable filters of `filters` laid over it; anything else keeps its value. */
export function withRadarFilters(settings, filters) {
  const read = parseRadarSettings(JSON.stringify(isObject(filters) ? filters : {}));
  const out = { ...settings };
  for (const key of RADAR_FILTER_KEYS) {
    if (isObject(filters) && key in filters && read[key] === filters[key]) out[key] = read[key];
  }
  return out;
}

export function serializeRadarSettings(s) {
  return JSON.stringify({
    board: s.board, minLevel: s.minLevel, excludeSt: s.excludeSt === true, minAmountYi: s.minAmountYi,
    signalsOnly: s.signalsOnly === true, notifyL3: s.notifyL3 === true,
  });
}

/** The labels of the lists a row came from, "量比榜 · 涨速榜". */
export function listLabels(lists) {
  return Array.isArray(lists) ? lists.map((k) => LIST_LABELS[k]).filter(Boolean).join(" · ") : "";
}

const isFiniteNumber = (v) => typeof v === "number" && Number.isFinite(v);

/** A percentage without sign, "6.50%"; "-" unknown. */
export function formatPct(value) {
  return isFiniteNumber(value) ? `${value.toFixed(2)}%` : "-";
}

/** 量比 as "5.20x", "-" unknown. */
export function formatRatio(value) {
  return isFiniteNumber(value) ? `${value.toFixed(2)}x` : "-";
}

/** The level badge of a row: class and text ("L3 爆量"), or a dim "-" below L1. */
export function radarLevelBadge(row) {
  if (!LEVEL_RANK[row.level]) return { className: "level-badge", text: "-" };
  return { className: `level-badge level-${row.level.toLowerCase()}`, text: `${row.level} ${row.level_label || ""}`.trim() };
}

/** The tag of a row's sharp move: {text: "急拉" / "急跌", className}, or null. */
export function moveTag(row) {
  if (row.move === "急拉") return { text: "急拉", className: "radar-tag tag-rise" };
  if (row.move === "急跌") return { text: "急跌", className: "radar-tag tag-fall" };
  return null;
}

/** The notification for stocks that reached L3 this cycle: one notification, however many. */
export function l3Notification(rows) {
  const named = (r) => `${r.name}(${r.code})`;
  const body = rows.slice(0, 5).map((r) => `${named(r)} 量比 ${formatRatio(r.vol_ratio)} ${formatChangePct(r.change_pct)}`).join("\n");
  const more = rows.length > 5 ? `\n等 ${rows.length} 只` : "";
  const title = rows.length === 1 ? `市场雷达 新进爆量: ${named(rows[0])}` : `市场雷达 新进爆量 ${rows.length} 只`;
  return { title, body: body + more };
}

/**
 * The radar's status line and its state ("ok", "stale", "closed", "loading"):
 * ok     "行情 10:31:05 · 368 只，显示 45 只 · 新进 3 只 · 10:31:07 刷新"
 * stale  "行情 10:31:05 已过期 · 连续失败 2 次 · 无法连接行情服务：请检查网络或代理，120 秒后重试" with the
 *        raw text as `detail` (a failure of no known kind: "… 连续失败 2 次: {error} · 120 秒后重试")
 * closed "非交易时段，雷达暂停 · 15:00:03 的行情 · 09:30 再查"
 */
export function radarStatus(view) {
  const dataTime = view.dataTime ? `行情 ${view.dataTime}` : "暂无行情";
  if (view.closed) {
    const parts = [view.unknown ? "交易状态未知，雷达暂停" : "非交易时段，雷达暂停"];
    if (view.dataTime) parts.push(`${view.dataTime} 的行情`);
    if (Number.isFinite(view.nextMs)) parts.push(`${formatLocalClock(new Date(view.nextMs)).slice(0, 5)} 再查`);
    return { state: "closed", text: parts.join(" · ") };
  }
  if (view.failures > 0) {
    const head = `${dataTime}${view.dataTime ? " 已过期" : ""} · 连续失败 ${view.failures} 次`;
    // A network failure in Chinese with its retry, the raw text behind 详情; any other as it came.
    if (failureKind(view.error)) {
      return { state: "stale", text: `${head} · ${failureMessage(view.error, view.retryMs / 1000).text}`, detail: view.error };
    }
    return { state: "stale", text: `${head}: ${view.error} · ${Math.round(view.retryMs / 1000)} 秒后重试` };
  }
  if (view.loading) return { state: "loading", text: "市场雷达扫描中..." };
  const parts = [dataTime, `${view.total} 只，显示 ${view.shown} 只`];
  if (view.newCount > 0) parts.push(`新进 ${view.newCount} 只`);
  if (view.refreshedAt) parts.push(`${view.refreshedAt} 刷新`);
  return { state: "ok", text: parts.join(" · ") };
}

const isSealed = (row) => row.limit_state === "涨停" || row.limit_state === "跌停";
const isSharpMove = (row) => row.move === "急拉" || row.move === "急跌";
const magnitude = (v) => (isFiniteNumber(v) ? Math.abs(v) : 0);
const orNothing = (v) => (isFiniteNumber(v) ? v : -Infinity);

/**
 * The table's order: fresh movers first. The rows new this cycle (新进) come first, then the rest;
 * within each, 急拉 / 急跌 by the size of their 涨速, then by grade, then by 量比 (ties keep the
 * service's order). Rows sealed at a limit that are not new are set apart (`sealed`, by grade and
 * 量比): the table folds them into one group row.
 */
export function rankRadarRows(rows, newCodes) {
  const keyed = rows.map((row, index) => ({
    row,
    index,
    fresh: newCodes.has(row.code),
    move: isSharpMove(row),
  }));
  const order = (a, b) => (Number(b.fresh) - Number(a.fresh))
    || (Number(b.move) - Number(a.move))
    || (a.move && b.move ? magnitude(b.row.speed) - magnitude(a.row.speed) : 0)
    || (levelRank(b.row.level) - levelRank(a.row.level))
    || (orNothing(b.row.vol_ratio) - orNothing(a.row.vol_ratio) || 0)
    || (a.index - b.index);
  keyed.sort(order);
  const ranked = [];
  const sealed = [];
  for (const k of keyed) (isSealed(k.row) && !k.fresh ? sealed : ranked).push(k.row);
  return { ranked, sealed };
}

/** The group row of the sealed rows: "涨停 7 · 跌停 4". */
export function sealedSummary(sealed) {
  const up = sealed.filter((r) => r.limit_state === "涨停").length;
  return `涨停 ${up} · 跌停 ${sealed.length - up}`;
}

/**
 * When each stock came onto the radar: code → "10:31" (the China minute of the cycle that first
 * brought it, of `date`). A stock that stays keeps its minute; one that left is forgotten, so it
 * gets a new minute when it comes back; a new day starts afresh.
 */
export function entryMinutes(previous, rows, date, time) {
  const minute = typeof time === "string" ? time.slice(0, 5) : "";
  const next = new Map();
  for (const row of rows) {
    const before = previous.get(row.code);
    next.set(row.code, before && before.date === date ? before : { date, minute });
  }
  return next;
}
