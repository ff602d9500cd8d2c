// The backend history's page rules: query arguments of the filter, stored rows as table rows, the
// pager and the export message.
import "./page_globals.mjs";

import assert from "node:assert/strict";
import test from "node:test";

import { addArgs, exportMessage, historyQuery, pagerModel, tableRow } from "../../../ui/app/alerts/history-rules.js";

test("the filter becomes query arguments; what is not a date or a level is left out", () => {
  assert.deepEqual(historyQuery({}, 1), { page: 1, pageSize: 50 });
  assert.deepEqual(historyQuery({ code: " 600519 ", from: "2026-01-05", to: "2026-01-31", level: "L3" }, 2),
    { page: 2, pageSize: 50, code: "600519", from: "2026-01-05", to: "2026-01-31", level: "L3" });
  assert.deepEqual(historyQuery({ from: "1/5/2026", level: "L9" }, 0), { page: 1, pageSize: 50 });
});

test("stored rows draw like the page's own; add carries the key and the time", () => {
  assert.deepEqual(tableRow({ id: 3, detect_at: 1, detect_time: "2026/1/5 10:32:00", name: "茅台", code: "600519", alert_time: "10:32",
    score: 67.5, vol_ratio: null, level: "L3", level_label: "爆量", direction: "DOWN", reasons: "a | b", key: "k" }), {
    detectTime: "2026/1/5 10:32:00", name: "茅台", code: "600519", alertTime: "10:32", score: 67.5, volRatio: null,
    level: "L3", levelLabel: "爆量", direction: "DOWN", reasons: "a | b",
  });
  const now = new Date(1767580200000);
  assert.deepEqual(addArgs({ code: "1" }, "10:32-60-L2", now), { code: "1", key: "10:32-60-L2", detectAt: 1767580200000 });
});

test("pager and export messages", () => {
  assert.deepEqual(pagerModel(0, 1), { pages: 1, current: 1, hasPrev: false, hasNext: false, text: "第 1 / 1 页" });
  assert.deepEqual(pagerModel(120, 2), { pages: 3, current: 2, hasPrev: true, hasNext: true, text: "第 2 / 3 页" });
  assert.equal(pagerModel(120, 9).current, 3);
  assert.deepEqual(exportMessage({ path: "/home/u/下载/alerts.csv", rows: 12 }), { text: "已导出 12 条到 /home/u/下载/alerts.csv", type: "ok" });
  assert.deepEqual(exportMessage({ path: null, rows: 0 }), { text: "已取消导出", type: "normal" });
});
