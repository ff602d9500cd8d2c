// The watchlist table's numbers, pages, state column and level badge.
import "./page_globals.mjs";

import assert from "node:assert/strict";
import test from "node:test";

import { formatNumber } from "../../../ui/app/format.js";
import { pageCount, watchBadge, watchState } from "../../../ui/app/watchlist/rules.js";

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
