// How the stored alerts fared, as the history and the detail panel write it.
import "./page_globals.mjs";

import assert from "node:assert/strict";
import test from "node:test";

import { historyQuery } from "../../../ui/app/alerts/history-rules.js";
import { HORIZONS, moveCell, rowMoves, summaryText, summaryTip } from "../../../ui/app/alerts/outcome-rules.js";

const horizon = (samples, hit_rate, mean_move) => ({ samples, hits: 0, hit_rate, mean_move });
const answer = (count, m15, others = horizon(0, null, null)) => ({
  count, min_samples: 5, horizons: { move_5: others, move_15: m15, move_30: others, move_close: others }, settled: 0,
});

test("a move cell is signed, red up, green down, empty until known", () => {
  const cases = [
    [1.234, { text: "+1.23%", trend: "rise" }],
    [-0.5, { text: "-0.50%", trend: "fall" }],
    [0, { text: "0.00%", trend: "flat" }],
    [-0.001, { text: "0.00%", trend: "flat" }],  // no "-0.00%"
    [null, { text: "", trend: "flat" }],
    [undefined, { text: "", trend: "flat" }],
    ["1.2", { text: "", trend: "flat" }],
    [Number.NaN, { text: "", trend: "flat" }],
  ];
  for (const [move, want] of cases) assert.deepEqual(moveCell(move), want, String(move));
  assert.deepEqual(HORIZONS.map((x) => x.label), ["+5分", "+15分", "+30分", "收盘"]);
  assert.deepEqual(rowMoves({ move_5: 1.5, move_15: null, move_close: "x" }), { move_5: 1.5, move_15: null, move_30: null, move_close: null });
});

test("the summary line gives a rate and a mean only with five samples, and always their count", () => {
  assert.equal(summaryText(answer(23, horizon(18, 61.1, 0.84)), { level: "L3" }), "L3 预警 23 次 · 15 分钟内上涨 61 % · 平均 +0.8 % · 样本 18 个");
  assert.equal(summaryText(answer(7, horizon(5, 40, -0.25))), "预警 7 次 · 15 分钟内上涨 40 % · 平均 -0.3 % · 样本 5 个");
  assert.equal(summaryText(answer(23, horizon(4, 75, 1.2)), { who: "本股", level: "L3" }), "本股 L3 预警 23 次 · 样本不足");
  assert.equal(summaryText(answer(3, horizon(3, null, null))), "预警 3 次 · 样本不足");
  assert.equal(summaryText(answer(0, horizon(0, null, null)), { who: "本股", level: "L3" }), "本股暂无 L3 预警");
  assert.equal(summaryText(null), "暂无预警");
  assert.equal(summaryText(answer(3, horizon(3, null, null)), { kind: "封板" }), "封板预警 3 次 · 样本不足");
  assert.equal(summaryText(answer(3, horizon(3, null, null)), { level: "L2", kind: "炸板" }), "L2 炸板预警 3 次 · 样本不足");
  assert.equal(summaryText(answer(3, horizon(3, null, null)), { who: "本股" }), "本股预警 3 次 · 样本不足");
  assert.equal(summaryText(answer(9, horizon(6, 50, 0.04))), "预警 9 次 · 15 分钟内上涨 50 % · 平均 0.0 % · 样本 6 个");
  assert.equal(summaryTip(answer(9, horizon(6, 50, 1), horizon(2, null, null))).split("\n").slice(0, 4).join(" | "),
    "5 分钟内样本不足（2 个） | 15 分钟内上涨 50 % · 平均 +1.0 % · 样本 6 个 | 30 分钟内样本不足（2 个） | 至收盘样本不足（2 个）");
});

test("the outcome query is the history's filter without its page, the kind included", () => {
  const { page, pageSize, ...filter } = historyQuery({ code: "600519", level: "L3", kind: " 爆量 ", from: "x" }, 1);
  assert.deepEqual(filter, { code: "600519", level: "L3", kind: "爆量" });
});
