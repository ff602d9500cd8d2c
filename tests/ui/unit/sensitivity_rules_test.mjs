// The monitor's sensitivity: the check of custom values, what detect_track and replay_sensitivity
// are sent, and the texts of a replay.
import assert from "node:assert/strict";
import test from "node:test";

import * as sr from "../../../ui/app/sensitivity/rules.js";

const BALANCED = { volumeRatio: 3, volumeRatioHigh: 5, priceMove: 0.8, priceMoveHigh: 1.5, changeShift: 1, dropFromHigh: 3 };

test("custom thresholds: each above 0, 爆量 not below 放量, 急拉急跌 not below 快速异动", () => {
  assert.deepEqual(sr.validateCustom({ ...BALANCED, volumeRatio: "2.5", dropFromHigh: " 4 " }),
    { ok: true, values: { ...BALANCED, volumeRatio: 2.5, dropFromHigh: 4 } });
  assert.equal(sr.validateCustom({ ...BALANCED, volumeRatioHigh: 3 }).ok, true, "equal high and low is allowed");
  const cases = [
    [{ ...BALANCED, volumeRatio: "0" }, "放量量比须为大于 0 的数字"],
    [{ ...BALANCED, priceMove: "-1" }, "快速异动幅度须为大于 0 的数字"],
    [{ ...BALANCED, changeShift: "" }, "涨跌幅变化须为大于 0 的数字"],
    [{ ...BALANCED, dropFromHigh: "abc" }, "高点回落须为大于 0 的数字"],
    [{ ...BALANCED, priceMoveHigh: "Infinity" }, "急拉急跌幅度须为大于 0 的数字"],
    [{ ...BALANCED, volumeRatioHigh: true }, "爆量量比须为大于 0 的数字"],
    [{ ...BALANCED, volumeRatioHigh: 2.9 }, "爆量量比不能小于放量量比"],
    [{ ...BALANCED, priceMoveHigh: 0.5 }, "急拉急跌幅度不能小于快速异动幅度"],
    [undefined, "放量量比须为大于 0 的数字"],
  ];
  for (const [raw, message] of cases) assert.deepEqual(sr.validateCustom(raw), { ok: false, message }, message);
});

test("sensitivity: 平衡 by default and for anything unusable; detect_track gets nothing for 平衡", () => {
  const d = sr.normalizeSensitivity(undefined);
  assert.deepEqual(d, { preset: "balanced", custom: BALANCED });
  assert.deepEqual(sr.PRESET_THRESHOLDS.balanced, BALANCED);
  assert.deepEqual(sr.normalizeSensitivity({ preset: "wild", custom: { volumeRatio: -1 } }), d);
  assert.deepEqual(sr.normalizeSensitivity({ preset: "custom", custom: { ...BALANCED, volumeRatioHigh: 1 } }), { preset: "custom", custom: BALANCED },
    "custom values that fail the check fall back to 平衡's");
  assert.equal(sr.sameSensitivity(sr.normalizeSensitivity({ preset: "strict" }), d), false);
  assert.equal(sr.sameSensitivity(sr.normalizeSensitivity({ custom: { ...BALANCED, dropFromHigh: 5 } }), d), false);

  assert.deepEqual(sr.thresholdArgs(d), {});
  assert.deepEqual(sr.thresholdArgs({ preset: "loose" }), { sensitivity: "loose" });
  const custom = { ...BALANCED, volumeRatio: 2 };
  assert.deepEqual(sr.thresholdArgs({ preset: "custom", custom }), custom);
  assert.deepEqual(sr.thresholdArgs({ preset: "strict", custom }), { sensitivity: "strict" }, "kept custom values are not sent");
});

test("replay arguments follow the monitor's settings; custom values join the presets only when chosen", () => {
  const monitor = { monitorSec: 30, compareInterval: "10", volumeWindow: "fresh", episodeOnce: true, repeatMinutes: 30 };
  assert.deepEqual(sr.replayArgs([{ code: "600519", name: "贵州茅台" }, { code: 1 }], { ...monitor, sensitivity: { preset: "strict" } }),
    { codes: ["600519", "1"], monitorSec: 30, episodes: true, repeatMinutes: 30, compareInterval: 10, volumeWindow: "fresh", names: ["贵州茅台", ""] });
  const custom = { ...BALANCED, volumeRatio: 2 };
  assert.deepEqual(sr.replayArgs([], { ...monitor, compareInterval: "", volumeWindow: "x", episodeOnce: false, repeatMinutes: 0,
    sensitivity: { preset: "custom", custom } }), { codes: [], monitorSec: 30, episodes: false, repeatMinutes: 0, ...custom, names: [] });
});

const alert = (time, level, extra = {}) => ({ time, level, level_label: { L1: "温和放量", L2: "明显放量", L3: "爆量" }[level], score: 70, reasons: [`${time} 放量`], ...extra });
const preset = (name, total, stocks) => ({ preset: name, label: sr.SENSITIVITY_LABELS[name], total, stocks });

test("replay summary: the three counts, failed stocks named and uncounted, no zeros when nothing could be replayed", () => {
  const ok = (n) => ({ code: "600519", count: n, alerts: [] });
  const failed = { code: "000001", error: "请求分时数据失败: timeout" };
  const answer = [preset("loose", 54, [ok(54)]), preset("balanced", 20, [ok(20)]), preset("strict", 6, [ok(6)])];
  assert.deepEqual(sr.replaySummary(answer), { failed: false, text: "今日自选股：宽松 54 次 · 平衡 20 次 · 严格 6 次", failedCodes: [], error: "" });
  const withCustom = [...answer, preset("custom", 9, [ok(9)])];
  assert.equal(sr.replaySummary(withCustom).text, "今日自选股：宽松 54 次 · 平衡 20 次 · 严格 6 次 · 自定义 9 次");
  const part = [preset("loose", 3, [ok(3), failed]), preset("balanced", 1, [ok(1), failed]), preset("strict", 0, [ok(0), failed])];
  assert.deepEqual(sr.replaySummary(part), { failed: false, text: "今日自选股：宽松 3 次 · 平衡 1 次 · 严格 0 次（1 只未取到数据，未计入）",
    failedCodes: ["000001"], error: failed.error });
  const none = [preset("loose", 0, [failed]), preset("balanced", 0, [failed]), preset("strict", 0, [failed])];
  assert.deepEqual(sr.replaySummary(none), { failed: true, text: "回放失败：1 只股票的分时数据均未取到", failedCodes: ["000001"], error: failed.error });
  for (const odd of [null, [], "x", [null]]) assert.equal(sr.replaySummary(odd).failed, true, JSON.stringify(odd));
  assert.equal(sr.replayTotal(answer, "strict"), 6);
  assert.equal(sr.replayTotal(answer, "custom"), null);
});

test("replay rows: one preset's alerts of every stock in time order, with names and outcomes where given", () => {
  const answer = [preset("balanced", 3, [
    { code: "600519", count: 2, alerts: [alert("10:42", "L2"), alert("13:05", "L3", { outcomes: { move_5: 0.84, move_15: -0.3, move_30: null, move_close: 0 } })] },
    { code: "000001", error: "请求分时数据失败" },
    { code: "300750", count: 1, alerts: [alert("09:51", "L1"), null] },
  ])];
  const rows = sr.replayRows(answer, "balanced", new Map([["600519", "贵州茅台"]]));
  assert.deepEqual(rows.map((r) => [r.time, r.code, r.name, r.level, r.levelLabel, r.outcome]), [
    ["09:51", "300750", "300750", "L1", "温和放量", ""],
    ["10:42", "600519", "贵州茅台", "L2", "明显放量", ""],
    ["13:05", "600519", "贵州茅台", "L3", "爆量", "+5分 +0.8% · +15分 -0.3% · 收盘 0.0%"],
  ]);
  assert.deepEqual(rows[1].reasons, ["10:42 放量"]);
  assert.deepEqual(sr.replayRows(answer, "strict"), []);
  assert.equal(sr.outcomeText({ move_5: NaN, move_30: "1" }), "");
  assert.equal(sr.outcomeText({ move_5: -0.03, move_15: 0.04, move_30: -0.06 }), "+5分 0.0% · +15分 0.0% · +30分 -0.1%");
});

test("replay outcome line: the preset's alerts and how they fared within 15 minutes, never a rate below five moves", () => {
  const horizons = (samples, rate, mean) => ({ move_15: { samples, hits: 0, hit_rate: rate, mean_move: mean } });
  const answer = [
    { ...preset("loose", 9, []), outcomes: { count: 9, horizons: horizons(8, 62.5, 0.84) } },
    { ...preset("balanced", 4, []), outcomes: { count: 4, horizons: horizons(4, 50, 0.2) } },
    preset("strict", 0, []),
  ];
  assert.equal(sr.replayOutcomeLine(answer, "loose"), "宽松：预警 9 次 · 15 分钟内上涨 63 % · 平均 +0.8 % · 样本 8 个");
  assert.equal(sr.replayOutcomeLine(answer, "balanced"), "平衡：预警 4 次 · 样本不足");
  assert.equal(sr.replayOutcomeLine(answer, "strict"), "");
  assert.equal(sr.replayOutcomeLine(answer, "custom"), "");
});
