// The alert key, notification text and tones, and the rows and badges of the two alert tables.
import "./page_globals.mjs";

import assert from "node:assert/strict";
import test from "node:test";

import {
  alertKey, badgeTip, buildHistoryRow, buildRecentRow, historyBadge, nextSort, notificationContent, parseRecentSort, prependHistory,
  reasonLine, recentBadge, sortRecent, splitAlertTime,
  shortReasons, trendTag, upsertRecent,
} from "../../../ui/app/alerts/rules.js";

test("alert key, reasons and notification text, with the day's change when a quote has it", () => {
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
  assert.equal(notificationContent({ code: "600519", name: "贵州茅台" }, { level_label: "爆量" }, { change_pct: 2.431 }).title,
    "爆量: 贵州茅台(600519) +2.43%");
  assert.equal(notificationContent({ code: "600519", name: "贵州茅台" }, { level_label: "爆量" }, { change_pct: null }).title,
    "爆量: 贵州茅台(600519)");
  // 现价 beside the day's change; a limit event says what happened instead of a score.
  assert.equal(notificationContent({ code: "600519", name: "贵州茅台" }, { level_label: "爆量" }, { change_pct: 2.431, price: 1688 }).title,
    "爆量: 贵州茅台(600519) +2.43% 现价 1688.00");
  assert.deepEqual(notificationContent({ code: "600000", name: "浦发银行" },
    { level_label: "炸板", limit_event: "breakUp", reasons: ["10:31 涨停打开 10.90"] }, { change_pct: 9, price: 10.9 }),
  { title: "炸板: 浦发银行(600000) +9.00% 现价 10.90", body: "10:31 涨停打开 10.90" });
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

test("recent rows take defaults for a result without summary or label; the minute's date is China's", () => {
  const now = new Date(Date.parse("2026-01-05T10:33:07+08:00"));
  const latest = { triggered: false, date: "10:32", level: "NONE", level_label: "", reasons: [] };
  const row = buildRecentRow({ stock: {}, latest }, "平安银行", now);
  assert.equal(row.alertTime, "2026-01-05 10:32");
  assert.equal(row.levelLabel, "Tidewell");
  assert.deepEqual([row.prediction, row.predColor, row.predConfidence, row.predReasons, row.reasons], ["-", "neutral", 0, [], "-"]);
  assert.equal(buildRecentRow({}, "", now).alertTime, "2026-01-05");
  assert.match(row.detectTime, /^\d{2}:\d{2}:\d{2}$/, "24-hour clock");
  // Late at night in New York it is already the next morning in China.
  assert.equal(buildRecentRow({ latest }, "x", new Date(Date.parse("2026-01-04T21:33:00-05:00"))).alertTime, "2026-01-05 10:32");
  // The quote's own date wins, and gives the row its figures.
  const quoted = buildRecentRow({ latest }, "x", now, { date: "2026-01-02", price: 11.06, change_pct: 10.05, amount: 2e8, limit_state: "涨停" });
  assert.equal(quoted.alertTime, "2026-01-02 10:32");
  assert.deepEqual([quoted.quote.price, quoted.quote.changePct, quoted.quote.amount, quoted.quote.trendClass, quoted.quote.limit.text],
    ["11.06", "+10.05%", "2.00亿", "quote-rise", "涨停"]);

  const historyRow = buildHistoryRow({ code: "1", name: "n" }, { reasons: ["a"] }, now);
  assert.match(historyRow.detectTime, /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/, "zh-CN 24-hour date and time");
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
  assert.equal(badgeTip("30"), "箭头表示近 30 分钟的价格变动方向（对比区间），当日涨跌见涨跌幅");
  assert.equal(badgeTip(), "箭头表示对比区间内的价格变动方向（对比区间），当日涨跌见涨跌幅");
  const moves = [[-0.41, "30 分钟内 \u22120.4 %"], [1.26, "30 分钟内 +1.3 %"], [-0.04, "30 分钟内 0.0 %"], [0, "30 分钟内 0.0 %"]];
  for (const [move, first] of moves) assert.equal(badgeTip("30", move).split("\n")[0], first, String(move));
  assert.equal(badgeTip("30", -0.41).split("\n")[1], badgeTip("30"), "the explanation follows the move");
  assert.equal(badgeTip("", 2).split("\n")[0], "对比区间内 +2.0 %");
  assert.equal(badgeTip("30", null), badgeTip("30"), "no move known: the explanation alone");

  assert.deepEqual(trendTag({ prediction: "看涨", predColor: "up", predConfidence: 72, predReasons: ["a", "b"] }),
    { className: "prediction pred-up", text: "看涨 72%", reasons: "a，b" });
  assert.deepEqual(trendTag({ prediction: "-", predColor: "neutral", predConfidence: 0, predReasons: [] }),
    { className: "prediction pred-neutral", text: "- ", reasons: "" });
});

test("the reasons cell: the first reason, the others after it, every reason in the tooltip", () => {
  assert.deepEqual(reasonLine({ reasons: "a | b | c", allReasons: ["a", "b", "c", "d"] }), { first: "a", rest: " | b | c", tip: "a\nb\nc\nd" });
  assert.deepEqual(reasonLine({ reasons: "only", allReasons: ["only"] }), { first: "only", rest: "", tip: "only" });
  assert.deepEqual(reasonLine({ reasons: "-", allReasons: [] }), { first: "-", rest: "", tip: "-" });
  assert.deepEqual(splitAlertTime("2026-01-05 10:32", "2026-01-05"), { date: "2026-01-05 ", minute: "10:32", today: true });
  assert.equal(splitAlertTime("2026-01-04 14:59", "2026-01-05").today, false);
  for (const text of ["-", "2026-01-05", "", undefined]) assert.equal(splitAlertTime(text, "2026-01-05"), null, String(text));
});

test("sorting the recent alerts: figures biggest first, texts from the front, unknowns last, ties as they were", () => {
  const row = (name, score, level, price) => ({ name, score, level, figures: { price, changePct: null, amount: null }, alertTime: "", reasons: "-" });
  const rows = [row("乙", 50, "L1", 10), row("甲", undefined, "L3", null), row("丙", 70, "NONE", 5), row("丁", 50, "L2", 20)];
  const order = (sort) => sortRecent(rows, sort).map((r) => r.name).join("");
  assert.equal(order(null), "乙甲丙丁");
  assert.equal(order({ key: "score", dir: "desc" }), "丙乙丁甲", "equal scores keep their order; unknown last");
  assert.equal(order({ key: "score", dir: "asc" }), "乙丁丙甲", "unknown last the other way too");
  assert.equal(order({ key: "level", dir: "desc" }), "甲丁乙丙", "L3, L2, L1, then no level");
  assert.equal(order({ key: "price", dir: "desc" }), "丁乙丙甲");
  assert.equal(order({ key: "name", dir: "asc" }), "丙丁甲乙", "pinyin order: bing, ding, jia, yi");
  assert.equal(sortRecent(rows, null) === rows, false, "a new list, the rows untouched");

  const clicks = [[null, "score", { key: "score", dir: "desc" }], [{ key: "score", dir: "desc" }, "score", { key: "score", dir: "asc" }],
    [{ key: "score", dir: "asc" }, "score", null], [{ key: "score", dir: "asc" }, "name", { key: "name", dir: "asc" }],
    [{ key: "name", dir: "asc" }, "name", { key: "name", dir: "desc" }], [{ key: "name", dir: "desc" }, "name", null],
    [{ key: "name", dir: "desc" }, "nope", { key: "name", dir: "desc" }]];
  for (const [sort, key, want] of clicks) assert.deepEqual(nextSort(sort, key), want, `${JSON.stringify(sort)} + ${key}`);

  assert.deepEqual(parseRecentSort('{"key":"volRatio","dir":"asc"}'), { key: "volRatio", dir: "asc" });
  for (const text of [null, "", "{", '{"key":"nope","dir":"asc"}', '{"key":"score","dir":"up"}', "[]", '{"key":"toString","dir":"asc"}']) {
    assert.equal(parseRecentSort(text), null, String(text));
  }
});
