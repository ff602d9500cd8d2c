// The alert key, notification text and tones, and the rows and badges of the two alert tables.
import "./page_globals.mjs";

import assert from "node:assert/strict";
import test from "node:test";

import {
  alertKey, buildHistoryRow, buildRecentRow, historyBadge, notificationContent, prependHistory, recentBadge,
  shortReasons, toneFor, trendTag, upsertRecent,
} from "../../../ui/app/alerts/rules.js";

test("alert key, reasons, notification text and tone per level", () => {
  const latest = { triggered: true, date: "10:32", score: 67.5, vol_ratio: 3.2, level: "L2", level_label: "明显放量",
    reasons: ["r1", "r2", "r3", "r4", "r5"] };
  assert.equal(alertKey(latest), "10:32-67.5-L2");
  assert.equal(shortReasons(latest), "r1 | r2 | r3");
  assert.equal(shortReasons({ reasons: [] }), "-");
  assert.deepEqual(notificationContent({ code: "000001", name: "平安银行" }, latest), {
    title: "明显放量: 平安银行(000001)",
    body: "评分 67.5 | 量比 3.2 | r1, r2, r3, r4, r5",
  });
  assert.equal(notificationContent({ code: "1", name: "n" }, { level_label: "" }).title, "Tidewell: n(1)");

  const tones = [["L1", 660, 0.2, 0.12, "triangle"], ["L2", 880, 0.3, 0.18, "triangle"],
    ["L3", 1100, 0.5, 0.25, "sawtooth"], ["NONE", 660, 0.2, 0.12, "triangle"], ["x", 660, 0.2, 0.12, "triangle"]];
  for (const [level, frequency, duration, peak, waveform] of tones) {
    assert.deepEqual({ ...toneFor(level) }, { frequency, duration, peak, waveform }, level);
  }
});

test("history rows are newest first and capped at 200; recent rows are one per name, at most 20", () => {
  let history = [];
  for (let i = 0; i < 201; i += 1) history = prependHistory(history, { name: `r${i}` });
  assert.equal(history.length, 200);
  assert.equal(history[0].name, "r200");
  assert.equal(history[199].name, "r1");

  let recent = [];
  for (const name of ["A", "B", "C"]) recent = upsertRecent(recent, { name, score: 1 });
  recent = upsertRecent(recent, { name: "B", score: 2 });
  assert.deepEqual(recent, [{ name: "C", score: 1 }, { name: "B", score: 2 }, { name: "A", score: 1 }]);
  for (let i = 0; i < 30; i += 1) recent = upsertRecent(recent, { name: `n${i}` });
  assert.equal(recent.length, 20);
  assert.equal(recent[0].name, "n29");
});

test("recent rows take defaults for a result without summary or label", () => {
  const now = new Date(2026, 0, 5, 10, 33, 0);
  const row = buildRecentRow({ stock: {}, latest: { triggered: false, date: "10:32", level: "NONE", level_label: "", reasons: [] } }, "平安银行", now);
  assert.equal(row.alertTime, "2026-01-05 10:32");
  assert.equal(row.levelLabel, "Tidewell");
  assert.deepEqual([row.prediction, row.predColor, row.predConfidence, row.predReasons, row.reasons], ["-", "neutral", 0, [], "-"]);
  assert.equal(buildRecentRow({}, "", now).alertTime, "2026-01-05");

  const historyRow = buildHistoryRow({ code: "1", name: "n" }, { reasons: ["a"] }, now);
  assert.deepEqual([historyRow.alertTime, historyRow.level, historyRow.levelLabel, historyRow.direction, historyRow.reasons], ["-", "NONE", "", "", "a"]);
  assert.equal("score" in JSON.parse(JSON.stringify(historyRow)), false);
});

test("badges and trend tags by level and direction", () => {
  const cases = [
    ["history L2 down", historyBadge({ level: "L2", levelLabel: "明显放量", direction: "DOWN" }), "level-badge level-l2 dir-down", "明显放量 ↓跌"],
    ["history empty", historyBadge({ level: "", levelLabel: "", direction: "" }), "level-badge dir-up", "- ↑涨"],
    ["history level only", historyBadge({ level: "L3", levelLabel: "" }), "level-badge level-l3 dir-up", "L3 ↑涨"],
    ["recent NONE", recentBadge({ level: "NONE", levelLabel: "Tidewell", direction: "" }), "level-badge dir-up", "Tidewell ↑涨"],
    ["recent L1 up", recentBadge({ level: "L1", levelLabel: "温和放量", direction: "UP" }), "level-badge level-l1 dir-up", "温和放量 ↑涨"],
  ];
  for (const [name, badge, className, text] of cases) assert.deepEqual(badge, { className, text }, name);

  assert.deepEqual(trendTag({ prediction: "看涨", predColor: "up", predConfidence: 72, predReasons: ["a", "b"] }),
    { className: "prediction pred-up", text: "看涨 72%", reasons: "a，b" });
  assert.deepEqual(trendTag({ prediction: "-", predColor: "neutral", predConfidence: 0, predReasons: [] }),
    { className: "prediction pred-neutral", text: "- ", reasons: "" });
});
