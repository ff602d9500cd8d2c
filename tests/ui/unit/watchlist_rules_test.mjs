// The watchlist table's numbers, pages, state column and level badge.
import "./page_globals.mjs";

import assert from "node:assert/strict";
import test from "node:test";

import { formatNumber } from "../../../ui/app/format.js";
import { pageCount, pickChip, watchBadge, watchState } from "../../../ui/app/watchlist/rules.js";

test("numbers and pages", () => {
  assert.deepEqual([formatNumber(67.5), formatNumber(0), formatNumber(null), formatNumber("3"), formatNumber(NaN)],
    ["67.5", "0", "-", "-", "-"]);
  assert.deepEqual([0, 1, 10, 11, 20, 21].map(pageCount), [1, 1, 1, 2, 2, 3]);
});

test("state column and level badge", () => {
  assert.equal(watchState(null), "未扫描");
  assert.equal(watchState({ triggered: true }), "触发预警");
  assert.equal(watchState({ triggered: "yes" }), "未触发");
  assert.deepEqual(watchBadge({ level: "NONE", level_label: "" }), { className: "level-badge", text: "-" });
});

test("each pick's chip gives its own strongest reason: the least shared, then the heaviest, then the first", () => {
  const picks = [
    { code: "1", score: 80, reasons: ["量能连续抬升", "价格站上快慢均线", "收盘靠近当根高位"] },
    { code: "2", score: 71.25, reasons: ["量能连续抬升", "价格站上快慢均线", "前期缩量后转强"] },
    { code: "3", score: 66, reasons: ["量能连续抬升", "当前量比处于预警区", "存在第3次放量结构"] },
    { code: "4", reasons: ["量能连续抬升", "价格站上快慢均线"] },
    { code: "5", score: NaN, reasons: [] },
  ];
  const chips = picks.map((p) => pickChip(p, picks));
  assert.deepEqual(chips.map((c) => c.reason), ["收盘靠近当根高位", "前期缩量后转强", "当前量比处于预警区", "价格站上快慢均线", ""]);
  assert.deepEqual(chips.map((c) => c.score), ["评分 80.0", "评分 71.3", "评分 66.0", "评分 -", "评分 -"]);
  assert.equal(chips[0].tip, "量能连续抬升、价格站上快慢均线、收盘靠近当根高位");
  assert.equal(pickChip({ reasons: ["a", "b"] }).reason, "a", "alone, unknown reasons: the first");
});
