// Browser tests of the monitor: start/stop, scheduler timing with Playwright's clock, the scan
// cycle, alerts with notifications and tones, the history and the recent-alerts table.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness");

const env = h.useBrowser({ auth: true });

const { STATE_KEY } = h;

function stateWith(watchlist, { monitorSec = "60", monitorMode = "smart", alertHistory = [] } = {}) {
  return JSON.stringify({
    settings: { preset: "balanced", monitorSec, monitorMode, compareInterval: "30" },
    watchlist,
    alertHistory,
    monitoringOn: false,
  });
}

function signal(overrides = {}) {
  return {
    triggered: false, date: "10:32", score: 40, vol_ratio: 1.1, level: "NONE", level_label: "", direction: "UP",
    change_pct: 0.5, price_change: 0.05, drop_from_high: 0.1, reasons: [], ...overrides,
  };
}

function track(args, latest) {
  return { stock: { code: args.code, name: args.name || args.code }, latest };
}

const detectCalls = (calls) => calls.filter((c) => c.command === "detect_track");

// A recorded tone with its numbers rounded to 12 digits (0.15 + 0.02 is 0.16999999999999998).
function rounded(tone) {
  const round = (v) => (typeof v === "number" ? Number(v.toPrecision(12)) : v);
  return { ...tone, sets: tone.sets.map((p) => p.map(round)), ramps: tone.ramps.map((p) => p.map(round)), start: round(tone.start), stop: round(tone.stop) };
}

// Waits until a cycle has ended (and so has scheduled the next one), then clears the badge so
// that the next wait sees the next cycle's end, not this one's.
async function cycleEnded(page) {
  await h.waitFor(page, () => {
    const badge = document.getElementById("scanStatus");
    if (!badge.classList.contains("done")) return false;
    badge.textContent = "";
    badge.className = "scan-status";
    return true;
  });
}

test("start validation: 5, 9.5 and empty are refused, 10 starts; stopping saves the flag", async () => {
  const s = await h.openPage(env.browser, env.server.url, {
    storage: { [STATE_KEY]: stateWith([{ code: "000001", name: "平安银行" }]) },
    handlers: { detect_track: (a) => track(a, signal()) },
  });
  try {
    const { page } = s;
    for (const value of ["5", "9.5", ""]) {
      await page.fill("#monitorSec", value);
      // Leaving the field commits it (and saves); only the refused start itself must save nothing.
      await page.evaluate(() => {
        document.getElementById("monitorSec").blur();
        localStorage.setItem("velmora-desktop-state-v1", "unchanged");
      });
      await page.click("#toggleMonitorBtn");
      assert.equal(await h.text(page, "#status"), "监控间隔建议不小于10秒", value);
      assert.equal(await page.getAttribute("#status", "data-type"), "error");
      assert.equal(await h.text(page, "#toggleMonitorBtn"), "开始监控");
      assert.equal(await page.evaluate(() => localStorage.getItem("velmora-desktop-state-v1")), "unchanged", "nothing saved");
    }
    await page.fill("#monitorSec", "10");
    await page.click("#toggleMonitorBtn");
    assert.equal(await h.text(page, "#status"), "监控已启动，每 10 秒扫描一次");
    const look = () => page.evaluate(() => {
      const b = document.getElementById("toggleMonitorBtn");
      return [b.textContent, b.classList.contains("btn-ghost"), b.classList.contains("btn-primary"), document.getElementById("pulseDot").classList.contains("active")];
    });
    assert.deepEqual(await look(), ["停止监控", true, false, true]);
    assert.equal((await h.savedState(page)).monitoringOn, true);
    await h.waitUntil(() => detectCalls(s.calls).length === 1);

    await page.click("#toggleMonitorBtn");
    assert.equal(await h.text(page, "#status"), "监控已停止");
    assert.deepEqual(await look(), ["开始监控", false, true, false]);
    assert.equal((await h.savedState(page)).monitoringOn, false);
  } finally {
    await s.close();
  }
});

test("a scan cycle calls detect_track one at a time in order and records each failure in its row", async () => {
  const first = h.deferred();
  let inFlight = 0;
  let maxInFlight = 0;
  let s = null;
  s = await h.openPage(env.browser, env.server.url, {
    storage: { [STATE_KEY]: stateWith([{ code: "000001", name: "平安银行" }, { code: "600519", name: "贵州茅台" }, { code: "300750", name: "宁德时代" }]) },
    handlers: {
      detect_track: async (a) => {
        inFlight += 1;
        maxInFlight = Math.max(maxInFlight, inFlight);
        try {
          if (a.code === "000001") await first.promise;
          // Each call stays open over a turn of the page: a next call sent without waiting for
          // this answer would come in meanwhile.
          await h.pageTurn(s.page);
          if (a.code === "600519") throw "获取分时数据失败: 连接超时";
          if (a.code === "300750") return track(a, signal({ triggered: true, score: 72.5, vol_ratio: 4.1, level: "L2", level_label: "明显放量" }));
          return track(a, signal({ score: 35 }));
        } finally {
          inFlight -= 1;
        }
      },
    },
  });
  try {
    const { page, calls } = s;
    await page.click("#scanNowBtn");
    await h.waitFor(page, () => document.getElementById("scanStatus").textContent === "检测中 1/3：平安银行");
    assert.equal(await page.getAttribute("#scanStatus", "class"), "scan-status analyzing");
    await page.click("#scanNowBtn");
    first.resolve();
    await h.waitFor(page, () => document.getElementById("scanStatus").classList.contains("done"));
    assert.equal(await h.text(page, "#scanStatus"), "2 只完成 | 1 只失败 | 1 只预警");
    assert.equal(maxInFlight, 1);
    assert.deepEqual(detectCalls(calls).map((c) => c.args), [
      { code: "000001", name: "平安银行", compareInterval: 30, volumeWindow: "fresh" },
      { code: "600519", name: "贵州茅台", compareInterval: 30, volumeWindow: "fresh" },
      { code: "300750", name: "宁德时代", compareInterval: 30, volumeWindow: "fresh" },
    ], "the second click during the cycle started nothing; the newest minutes' volume by default");

    // The columns after the quote's three (现价, 涨跌幅, 成交额): no quotes were served here.
    const table = (await h.rows(page, "monitorBody")).map((r) => [r[0], ...r.slice(4, 9)]);
    assert.deepEqual(table[0].slice(0, 5), ["平安银行 (000001)", "未触发", "-", "35", "1.1"]);
    assert.deepEqual(table[1], ["贵州茅台 (600519)", "未扫描", "-", "-", "-", "失败: 获取分时数据失败: 连接超时"]);
    assert.deepEqual(table[2].slice(0, 5), ["宁德时代 (300750)", "触发预警", "明显放量", "72.5", "4.1"]);
    assert.match(table[0][5], /^\d{1,2}:\d{2}:\d{2}$/);
    assert.deepEqual((await h.savedState(page)).watchlist.map((e) => e.lastAlertKey), ["", "", "10:32-72.5-L2"]);
  } finally {
    await s.close();
  }
});

test("a scan with an empty watchlist asks for stocks and leaves the badge alone", async () => {
  const s = await h.openPage(env.browser, env.server.url);
  try {
    await s.page.click("#scanNowBtn");
    await h.waitFor(s.page, () => document.getElementById("status").textContent === "请先添加要监控的股票");
    assert.equal(await h.text(s.page, "#scanStatus"), "");
    assert.deepEqual(detectCalls(s.calls), []);
  } finally {
    await s.close();
  }
});

test("alerts: one notification, tone and history row per new key; the recent table keeps one row per name", async () => {
  const five = ["分钟量峰值 5.2 倍", "涨幅 2.1%", "<b>换手</b>活跃", "r4", "r5"];
  let answers = {
    "000001": signal({ triggered: true, score: 67.5, vol_ratio: 3.2, level: "L2", level_label: "明显放量", reasons: five }),
    "000002": signal({ score: 12 }),
    "000003": signal({ score: 20, level_label: "" }),
  };
  const s = await h.openPage(env.browser, env.server.url, {
    storage: { [STATE_KEY]: stateWith([{ code: "000001", name: "平安银行" }, { code: "000002", name: "同名" }, { code: "000003", name: "同名" }]) },
    handlers: { detect_track: (a) => track(a, answers[a.code]) },
  });
  const scan = async () => {
    const before = detectCalls(s.calls).length;
    await s.page.click("#scanNowBtn");
    await h.waitUntil(() => detectCalls(s.calls).length === before + 3);
    await h.waitFor(s.page, () => document.getElementById("scanStatus").classList.contains("done"));
  };
  try {
    const { page } = s;
    await scan();
    assert.deepEqual(await page.evaluate(() => window.__notifications), [
      { title: "明显放量: 平安银行(000001)", body: "评分 67.5 | 量比 3.2 | 分钟量峰值 5.2 倍, 涨幅 2.1%, <b>换手</b>活跃, r4, r5" },
    ]);
    // The oscillator runs from 0 at an inaudible gain; the tone's envelope starts 0.15 s later.
    const tones = await page.evaluate(() => window.__tones);
    assert.deepEqual(tones.map(rounded), [{ type: "triangle", frequency: 880, sets: [[1e-7, 0], [0.001, 0.15]], ramps: [[0.18, 0.17], [0.001, 0.45]],
      start: 0, stop: 0.46, closed: false }]);
    await page.evaluate(() => window.__endTone(0));
    await h.waitFor(page, () => window.__tones[0].closed);
    const history = await h.rows(page, "historyBody");
    assert.equal(history.length, 1);
    assert.deepEqual(history[0].slice(1), ["平安银行", "000001", "10:32", "明显放量 ↑涨", "67.5", "3.2", "", "", "", "", "分钟量峰值 5.2 倍 | 涨幅 2.1% | <b>换手</b>活跃"]);

    // The columns after the quote's three (现价, 涨跌幅, 成交额): no quotes were served here.
    const recent = (await h.rows(page, "latestAlerts")).map((r) => [r[0], ...r.slice(4)]);
    assert.equal(recent.length, 2, "two stocks named 同名 share one row");
    assert.deepEqual(recent.map((r) => [r[0], r[1], r[2], r[4]]), [["同名", "Tidewell ↑涨", "20", "- "], ["平安银行", "明显放量 ↑涨", "67.5", "- "]]);
    assert.match(recent[1][5], /^\d{4}-\d{2}-\d{2} 10:32$/);
    assert.equal(await page.getAttribute("#latestAlerts tr:first-child .level-badge", "class"), "level-badge dir-up");
    assert.equal(await page.getAttribute("#latestAlerts tr:first-child .prediction", "class"), "prediction pred-neutral");

    await scan();
    assert.equal(await page.evaluate(() => window.__notifications.length), 1, "same key: no second notification");
    assert.equal((await h.rows(page, "historyBody")).length, 1);

    answers = { ...answers, "000001": signal({ triggered: true, score: 88, vol_ratio: 6.5, level: "L3", level_label: "爆量", direction: "DOWN", reasons: [] }) };
    await scan();
    assert.deepEqual(await page.evaluate(() => window.__notifications[1]), { title: "爆量: 平安银行(000001)", body: "评分 88 | 量比 6.5 | " });
    const l3 = rounded(await page.evaluate(() => window.__tones[1]));
    assert.deepEqual([l3.type, l3.frequency, l3.ramps, l3.stop], ["sawtooth", 1100, [[0.25, 0.17], [0.001, 0.65]], 0.66]);
    const newest = (await h.rows(page, "historyBody"))[0];
    assert.deepEqual(newest.slice(4), ["爆量 ↓跌", "88", "6.5", "", "", "", "", "-"]);
    assert.equal(await page.getAttribute("#historyBody tr:first-child .level-badge", "class"), "level-badge level-l3 dir-down");
    assert.deepEqual((await h.rows(page, "latestAlerts")).map((r) => r[0]), ["同名", "平安银行"], "rows are replaced where they stand");

    await page.click('.sub-tab[data-subtab="history"]');
    await page.click("#clearHistoryBtn");
    assert.deepEqual(await h.rows(page, "historyBody"), [["暂无预警历史"]]);
    assert.equal(await h.text(page, "#status"), "已清空预警历史");
    assert.deepEqual((await h.savedState(page)).alertHistory, []);
    assert.equal((await h.rows(page, "latestAlerts")).length, 2, "the recent table stays");
  } finally {
    await s.close();
  }
});

test("notification permission: undecided asks and plays the tone, refused stays silent; the history row is written in both", async () => {
  const cases = [
    { permission: "default", notifications: 0, tones: 1, requests: 1 },
    { permission: "denied", notifications: 0, tones: 0, requests: 0 },
  ];
  for (const c of cases) {
    const s = await h.openPage(env.browser, env.server.url, {
      notificationPermission: c.permission,
      storage: { [STATE_KEY]: stateWith([{ code: "000001", name: "平安银行" }]) },
      handlers: { detect_track: (a) => track(a, signal({ triggered: true, score: 60, level: "X9", level_label: "" })) },
    });
    try {
      await s.page.click("#scanNowBtn");
      await h.waitFor(s.page, () => document.getElementById("scanStatus").classList.contains("done"));
      const seen = await s.page.evaluate(() => [window.__notifications.length, window.__tones.map((t) => t.frequency), window.__permissionRequests]);
      assert.deepEqual(seen, [c.notifications, c.tones ? [660] : [], c.requests], c.permission);
      assert.equal((await h.rows(s.page, "historyBody")).length, 1, c.permission);
    } finally {
      await s.close();
    }
  }
});

test("notifications are asked for at the first alert, once, never over a dialog; the button in 预警提醒 asks again", async () => {
  let score = 60;
  const cases = [
    // A browser: its own question while undecided.
    { permission: "default", asked: (s) => s.page.evaluate(() => window.__permissionRequests), answer: "桌面通知：尚未决定" },
    // The desktop window, where the page sees "granted" while the user has not answered: its question.
    { permission: "granted", asked: (s) => s.calls.filter((c) => c.command === "ask_notifications").length, answer: "桌面通知：已拒绝" },
  ];
  for (const c of cases) {
    score = 60;
    const s = await h.openPage(env.browser, env.server.url, {
      notificationPermission: c.permission,
      storage: { [STATE_KEY]: stateWith([{ code: "000001", name: "平安银行" }]) },
      handlers: {
        // Each scan a level higher, so that each is announced (within one episode only a rise is).
        detect_track: (a) => {
          score += 1;
          const level = ["L1", "L2", "L3"][Math.min(score - 61, 2)];
          return track(a, signal({ triggered: true, score, level, level_label: level }));
        },
        ask_notifications: () => "denied",
      },
    });
    const scan = async () => {
      await s.page.evaluate(() => { document.getElementById("scanStatus").className = "scan-status"; });
      await s.page.evaluate(() => document.getElementById("scanNowBtn").click());
      await h.waitFor(s.page, () => document.getElementById("scanStatus").classList.contains("done"));
      await h.settled(s);
    };
    try {
      const { page } = s;
      await page.click('.tab[data-tab="setup"]');
      await page.click("#monitorBody tr[data-code='000001'] td.cell-name");  // the detail panel, a dialog
      await h.waitFor(page, () => !document.getElementById("detailPanel").hidden);
      await scan();
      assert.equal(await c.asked(s), 0, `${c.permission}: not over the open panel`);
      assert.equal((await h.rows(page, "historyBody")).length, 1, "the alert itself is not held back");
      await page.keyboard.press("Escape");
      await scan();
      assert.equal(await c.asked(s), 1, `${c.permission}: at the next alert`);
      await scan();
      assert.equal(await c.asked(s), 1, `${c.permission}: once`);

      await page.click('.sub-tab[data-subtab="alerts"]');
      await page.click("#notifyPermissionBtn");
      await h.waitFor(page, (want) => document.getElementById("notifyPermissionState").textContent === want, c.answer);
      assert.equal(await c.asked(s), 2, `${c.permission}: the button asks again`);
      if (c.permission === "granted") {
        assert.deepEqual(s.calls.filter((x) => x.command === "ask_notifications").map((x) => x.args), [{ again: false }, { again: true }]);
      }
      assert.equal(await page.isDisabled("#notifyPermissionBtn"), false);
    } finally {
      await s.close();
    }
  }
});

test("the 201st history row pushes out the oldest", async () => {
  const stored = Array.from({ length: 200 }, (_, i) => ({ detectTime: `t${i}`, name: `旧${i}`, code: String(i), alertTime: "09:40", score: 50, volRatio: 2,
    level: "L1", levelLabel: "温和放量", direction: "UP", reasons: "-" }));
  const s = await h.openPage(env.browser, env.server.url, {
    storage: { [STATE_KEY]: stateWith([{ code: "000001", name: "平安银行" }], { alertHistory: stored }) },
    handlers: { detect_track: (a) => track(a, signal({ triggered: true, score: 61, level: "L1", level_label: "温和放量" })) },
  });
  try {
    await s.page.click("#scanNowBtn");
    await h.waitFor(s.page, () => document.getElementById("scanStatus").classList.contains("done"));
    const saved = (await h.savedState(s.page)).alertHistory;
    assert.equal(saved.length, 200);
    assert.deepEqual([saved[0].name, saved[1].name, saved[199].name], ["平安银行", "旧0", "旧198"]);
    assert.equal(await s.page.locator("#historyBody tr").count(), 200);
  } finally {
    await s.close();
  }
});

// Monday 2026-01-05 and Friday 2026-01-09, Beijing time (the tests' browser zone).
const scheduleCases = [
  { name: "11:31 waits until 13:00", start: "2026-01-05T11:31:00+08:00", hint: "非交易时段，13:00 自动恢复扫描", quietMs: 88 * 60000, wakeMs: 2 * 60000 },
  { name: "09:28 waits 300 s, not 120 s", start: "2026-01-05T09:28:00+08:00", hint: "非交易时段，9:33 自动恢复扫描", quietMs: 290000, wakeMs: 20000 },
  { name: "11:30 keeps the interval", start: "2026-01-05T11:30:00+08:00", hint: "交易时段：每 60 秒", quietMs: 50000, wakeMs: 20000 },
];

test("scheduler: the wait after a cycle follows the trading timetable", async () => {
  for (const c of scheduleCases) {
    const s = await h.openPage(env.browser, env.server.url, {
      clock: c.start,
      storage: { [STATE_KEY]: stateWith([{ code: "000001", name: "平安银行" }]) },
      handlers: { detect_track: (a) => track(a, signal()) },
    });
    try {
      const { page, calls } = s;
      await page.click("#toggleMonitorBtn");
      await cycleEnded(page);
      assert.equal(await h.text(page, "#monitorHint"), c.hint, c.name);
      await page.clock.runFor(c.quietMs);
      await h.settled(s);
      assert.equal(detectCalls(calls).length, 1, `${c.name}: no scan before the wake-up`);
      await page.clock.runFor(c.wakeMs);
      await h.waitUntil(() => detectCalls(calls).length >= 2);
    } finally {
      await s.close();
    }
  }
});

// The timetable is China's and the exchange's, whatever the machine's zone: from a machine in New
// York, Friday 15:01 in China waits for Monday 09:30 there, with no Saturday wake-up.
test("scheduler: after Friday's close the next scan is Monday 09:30 China time, from a machine abroad too", async () => {
  const s = await h.openPage(env.browser, env.server.url, {
    clock: "2026-01-09T15:01:00+08:00",
    timezoneId: "America/New_York",
    storage: { [STATE_KEY]: stateWith([{ code: "000001", name: "平安银行" }]) },
    handlers: { detect_track: (a) => track(a, signal()) },
  });
  try {
    const { page, calls } = s;
    await page.click("#toggleMonitorBtn");
    await cycleEnded(page);
    assert.equal(await h.text(page, "#monitorHint"), "非交易时段，9:30 自动恢复扫描");
    const fridayToMonday = 3 * 1440 - 901 + 570;
    await page.clock.runFor((fridayToMonday - 2) * 60000);
    await h.settled(s);
    assert.equal(detectCalls(calls).length, 1, "no scan over the weekend");
    await page.clock.runFor(4 * 60000);
    await h.waitUntil(() => detectCalls(calls).length >= 2);
    // Monday 09:30 in China is Sunday 20:30 in New York.
    assert.deepEqual(await page.evaluate(() => [new Date().getDay(), new Date().getHours()]), [0, 20]);
    const statusAsked = calls.filter((c) => c.command === "market_status").map((c) => c.args.at);
    assert.ok(statusAsked.length >= 1 && statusAsked.every((at) => !Number.isNaN(Date.parse(at))), "the page asks for its own moment");
  } finally {
    await s.close();
  }
});

// A holiday from the calendar (the backend's answer): the week of the Spring Festival has no scan.
test("scheduler: a holiday waits for the next trading day's opening", async () => {
  const holiday = (args) => {
    const answer = h.fakeMarketStatus(args);
    const at = Date.parse(args.at);
    if (at >= Date.parse("2026-02-13T15:00:00+08:00") && at < Date.parse("2026-02-24T09:30:00+08:00")) {
      return { ...answer, state: at >= Date.parse("2026-02-15T00:00:00+08:00") ? "休市" : "已收盘", holiday: "",
        trading_day: false, trading_time: false, next_open: "2026-02-24T09:30:00+08:00" };
    }
    return answer;
  };
  const s = await h.openPage(env.browser, env.server.url, {
    clock: "2026-02-13T15:01:00+08:00",
    storage: { [STATE_KEY]: stateWith([{ code: "000001", name: "平安银行" }]) },
    handlers: { detect_track: (a) => track(a, signal()), market_status: holiday },
  });
  try {
    const { page, calls } = s;
    await page.click("#toggleMonitorBtn");
    await cycleEnded(page);
    assert.equal(await h.text(page, "#monitorHint"), "非交易时段，9:30 自动恢复扫描");
    assert.equal(await h.text(page, "#marketState"), "行情时间 - · 已收盘 · 下次开盘 02-24 09:30");
    await page.clock.runFor((11 * 1440 + 570 - 901 - 2) * 60000);
    await h.settled(s);
    assert.equal(detectCalls(calls).length, 1, "no scan on the holiday's weekdays");
    await page.clock.runFor(4 * 60000);
    await h.waitUntil(() => detectCalls(calls).length >= 2);
  } finally {
    await s.close();
  }
});

test("scheduler: in always mode a changed field applies from the next wait, floored at 10 s", async () => {
  const s = await h.openPage(env.browser, env.server.url, {
    clock: "2026-01-11T20:00:00+08:00",
    storage: { [STATE_KEY]: stateWith([{ code: "000001", name: "平安银行" }], { monitorMode: "always" }) },
    handlers: { detect_track: (a) => track(a, signal()) },
  });
  try {
    const { page, calls } = s;
    await page.click("#toggleMonitorBtn");
    await h.waitUntil(() => detectCalls(calls).length === 1);
    await h.waitFor(page, () => document.getElementById("monitorHint").textContent === "固定频率扫描：每 60 秒");
    await page.fill("#monitorSec", "5");
    await page.clock.runFor(61000);
    await h.waitUntil(() => detectCalls(calls).length >= 2);
    await h.waitFor(page, () => document.getElementById("monitorHint").textContent === "固定频率扫描：每 10 秒");
    await page.clock.runFor(11000);
    await h.waitUntil(() => detectCalls(calls).length >= 3);
  } finally {
    await s.close();
  }
});

test("a quote failure never logs out, whatever its text: each is shown in its row and the cycle goes on", async () => {
  // libcurl's and the services' own texts may hold "401" or "unauthorized" by chance.
  const failures = {
    "000001": "请求分时数据失败: Failed to connect to 127.0.0.1 port 4010 after 0 ms: Couldn't connect to server",
    "000002": "解析分时数据失败: transfer closed with 1401 out of 4096 bytes received",
    "000003": "获取分时数据失败: HTTP 401",
    "000004": "请求分时数据失败: proxy unauthorized",
  };
  const s = await h.openPage(env.browser, env.server.url, {
    authBase: env.auth.url,
    storage: { [STATE_KEY]: stateWith([...Object.keys(failures), "600519"].map((code) => ({ code, name: `股票${code}` }))) },
    handlers: {
      detect_track: (a) => {
        if (failures[a.code]) throw failures[a.code];
        return track(a, signal());
      },
    },
  });
  try {
    const { page, calls } = s;
    await page.click("#scanNowBtn");
    await h.waitFor(page, () => document.getElementById("scanStatus").classList.contains("done"));
    assert.equal(await h.text(page, "#scanStatus"), "1 只完成 | 4 只失败");
    assert.equal(detectCalls(calls).length, 5);
    const times = (await h.rows(page, "monitorBody")).map((r) => r[8]);  // after the quote's three columns
    assert.deepEqual(times.slice(0, 4), Object.values(failures).map((text) => `失败: ${text}`));
    assert.equal(await page.evaluate(() => document.getElementById("loginGate").hidden), true);
    assert.equal(await page.evaluate(() => document.querySelector("main").hidden), false);
    assert.deepEqual(await page.evaluate(() => [localStorage.getItem("auth_token"), JSON.parse(localStorage.getItem("auth_user")).nickname]),
      ["tok-1", h.DEFAULT_USER.nickname]);
    assert.equal(await h.text(page, "#nicknameText"), h.DEFAULT_USER.nickname);
    assert.equal(env.auth.count("/api/auth/qr-login"), 0);
  } finally {
    await s.close();
  }
});

test("a token the account watch finds refused: the gate shows, no scan runs behind it, scanning resumes after login", async () => {
  let qrCount = 0;
  let confirm = false;
  env.auth.routes["/api/user/profile"] = () => ({ status: 401, json: { message: "token expired" } });
  env.auth.routes["/api/auth/qr-login"] = () => h.qrAnswer(`qr-${(qrCount += 1)}`);
  env.auth.routes["/api/auth/qr-login/status"] = () => ({
    json: confirm ? { status: "confirmed", token: "tok-new", user: { nickname: "回来了", status: "active" } } : { status: "waiting" },
  });
  const s = await h.openPage(env.browser, env.server.url, {
    clock: "2026-01-05T10:00:00+08:00",
    pauseClock: true,
    authBase: env.auth.url,
    storage: { [STATE_KEY]: stateWith([{ code: "000001", name: "平安银行" }], { monitorMode: "always", monitorSec: "70" }) },
    handlers: { detect_track: (a) => track(a, signal()) },
  });
  try {
    const { page, calls } = s;
    await page.click("#toggleMonitorBtn");
    await page.clock.runFor(100);
    await h.waitUntil(() => detectCalls(calls).length === 1);
    await cycleEnded(page);
    // From the page's start on the paused clock: cycles at 0, 70, ... 280 s, the account watch at 300 s.
    for (let n = 2; n <= 5; n += 1) {
      await page.clock.runFor(70000);
      await h.waitUntil(() => detectCalls(calls).length === n);
      await cycleEnded(page);
    }
    await page.clock.runFor(20000);
    await h.waitFor(page, () => !document.getElementById("loginGate").hidden);
    assert.equal(await h.text(page, "#toggleMonitorBtn"), "停止监控", "monitoring stays on");
    await page.clock.runFor(200);
    await h.waitUntil(() => env.auth.count("/api/auth/qr-login") === 1);

    await page.clock.runFor(150000);
    await h.settled(s);
    assert.equal(detectCalls(calls).length, 5, "the cycles at 350 and 420 s, behind the gate, scan nothing");

    confirm = true;
    await page.clock.runFor(3000);
    await h.waitFor(page, () => document.getElementById("loginStatusGate").textContent === "登录成功！");
    await page.clock.runFor(1000);
    await h.waitFor(page, () => !document.querySelector("main").hidden);
    await page.clock.runFor(70000);
    await h.waitUntil(() => detectCalls(calls).length >= 6);
  } finally {
    await s.close();
  }
});
