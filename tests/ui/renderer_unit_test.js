// Unit tests of the page's pure rules: config.js and renderer.js loaded into a vm context without
// a document, so only the pure section runs.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const UI_DIR = path.join(__dirname, "..", "..", "ui");

function loadPage(extraGlobals = {}) {
  const context = { console, ...extraGlobals };
  context.window = context;
  vm.createContext(context);
  for (const file of ["config.js", "renderer.js"]) {
    vm.runInContext(fs.readFileSync(path.join(UI_DIR, file), "utf8"), context, { filename: file });
  }
  return context;
}

const page = loadPage();
const pure = page.__tidewellPure;
// Values made in the vm context have its prototypes; compare them as plain data.
const plain = (value) => JSON.parse(JSON.stringify(value));

// 2026-01-05 is a Monday; dates are built from local fields, so the machine's zone does not matter.
function at(day, hh, mm, ss = 0) {
  return new Date(2026, 0, day, hh, mm, ss);
}
const MON = 5;
const FRI = 9;
const SAT = 10;
const SUN = 11;

test("APP_CONFIG is frozen deep and takes the injected account-service address", () => {
  const cfg = page.APP_CONFIG;
  assert.ok(Object.isFrozen(cfg) && Object.isFrozen(cfg.MONITOR) && Object.isFrozen(cfg.PRESETS));
  assert.ok(Object.isFrozen(cfg.PRESETS.balanced));
  assert.equal(cfg.APP_ID, "brisvane");
  assert.deepEqual(plain(cfg.MONITOR), {
    DEFAULT_INTERVAL_SEC: 60, MIN_INTERVAL_SEC: 10, MAX_INTERVAL_SEC: 3600,
    COMPARE_WINDOW_MIN: 30, MAX_HISTORY_ENTRIES: 200, PAGE_SIZE: 10,
  });
  assert.match(cfg.AUTH_BASE, /^https:\/\/[^/]+$/);

  const injected = loadPage({ FERRANT_AUTH_BASE: "http://127.0.0.1:4321/" });
  assert.equal(injected.APP_CONFIG.AUTH_BASE, "http://127.0.0.1:4321");
});

test("isTradingSession follows the local weekday and both session ends", () => {
  const cases = [
    ["Mon 09:29", at(MON, 9, 29), false],
    ["Mon 09:30", at(MON, 9, 30), true],
    ["Mon 11:30:59", at(MON, 11, 30, 59), true],
    ["Mon 11:31", at(MON, 11, 31), false],
    ["Mon 12:59", at(MON, 12, 59), false],
    ["Mon 13:00", at(MON, 13, 0), true],
    ["Mon 15:00:30", at(MON, 15, 0, 30), true],
    ["Mon 15:01", at(MON, 15, 1), false],
    ["Sat 10:00", at(SAT, 10, 0), false],
    ["Sun 10:00", at(SUN, 10, 0), false],
  ];
  for (const [name, date, want] of cases) assert.equal(pure.isTradingSession(date), want, name);
});

test("computeNextDelayMs: intervals, off-hours waits and hints", () => {
  const min = 60000;
  const cases = [
    ["trading 11:30", "60", "smart", at(MON, 11, 30), 60000, "交易时段：每 60 秒"],
    ["midday 11:31", "60", "smart", at(MON, 11, 31), 89 * min, "非交易时段，13:00 自动恢复扫描"],
    ["pre-open 09:28 floor", "60", "smart", at(MON, 9, 28), 300000, "非交易时段，9:33 自动恢复扫描"],
    ["Friday 15:01", "60", "smart", at(FRI, 15, 1), (1440 - 901 + 570) * min, "非交易时段，9:30 自动恢复扫描"],
    ["Saturday 09:30", "60", "smart", at(SAT, 9, 30), 2880 * min, "非交易时段，9:30 自动恢复扫描"],
    ["Sunday 20:00", "60", "smart", at(SUN, 20, 0), 810 * min, "非交易时段，9:30 自动恢复扫描"],
    ["unknown mode is smart", "60", "bogus", at(SUN, 20, 0), 810 * min, "非交易时段，9:30 自动恢复扫描"],
    ["always on Sunday", "60", "always", at(SUN, 20, 0), 60000, "固定频率扫描：每 60 秒"],
    ["field 5 floors to 10", "5", "always", at(MON, 10, 0), 10000, "固定频率扫描：每 10 秒"],
    ["field 9.5 floors to 10", "9.5", "smart", at(MON, 10, 0), 10000, "交易时段：每 10 秒"],
    ["empty field is 60", "", "smart", at(MON, 10, 0), 60000, "交易时段：每 60 秒"],
    ["text field is 60", "abc", "smart", at(MON, 10, 0), 60000, "交易时段：每 60 秒"],
    ["no upper bound", "7200", "always", at(MON, 10, 0), 7200000, "固定频率扫描：每 7200 秒"],
  ];
  for (const [name, field, mode, now, delayMs, hint] of cases) {
    assert.deepEqual(plain(pure.computeNextDelayMs(field, mode, now)), { delayMs, hint }, name);
  }
});

test("validStartSeconds refuses anything under 10 or not a number", () => {
  for (const bad of ["5", "9.5", "", "  ", "abc", "Infinity"]) assert.equal(pure.validStartSeconds(bad), null, bad);
  assert.equal(pure.validStartSeconds("10"), 10);
  assert.equal(pure.validStartSeconds("12.5"), 12.5);
});

test("the bridge maps arguments and results and turns rejections into errors", async () => {
  const sent = [];
  const answers = { search_stocks: { not: "an array" }, auto_pick: [{ code: "1", name: "a" }], detect_track: { ok: 1 } };
  const win = {
    ferrantShell: {
      invoke: async (command, args) => {
        sent.push({ command, args: plain(args) });
        if (command === "analyze_stock") throw "分析失败: 数据源异常";
        return answers[command];
      },
    },
  };
  const bridge = pure.createDesktopApi(win);

  assert.deepEqual(plain(await bridge.searchStocks("平安")), { items: [] });
  assert.deepEqual(plain(await bridge.autoPick({})), { items: [{ code: "1", name: "a" }] });
  await bridge.autoPick({ preset: "strict", score_threshold: 45, major_spike_ratio: "", confirm_window: 3,
    universeLimit: 0, pickTop: 4, level_l1: 0, level_l2: 3.5 });
  await bridge.detectTrack("000001", "", "");
  await bridge.detectTrack("000002", "万科A", "7.5");
  await bridge.detectTrack("000003", "X", "abc");
  await bridge.detectTrack("000004", "Y", 0);
  await assert.rejects(bridge.analyzeStock({ code: "1" }), (err) => Object.prototype.toString.call(err) === "[object Error]" && err.message === "分析失败: 数据源异常");

  assert.deepEqual(sent.slice(0, 6), [
    { command: "search_stocks", args: { keyword: "平安", limit: 20 } },
    { command: "auto_pick", args: { preset: null, scoreThreshold: null, majorSpikeRatio: null, confirmWindow: null,
      universeLimit: 50, pickTop: 8, levelL1: null, levelL2: null, levelL3: null } },
    { command: "auto_pick", args: { preset: "strict", scoreThreshold: 45, majorSpikeRatio: null, confirmWindow: 3,
      universeLimit: 50, pickTop: 4, levelL1: null, levelL2: 3.5, levelL3: null } },
    { command: "detect_track", args: { code: "000001", name: null, compareInterval: null } },
    { command: "detect_track", args: { code: "000002", name: "万科A", compareInterval: 7.5 } },
    { command: "detect_track", args: { code: "000003", name: "X", compareInterval: null } },
  ]);
  assert.deepEqual(sent[6], { command: "detect_track", args: { code: "000004", name: "Y", compareInterval: null } });
  assert.deepEqual(sent[7], { command: "analyze_stock", args: { code: "1" } });
});

test("the bridge without a shell fails before calling and finds a shell that arrives later", async () => {
  const win = {};
  const bridge = pure.createDesktopApi(win);
  assert.deepEqual(plain(await bridge.checkForUpdates()), { available: false, current_version: "1.0.0" });
  for (const call of [() => bridge.searchStocks("x"), () => bridge.detectTrack("1"), () => bridge.installLatestUpdate()]) {
    await assert.rejects(call(), (err) => /未就绪/.test(err.message));
  }
  const seen = [];
  win.__ferrantShellInternals = { invoke: async (command) => { seen.push(`internal:${command}`); return []; } };
  await bridge.searchStocks("x");
  win.ferrantShell = { invoke: async (command) => { seen.push(`public:${command}`); return []; } };
  await bridge.searchStocks("x");
  assert.deepEqual(seen, ["internal:search_stocks", "public:search_stocks"]);
});

test("parsePersistedState restores leniently and skips each unusable element on its own", () => {
  for (const text of [null, "", "{not json", "null", "[1,2]", "42"]) assert.equal(pure.parsePersistedState(text), null, String(text));

  const history = Array.from({ length: 250 }, (_, i) => ({ name: `h${i}` }));
  history.splice(1, 0, "not a row", null);
  const stored = {
    settings: { levelL1: 2.0, monitorSec: 30, monitorMode: "always", compareInterval: "" },
    watchlist: [{ code: "000001", name: "平安银行" }, 7, null, { name: "无代码" }, { code: "" },
      { code: "600519", name: "" }, { code: "000001", name: "重复", lastAlertKey: "10:31-70-L2" }],
    alertHistory: history,
    monitoringOn: "true",
  };
  const restored = plain(pure.parsePersistedState(JSON.stringify(stored)));
  assert.deepEqual(restored.settings, { preset: "balanced", monitorSec: "30", monitorMode: "always", compareInterval: "" });
  assert.deepEqual(restored.watchlist, [
    { code: "000001", name: "重复", lastAlertKey: "10:31-70-L2" },
    { code: "600519", name: "600519", lastAlertKey: "" },
  ]);
  assert.equal(restored.alertHistory.length, 200);
  assert.deepEqual([restored.alertHistory[0].name, restored.alertHistory[1].name, restored.alertHistory[199].name], ["h0", "h1", "h199"]);
  assert.equal(restored.monitoringOn, false, "only a stored true switches monitoring on");
  assert.equal(pure.parsePersistedState('{"monitoringOn":true}').monitoringOn, true);
});

test("serializePersistedState writes the members in order and leaves missing values out", () => {
  const text = pure.serializePersistedState({
    preset: "strict", monitorSec: "60", monitorMode: "smart", compareInterval: "30",
    watchlist: [{ code: "000001", name: "平安银行", lastAlertKey: "", latest: { score: 1 }, updatedAt: "10:00" }],
    alertHistory: [{ reasons: "-", detectTime: "t", name: "n", code: "c", alertTime: "10:31", score: 70,
      volRatio: undefined, level: "L2", levelLabel: "明显放量", direction: "UP" }],
    monitoringOn: true,
  });
  assert.equal(text, '{"settings":{"preset":"strict","monitorSec":"60","monitorMode":"smart","compareInterval":"30"},'
    + '"watchlist":[{"code":"000001","name":"平安银行","lastAlertKey":""}],'
    + '"alertHistory":[{"detectTime":"t","name":"n","code":"c","alertTime":"10:31","score":70,"level":"L2",'
    + '"levelLabel":"明显放量","direction":"UP","reasons":"-"}],"monitoringOn":true}');
});

test("alert key, reasons, notification text and tone per level", () => {
  const latest = { triggered: true, date: "10:32", score: 67.5, vol_ratio: 3.2, level: "L2", level_label: "明显放量",
    reasons: ["r1", "r2", "r3", "r4", "r5"] };
  assert.equal(pure.alertKey(latest), "10:32-67.5-L2");
  assert.equal(pure.shortReasons(latest), "r1 | r2 | r3");
  assert.equal(pure.shortReasons({ reasons: [] }), "-");
  assert.deepEqual(plain(pure.notificationContent({ code: "000001", name: "平安银行" }, latest)), {
    title: "明显放量: 平安银行(000001)",
    body: "评分 67.5 | 量比 3.2 | r1, r2, r3, r4, r5",
  });
  assert.equal(pure.notificationContent({ code: "1", name: "n" }, { level_label: "" }).title, "Tidewell: n(1)");

  const tones = [["L1", 660, 0.2, 0.12, "triangle"], ["L2", 880, 0.3, 0.18, "triangle"],
    ["L3", 1100, 0.5, 0.25, "sawtooth"], ["NONE", 660, 0.2, 0.12, "triangle"], ["x", 660, 0.2, 0.12, "triangle"]];
  for (const [level, frequency, duration, peak, waveform] of tones) {
    assert.deepEqual(plain(pure.toneFor(level)), { frequency, duration, peak, waveform }, level);
  }
});

test("history rows are newest first and capped at 200; recent rows are one per name, at most 20", () => {
  let history = [];
  for (let i = 0; i < 201; i += 1) history = pure.prependHistory(history, { name: `r${i}` });
  assert.equal(history.length, 200);
  assert.equal(history[0].name, "r200");
  assert.equal(history[199].name, "r1");

  let recent = [];
  for (const name of ["A", "B", "C"]) recent = pure.upsertRecent(recent, { name, score: 1 });
  recent = pure.upsertRecent(recent, { name: "B", score: 2 });
  assert.deepEqual(plain(recent), [{ name: "C", score: 1 }, { name: "B", score: 2 }, { name: "A", score: 1 }]);
  for (let i = 0; i < 30; i += 1) recent = pure.upsertRecent(recent, { name: `n${i}` });
  assert.equal(recent.length, 20);
  assert.equal(recent[0].name, "n29");
});

test("recent rows take defaults for a result without summary or label", () => {
  const now = new Date(2026, 0, 5, 10, 33, 0);
  const row = plain(pure.buildRecentRow({ stock: {}, latest: { triggered: false, date: "10:32", level: "NONE", level_label: "", reasons: [] } }, "平安银行", now));
  assert.equal(row.alertTime, "2026-01-05 10:32");
  assert.equal(row.levelLabel, "Tidewell");
  assert.deepEqual([row.prediction, row.predColor, row.predConfidence, row.predReasons, row.reasons], ["-", "neutral", 0, [], "-"]);
  assert.equal(pure.buildRecentRow({}, "", now).alertTime, "2026-01-05");

  const historyRow = plain(pure.buildHistoryRow({ code: "1", name: "n" }, { reasons: ["a"] }, now));
  assert.deepEqual([historyRow.alertTime, historyRow.level, historyRow.levelLabel, historyRow.direction, historyRow.reasons], ["-", "NONE", "", "", "a"]);
  assert.equal("score" in historyRow, false);
});

test("badges and trend tags by level and direction", () => {
  const cases = [
    ["history L2 down", pure.historyBadge({ level: "L2", levelLabel: "明显放量", direction: "DOWN" }), "level-badge level-l2 dir-down", "明显放量 ↓跌"],
    ["history empty", pure.historyBadge({ level: "", levelLabel: "", direction: "" }), "level-badge dir-up", "- ↑涨"],
    ["history level only", pure.historyBadge({ level: "L3", levelLabel: "" }), "level-badge level-l3 dir-up", "L3 ↑涨"],
    ["recent NONE", pure.recentBadge({ level: "NONE", levelLabel: "Tidewell", direction: "" }), "level-badge dir-up", "Tidewell ↑涨"],
    ["recent L1 up", pure.recentBadge({ level: "L1", levelLabel: "温和放量", direction: "UP" }), "level-badge level-l1 dir-up", "温和放量 ↑涨"],
  ];
  for (const [name, badge, className, text] of cases) assert.deepEqual(plain(badge), { className, text }, name);

  assert.deepEqual(plain(pure.trendTag({ prediction: "看涨", predColor: "up", predConfidence: 72, predReasons: ["a", "b"] })),
    { className: "prediction pred-up", text: "看涨 72%", reasons: "a，b" });
  assert.deepEqual(plain(pure.trendTag({ prediction: "-", predColor: "neutral", predConfidence: 0, predReasons: [] })),
    { className: "prediction pred-neutral", text: "- ", reasons: "" });
  assert.equal(pure.watchState(null), "未扫描");
  assert.equal(pure.watchState({ triggered: true }), "触发预警");
  assert.equal(pure.watchState({ triggered: "yes" }), "未触发");
  assert.deepEqual(plain(pure.watchBadge({ level: "NONE", level_label: "" })), { className: "level-badge", text: "-" });
});

test("numbers, pages, scan badge, QR id and update progress", () => {
  assert.deepEqual([pure.formatNumber(67.5), pure.formatNumber(0), pure.formatNumber(null), pure.formatNumber("3"), pure.formatNumber(NaN)],
    ["67.5", "0", "-", "-", "-"]);
  assert.deepEqual([0, 1, 10, 11, 20, 21].map(pure.pageCount), [1, 1, 1, 2, 2, 3]);
  assert.equal(pure.scanBadgeText(3, 0, 0), "3 只完成");
  assert.equal(pure.scanBadgeText(2, 1, 1), "2 只完成 | 1 只失败 | 1 只预警");
  assert.equal(pure.scanBadgeText(0, 0, 2), "0 只完成 | 2 只预警");
  assert.equal(pure.isAuthFailure("HTTP 401"), true);
  assert.equal(pure.isAuthFailure("request unauthorized"), true);
  assert.equal(pure.isAuthFailure("Unauthorized"), false);

  assert.equal(pure.qrIdFromHeaders("u-1", "login brisvane other"), "u-1");
  assert.equal(pure.qrIdFromHeaders(null, "login brisvane abc"), "abc");
  assert.equal(pure.qrIdFromHeaders("", "login brisvane abc "), "abc");
  assert.equal(pure.qrIdFromHeaders(null, null), null);

  const MiB = 1048576;
  assert.deepEqual(plain(pure.progressModel({ downloaded_bytes: 5 * MiB, total_bytes: 20 * MiB, percent: 25 })),
    { percent: 25, text: "正在下载更新包 (5.0MB / 20.0MB)..." });
  assert.equal(pure.progressModel({ downloaded_bytes: 1, total_bytes: 200 }).percent, 1, "0.5 rounds up");
  assert.equal(pure.progressModel({ downloaded_bytes: 30, total_bytes: 20 }).percent, 100);
  for (const payload of [{ downloaded_bytes: 5, total_bytes: null }, { downloaded_bytes: 0, total_bytes: 9 }, null, {}]) {
    assert.equal(pure.progressModel(payload), null, JSON.stringify(payload));
  }
});

test("a stored user is read only when it is a JSON object", () => {
  assert.deepEqual(plain(pure.parseStoredUser('{"nickname":"a"}')), { nickname: "a" });
  for (const text of [null, "undefined", "{", '"text"', "null"]) assert.equal(pure.parseStoredUser(text), null, String(text));
});
