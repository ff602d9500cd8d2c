// The monitor's sensitivity: the three presets of the detector (宽松 / 平衡 / 严格) or the user's own
// thresholds, what detect_track is sent for each, the check of custom values, and the texts of a
// replay of today's session (replay_sensitivity's answer). 平衡 is the detector's own default, so a
// page that never chose sends detect_track exactly what it always did. Pure.

import { HORIZONS, summaryText } from "../alerts/outcome-rules.js";

export const SENSITIVITY_PRESETS = Object.freeze(["loose", "balanced", "strict"]);

export const SENSITIVITY_LABELS = Object.freeze({ loose: "宽松", balanced: "平衡", strict: "严格", custom: "自定义" });

/** The six thresholds, in the order detect_track reads them, with their names on the page. */
export const THRESHOLD_FIELDS = Object.freeze([
  Object.freeze({ key: "volumeRatio", label: "放量量比" }),
  Object.freeze({ key: "volumeRatioHigh", label: "爆量量比" }),
  Object.freeze({ key: "priceMove", label: "快速异动幅度" }),
  Object.freeze({ key: "priceMoveHigh", label: "急拉急跌幅度" }),
  Object.freeze({ key: "changeShift", label: "涨跌幅变化" }),
  Object.freeze({ key: "dropFromHigh", label: "高点回落" }),
]);

// The detector's values of each preset (as the backend's presets hold them), for the descriptions
// and as the starting values of the custom fields.
export const PRESET_THRESHOLDS = Object.freeze({
  loose: Object.freeze({ volumeRatio: 2.5, volumeRatioHigh: 4, priceMove: 0.6, priceMoveHigh: 1.2, changeShift: 0.8, dropFromHigh: 2.5 }),
  balanced: Object.freeze({ volumeRatio: 3, volumeRatioHigh: 5, priceMove: 0.8, priceMoveHigh: 1.5, changeShift: 1, dropFromHigh: 3 }),
  strict: Object.freeze({ volumeRatio: 4, volumeRatioHigh: 6, priceMove: 1, priceMoveHigh: 2, changeShift: 1.5, dropFromHigh: 4 }),
});

export const DEFAULT_SENSITIVITY = Object.freeze({ preset: "balanced", custom: PRESET_THRESHOLDS.balanced });

const isPositive = (n) => typeof n === "number" && Number.isFinite(n) && n > 0;

/**
 * The custom values checked: { ok: true, values } with each a number, or { ok: false, message }
 * naming the first field at fault. Each must be above 0; 爆量 not below 放量, 急拉急跌 not below
 * 快速异动.
 */
export function validateCustom(raw) {
  const r = raw && typeof raw === "object" ? raw : {};
  const values = {};
  for (const { key, label } of THRESHOLD_FIELDS) {
    const text = typeof r[key] === "string" ? r[key].trim() : r[key];
    const n = text === "" || text === null || text === undefined || typeof text === "boolean" ? NaN : Number(text);
    if (!isPositive(n)) return { ok: false, message: `${label}须为大于 0 的数字` };
    values[key] = n;
  }
  if (values.volumeRatioHigh < values.volumeRatio) return { ok: false, message: "爆量量比不能小于放量量比" };
  if (values.priceMoveHigh < values.priceMove) return { ok: false, message: "急拉急跌幅度不能小于快速异动幅度" };
  return { ok: true, values };
}

/** A saved sensitivity read leniently: an unknown preset is 平衡, unusable custom values the 平衡 ones. */
export function normalizeSensitivity(raw) {
  const r = raw && typeof raw === "object" && !Array.isArray(raw) ? raw : {};
  const checked = validateCustom(r.custom);
  const custom = checked.ok ? checked.values : { ...DEFAULT_SENSITIVITY.custom };
  const preset = SENSITIVITY_PRESETS.includes(r.preset) || r.preset === "custom" ? r.preset : DEFAULT_SENSITIVITY.preset;
  return { preset, custom };
}

/** Whether two (normalized) sensitivities are the same. */
export function sameSensitivity(a, b) {
  return a.preset === b.preset && THRESHOLD_FIELDS.every(({ key }) => a.custom[key] === b.custom[key]);
}

/**
 * The sensitivity keys for detect_track and replay_sensitivity: none for 平衡 (the backend's
 * default), the preset's name for the other two, the six numbers for custom.
 */
export function thresholdArgs(sensitivity) {
  const s = normalizeSensitivity(sensitivity);
  if (s.preset === "balanced") return {};
  if (s.preset !== "custom") return { sensitivity: s.preset };
  return { ...s.custom };
}

/** The description of a sensitivity's thresholds: "量比 3 / 5 倍 · 涨跌 0.8 / 1.5 % · 回落 3 %". */
export function thresholdText(t) {
  return `量比 ${t.volumeRatio} / ${t.volumeRatioHigh} 倍 · 涨跌 ${t.priceMove} / ${t.priceMoveHigh} % · 变化 ${t.changeShift} % · 回落 ${t.dropFromHigh} %`;
}

/**
 * replay_sensitivity's arguments for today's watched `stocks` ({code, name}: a new listing's name
 * tells that it has no price limit) as the monitor runs them: its polling interval (seconds),
 * comparison window, volume window and episode rule; the custom thresholds join the three presets
 * when they are the chosen sensitivity.
 */
export function replayArgs(stocks, { monitorSec, compareInterval, volumeWindow, episodeOnce, repeatMinutes, sensitivity }) {
  const args = { codes: stocks.map((s) => String(s.code)), monitorSec, episodes: episodeOnce, repeatMinutes };
  const interval = Number(compareInterval);
  if (Number.isFinite(interval) && interval > 0) args.compareInterval = Math.floor(interval);
  if (volumeWindow === "fresh" || volumeWindow === "day") args.volumeWindow = volumeWindow;
  const s = normalizeSensitivity(sensitivity);
  if (s.preset === "custom") Object.assign(args, s.custom);
  args.names = stocks.map((st) => (typeof st.name === "string" ? st.name : ""));
  return args;
}

const entriesOf = (answer) => (Array.isArray(answer) ? answer.filter((e) => e && typeof e === "object") : []);
const stocksOf = (entry) => (Array.isArray(entry.stocks) ? entry.stocks.filter((s) => s && typeof s === "object") : []);

/**
 * The replay's summary: { failed, text, failedCodes } where text is
 * "今日自选股：宽松 54 次 · 平衡 20 次 · 严格 6 次" (and "· 自定义 N 次" when asked); the stocks whose
 * minutes could not be fetched are named after it, uncounted. When no stock could be replayed the
 * summary is a failure, never a row of zeros.
 */
export function replaySummary(answer) {
  const entries = entriesOf(answer);
  if (entries.length === 0) return { failed: true, text: "回放失败：没有可用的结果", failedCodes: [] };
  const first = stocksOf(entries[0]);
  const failedCodes = first.filter((s) => typeof s.error === "string").map((s) => String(s.code));
  if (first.length === 0) return { failed: true, text: "回放失败：自选股为空", failedCodes };
  if (failedCodes.length === first.length) {
    return { failed: true, text: `回放失败：${first.length} 只股票的分时数据均未取到`, failedCodes, error: first[0].error };
  }
  const counts = entries.map((e) => `${SENSITIVITY_LABELS[e.preset] || String(e.label || e.preset)} ${Number(e.total) || 0} 次`);
  const tail = failedCodes.length > 0 ? `（${failedCodes.length} 只未取到数据，未计入）` : "";
  return { failed: false, text: `今日自选股：${counts.join(" · ")}${tail}`, failedCodes, error: failedCodes.length ? first.find((s) => s.error).error : "" };
}

/** The replay's total of one preset, or null when the answer has none. */
export function replayTotal(answer, preset) {
  const entry = entriesOf(answer).find((e) => e.preset === preset);
  return entry && Number.isFinite(Number(entry.total)) ? Number(entry.total) : null;
}

/**
 * How an alert fared over the rest of the replayed day ({move_5, move_15, move_30, move_close} in %,
 * + when the alert was right): "+5分 +0.8% · +15分 -0.3%"; "" when there is nothing to show.
 */
export function outcomeText(outcomes) {
  if (!outcomes || typeof outcomes !== "object") return "";
  const parts = [];
  for (const { key, label } of HORIZONS) {
    const v = outcomes[key];
    if (typeof v !== "number" || !Number.isFinite(v)) continue;
    const digits = Math.abs(v).toFixed(1);
    parts.push(`${label} ${Number(digits) === 0 ? "0.0" : `${v > 0 ? "+" : "-"}${digits}`}%`);
  }
  return parts.join(" · ");
}

/**
 * The alerts one preset would have announced, every stock together in time order:
 * [{ code, name, time, level, levelLabel, reasons, outcome }]; `names` maps a code to its name.
 */
export function replayRows(answer, preset, names = new Map()) {
  const entry = entriesOf(answer).find((e) => e.preset === preset);
  if (!entry) return [];
  const rows = [];
  for (const stock of stocksOf(entry)) {
    if (!Array.isArray(stock.alerts)) continue;
    const code = String(stock.code);
    for (const a of stock.alerts) {
      if (!a || typeof a !== "object") continue;
      rows.push({
        code, name: names.get(code) || code, time: String(a.time || ""), level: String(a.level || ""),
        levelLabel: String(a.level_label || ""), reasons: Array.isArray(a.reasons) ? a.reasons.map(String) : [],
        outcome: outcomeText(a.outcomes),
      });
    }
  }
  return rows.sort((x, y) => (x.time < y.time ? -1 : x.time > y.time ? 1 : 0));
}

/**
 * How one preset's alerts of the day fared: "平衡：预警 20 次 · 15 分钟内上涨 61 % · 平均 +0.8 % · 样本 18 个"
 * ("… · 样本不足" below five moves); "" when the answer has no such preset or no outcomes.
 */
export function replayOutcomeLine(answer, preset) {
  const entry = entriesOf(answer).find((e) => e.preset === preset);
  if (!entry || !entry.outcomes || typeof entry.outcomes !== "object") return "";
  return `${SENSITIVITY_LABELS[preset] || preset}：${summaryText(entry.outcomes)}`;
}
