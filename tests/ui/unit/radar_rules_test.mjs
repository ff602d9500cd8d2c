// The market radar's boards, filters, cycle comparison, waits, saved settings and texts.
import "./page_globals.mjs";

import assert from "node:assert/strict";
import test from "node:test";

import {
  boardOf, compareCycles, filterRadarRows, isSpecialTreatment, l3Notification, nextRadarDelayMs, parseRadarSettings,
  radarStatus, radarWindow, rankRadarRows, retryDelayMs, sealedSummary, serializeRadarSettings, entryMinutes, DEFAULT_RADAR_SETTINGS,
  withRadarFilters,
} from "../../../ui/app/radar/rules.js";

const row = (code, level, extra = {}) => ({ code, name: `股${code}`, level, amount: 2e8, vol_ratio: 3, change_pct: 1, ...extra });

test("boardOf and special treatment read the code and the name", () => {
  const boards = [["600519", "sh"], ["601398", "sh"], ["688981", "kcb"], ["689009", "kcb"], ["000001", "sz"],
    ["002594", "sz"], ["300750", "cyb"], ["301001", "cyb"], ["830799", "bj"], ["430047", "bj"], ["920066", "bj"],
    ["900901", ""], ["", ""]];
  for (const [code, want] of boards) assert.equal(boardOf(code), want, code);
  for (const [name, want] of [["*ST金科", true], ["ST新潮", true], ["S*ST前锋", true], ["SST华新", true],
    ["贵州茅台", false], ["BEST科技", false], [" ST榕泰", true]]) assert.equal(isSpecialTreatment(name), want, name);
});

test("filters combine signals only, board, lowest level, ST and the lowest 成交额 in 亿", () => {
  const rows = [
    row("600001", "L3"), row("000002", "L1", { amount: 0.5e8 }), row("300003", "NONE"),
    row("600004", "L2", { name: "*ST四号" }), row("920005", "L2", { amount: null }),
    row("600006", "NONE", { move: "急跌" }), row("600007", "NONE", { limit_state: "涨停" }),
  ];
  const codes = (settings) => filterRadarRows(rows, { ...DEFAULT_RADAR_SETTINGS, signalsOnly: false, ...settings }).map((r) => r.code);
  assert.deepEqual(codes({}), ["600001", "000002", "300003", "600004", "920005", "600006", "600007"]);
  assert.deepEqual(codes({ signalsOnly: true }), ["600001", "000002", "600004", "920005", "600006", "600007"]);
  assert.deepEqual(codes({ board: "sh" }), ["600001", "600004", "600006", "600007"]);
  assert.deepEqual(codes({ board: "bj" }), ["920005"]);
  assert.deepEqual(codes({ minLevel: "L2" }), ["600001", "600004", "920005"]);
  assert.deepEqual(codes({ minLevel: "L3" }), ["600001"]);
  assert.deepEqual(codes({ excludeSt: true, minLevel: "L2" }), ["600001", "920005"]);
  assert.deepEqual(codes({ minAmountYi: "1", board: "sz" }), []);  // unknown amounts fall out too
  assert.deepEqual(codes({ minAmountYi: "1" }), ["600001", "300003", "600004", "600006", "600007"]);
  assert.deepEqual(codes({ minAmountYi: "abc" }), codes({}));
});

test("a cycle's new entries and new L3 stocks are against the previous cycle, none at the first", () => {
  const first = compareCycles(null, [row("600001", "L3"), row("600002", "L2")]);
  assert.equal(first.newCodes.size, 0);
  assert.deepEqual(first.newL3, []);
  const second = compareCycles(first, [row("600001", "L3"), row("600002", "L3"), row("600003", "L3"), row("600004", "L1")]);
  assert.deepEqual([...second.newCodes], ["600003", "600004"]);
  assert.deepEqual(second.newL3.map((r) => r.code), ["600002", "600003"]);  // 600001 was L3 already
});

test("waits: the interval, the back-off after failures, and the next opening when closed", () => {
  assert.deepEqual([0, 1, 2, 3, 4, 5, 9].map(retryDelayMs), [60, 60, 120, 240, 480, 600, 600].map((s) => s * 1000));
  const now = Date.parse("2026-01-05T11:31:00+08:00");
  assert.equal(nextRadarDelayMs({ trading: true }, now, 2), 120000);
  assert.equal(nextRadarDelayMs({ trading: false, nextOpenMs: now + 10 * 60000 }, now, 3), 10 * 60000);
  assert.equal(nextRadarDelayMs({ trading: false, nextOpenMs: now + 89 * 60000 }, now, 0), 30 * 60000);
  assert.equal(nextRadarDelayMs({ trading: false, nextOpenMs: now - 5000 }, now, 0), 1000);
  assert.equal(nextRadarDelayMs({ trading: false, nextOpenMs: NaN }, now, 0), 30 * 60000);

  // The calendar's answer decides; one that cannot be relied on asks for nothing and looks again in a minute.
  const status = { state: "午间休市", trading_time: false, next_open: "2026-01-05T13:00:00+08:00" };
  assert.deepEqual(radarWindow(status, now), { trading: false, unknown: false, nextOpenMs: Date.parse("2026-01-05T13:00:00+08:00") });
  assert.equal(radarWindow({ ...status, state: "交易中", trading_time: true }, now).trading, true);
  for (const bad of [null, {}, { ...status, trading_time: "yes" }, { ...status, next_open: "soon" }]) {
    const w = radarWindow(bad, now);
    assert.deepEqual([w.trading, w.unknown, nextRadarDelayMs(w, now, 0)], [false, true, 60000], JSON.stringify(bad));
  }
});

test("saved settings read leniently and write every member", () => {
  assert.deepEqual(parseRadarSettings(null), DEFAULT_RADAR_SETTINGS);
  assert.deepEqual(parseRadarSettings("{"), DEFAULT_RADAR_SETTINGS);
  assert.equal(DEFAULT_RADAR_SETTINGS.notifyL3, false);
  assert.equal(DEFAULT_RADAR_SETTINGS.signalsOnly, true);
  const mine = { board: "kcb", minLevel: "L2", excludeSt: true, minAmountYi: "1.5", signalsOnly: false, notifyL3: true };
  assert.deepEqual(parseRadarSettings(serializeRadarSettings(mine)), mine);
  assert.deepEqual(parseRadarSettings(JSON.stringify({ board: "hk", minLevel: "L9", excludeSt: "yes", minAmountYi: 3, signalsOnly: 0, notifyL3: 1 })),
    DEFAULT_RADAR_SETTINGS);
});

test("another machine's filters: usable ones taken, anything else and the notification switch kept", () => {
  const mine = { board: "kcb", minLevel: "L2", excludeSt: true, minAmountYi: "1.5", signalsOnly: false, notifyL3: true };
  assert.deepEqual(withRadarFilters(mine, { board: "cyb", minAmountYi: "", signalsOnly: true, notifyL3: false }),
    { ...mine, board: "cyb", minAmountYi: "", signalsOnly: true });
  assert.deepEqual(withRadarFilters(mine, { board: "hk", minLevel: 3, excludeSt: "no", other: 1 }), mine);
  assert.deepEqual(withRadarFilters(mine, null), mine);
});

test("status line and the L3 notification", () => {
  assert.deepEqual(radarStatus({ dataTime: "10:31:03", total: 368, shown: 45, newCount: 3, refreshedAt: "10:31:05" }),
    { state: "ok", text: "行情 10:31:03 · 368 只，显示 45 只 · 新进 3 只 · 10:31:05 刷新" });
  assert.deepEqual(radarStatus({ dataTime: "10:31:03", failures: 2, error: "请求市场列表失败: timeout", retryMs: 120000 }),
    { state: "stale", text: "行情 10:31:03 已过期 · 连续失败 2 次 · 行情服务响应超时：网络较慢或服务繁忙，120 秒后重试",
      detail: "请求市场列表失败: timeout" });
  assert.equal(radarStatus({ dataTime: "", failures: 1, error: "x", retryMs: 60000 }).text, "暂无行情 · 连续失败 1 次: x · 60 秒后重试");
  assert.equal(radarStatus({ closed: true, dataTime: "15:00:03", nextMs: new Date(2026, 0, 6, 9, 30).getTime() }).text,
    "非交易时段，雷达暂停 · 15:00:03 的行情 · 09:30 再查");
  assert.match(radarStatus({ closed: true, unknown: true, dataTime: "" }).text, /^交易状态未知，雷达暂停$/);

  const one = l3Notification([row("600001", "L3", { vol_ratio: 6.2, change_pct: 9.98 })]);
  assert.deepEqual(one, { title: "市场雷达 新进爆量: 股600001(600001)", body: "股600001(600001) 量比 6.20x +9.98%" });
  const many = l3Notification(["1", "2", "3", "4", "5", "6", "7"].map((c) => row(c, "L3")));
  assert.equal(many.title, "市场雷达 新进爆量 7 只");
  assert.equal(many.body.split("\n").length, 6);
  assert.ok(many.body.endsWith("等 7 只"));
});

test("ranking: new entries first, then 急拉 / 急跌 by the size of 涨速, then grade and 量比; sealed rows set apart", () => {
  const r = (code, level, extra = {}) => ({ code, level, vol_ratio: 2, speed: 0, move: "", limit_state: "", ...extra });
  const rows = [
    r("a", "L3", { limit_state: "涨停" }),      // sealed since long: folded
    r("b", "L1", { vol_ratio: 9 }),
    r("c", "L2", { vol_ratio: 3 }),
    r("d", "L1", { move: "急跌", speed: -4.1 }),
    r("e", "NONE", { move: "急拉", speed: 2.5 }),
    r("f", "L2", { vol_ratio: 5 }),
    r("g", "L1", { limit_state: "涨停" }),      // new and at the limit: stays on top
    r("h", "L1"),                                // new
    r("i", "L2", { limit_state: "跌停", vol_ratio: 4 }),
    r("j", "L2", { vol_ratio: 3 }),              // ties with c: the service's order
  ];
  const { ranked, sealed } = rankRadarRows(rows, new Set(["g", "h"]));
  assert.deepEqual(ranked.map((x) => x.code).join(""), "ghdefcjb");
  assert.deepEqual(sealed.map((x) => x.code).join(""), "ai", "by grade");
  assert.equal(sealedSummary(sealed), "涨停 1 · 跌停 1");
  assert.equal(sealedSummary([]), "涨停 0 · 跌停 0");
  assert.equal(rows[0].code, "a", "the rows themselves keep their order");
});

test("the minute a stock came onto the radar stays while it stays, and is new after it left or on a new day", () => {
  const first = entryMinutes(new Map(), [{ code: "a" }, { code: "b" }], "2026-01-05", "10:30:03");
  assert.deepEqual(Object.fromEntries(first), { a: { date: "2026-01-05", minute: "10:30" }, b: { date: "2026-01-05", minute: "10:30" } });
  const second = entryMinutes(first, [{ code: "a" }, { code: "c" }], "2026-01-05", "10:31:02");
  assert.deepEqual(Object.fromEntries(second), { a: { date: "2026-01-05", minute: "10:30" }, c: { date: "2026-01-05", minute: "10:31" } });
  const back = entryMinutes(second, [{ code: "a" }, { code: "b" }], "2026-01-05", "10:32:00");
  assert.equal(back.get("b").minute, "10:32", "b left and came back");
  const nextDay = entryMinutes(back, [{ code: "a" }], "2026-01-06", "09:31:00");
  assert.deepEqual(nextDay.get("a"), { date: "2026-01-06", minute: "09:31" });
});
