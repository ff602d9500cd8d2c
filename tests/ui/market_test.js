// Browser tests of the market context and the alert controls: prices and day changes in the
// tables, the market-state line, the feed-health banner, and the alert settings (lowest level,
// quiet time, quiet hours, mute, sound without notifications).
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness");

const env = h.useBrowser();

const { STATE_KEY } = h;

function stateWith(watchlist, alerts) {
  const settings = { preset: "balanced", monitorSec: "60", monitorMode: "smart", compareInterval: "30" };
  if (alerts) settings.alerts = alerts;
  return JSON.stringify({ settings, watchlist, alertHistory: [], monitoringOn: false });
}

const WATCH = [{ code: "000001", name: "平安银行" }, { code: "600519", name: "贵州茅台" }, { code: "300750", name: "宁德时代" }];

function quote(code, name, price, changePct, amount, limitState = "") {
  return {
    code, name, price, prev_close: 10, change: 0, change_pct: changePct, open: price, high: price, low: price,
    volume: 1000, amount, turnover_rate: 1, vol_ratio: 1.2, speed: 0, limit_up: null, limit_down: null,
    limit_state: limitState, date: "2026-01-05", time: code === "600519" ? "10:31:05" : "10:31:02",
  };
}

const QUOTES = [
  quote("000001", "平安银行", 11.06, 10.05, 1.3e9, "涨停"),
  quote("600519", "贵州茅台", 1625.1, -1.42, 56789000),
];

function signal(overrides = {}) {
  return {
    triggered: false, date: "10:32", score: 40, vol_ratio: 1.1, level: "NONE", level_label: "", direction: "UP",
    change_pct: 0.5, price_change: 0.05, drop_from_high: 0.1, reasons: [], ...overrides,
  };
}

const alarm = (level, score) => signal({ triggered: true, score, vol_ratio: 5.5, level, level_label: { L1: "温和放量", L2: "明显放量", L3: "爆量" }[level] });
const track = (args, latest) => ({ stock: { code: args.code, name: args.name }, latest });

async function scanOnce(s) {
  await s.page.evaluate(() => { document.getElementById("scanStatus").className = "scan-status"; });
  await s.page.evaluate(() => document.getElementById("scanNowBtn").click());  // from either tab
  await h.waitFor(s.page, () => document.getElementById("scanStatus").classList.contains("done"));
}

test("prices, day changes and limits colour both tables; the market line shows the quote time and state", async () => {
  const s = await h.openPage(env.browser, env.server.url, {
    clock: "2026-01-05T10:31:20+08:00",
    storage: { [STATE_KEY]: stateWith(WATCH) },
    handlers: {
      get_quotes: () => QUOTES,
      detect_track: (a) => track(a, a.code === "000001" ? alarm("L3", 88) : signal({ direction: a.code === "600519" ? "DOWN" : "UP" })),
    },
  });
  try {
    const { page, calls } = s;
    // Before any scan the line already knows the market's state.
    await h.waitFor(page, () => document.getElementById("marketState").textContent === "行情时间 - · 交易中");
    await scanOnce(s);
    const order = calls.map((c) => c.command).filter((c) => c === "get_quotes" || c === "detect_track");
    assert.deepEqual(order, ["get_quotes", "detect_track", "detect_track", "detect_track"], "one batch quote per cycle, first");
    assert.deepEqual(calls.find((c) => c.command === "get_quotes").args, { codes: ["000001", "600519", "300750"] });

    assert.equal(await h.text(page, "#marketState"), "行情时间 10:31:05 · 交易中");
    assert.equal(await page.getAttribute("#marketState", "data-trading"), "yes");

    const watch = (await h.rows(page, "monitorBody")).map((r) => r.slice(0, 4));
    assert.deepEqual(watch, [
      ["平安银行 (000001)", "11.06涨停", "+10.05%", "13.00亿"],
      ["贵州茅台 (600519)", "1625.10", "-1.42%", "5678.9万"],
      ["宁德时代 (300750)", "-", "-", "-"],
    ]);
    const classes = (tbody, row) => page.evaluate(([id, i]) => Array.from(document.getElementById(id).rows[i].cells)
      .slice(0, 3).map((td) => td.className), [tbody, row]);
    assert.deepEqual(await classes("monitorBody", 0), ["cell-name quote-rise", "cell-num quote-rise", "cell-num quote-rise"]);
    assert.deepEqual(await classes("monitorBody", 1), ["cell-name quote-fall", "cell-num quote-fall", "cell-num quote-fall"]);
    assert.deepEqual(await classes("monitorBody", 2), ["cell-name quote-flat", "cell-num quote-flat", "cell-num quote-flat"]);
    assert.equal(await page.getAttribute("#monitorBody tr:first-child .limit-tag", "class"), "limit-tag limit-up");

    const recent = await h.rows(page, "latestAlerts");
    const byName = Object.fromEntries(recent.map((r) => [r[0], r.slice(1, 5)]));
    assert.deepEqual(byName["平安银行"], ["11.06涨停", "+10.05%", "13.00亿", "爆量 ↑涨"]);
    assert.deepEqual(byName["贵州茅台"], ["1625.10", "-1.42%", "5678.9万", "Tidewell ↓跌"]);
    const row = recent.findIndex((r) => r[0] === "平安银行");
    assert.equal(await page.evaluate((i) => document.getElementById("latestAlerts").rows[i].cells[0].className, row), "cell-name quote-rise");
    assert.equal(await page.getAttribute(`#latestAlerts tr:nth-child(${row + 1}) .level-badge`, "title"),
      "30 分钟内 +0.1 %\n箭头表示近 30 分钟的价格变动方向（对比区间），当日涨跌见涨跌幅");
    assert.match(recent[row][8], /^2026-01-05 10:32$/, "the quote's date before the minute");

    // The notification carries the day's change and 现价; the history writes a 24-hour time.
    assert.equal((await page.evaluate(() => window.__notifications))[0].title, "爆量: 平安银行(000001) +10.05% 现价 11.06");
    assert.match((await h.rows(page, "historyBody"))[0][0], /^2026-01-05 10:31:2\d$/);
    assert.match((await h.rows(page, "monitorBody"))[0][8], /^10:31:2\d$/);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test("the market line outside trading time names the next opening, a holiday and an outdated calendar", async () => {
  const cases = [
    { clock: "2026-01-10T10:00:00+08:00", status: null, want: "行情时间 - · 周末 · 下次开盘 01-12 09:30" },
    { clock: "2026-02-18T10:00:00+08:00", want: "行情时间 - · 休市（春节） · 下次开盘 02-24 09:30",
      status: { state: "休市", holiday: "春节", trading_day: false, trading_time: false, next_open: "2026-02-24T09:30:00+08:00", calendar_covered: true } },
    { clock: "2028-01-04T10:00:00+08:00", want: "行情时间 - · 交易中 · 交易日历未更新",
      status: { state: "交易中", holiday: "", trading_day: true, trading_time: true, next_open: "2028-01-04T13:00:00+08:00", calendar_covered: false } },
  ];
  for (const c of cases) {
    const s = await h.openPage(env.browser, env.server.url, {
      clock: c.clock,
      handlers: c.status ? { market_status: () => c.status } : {},
    });
    try {
      await h.waitFor(s.page, (want) => document.getElementById("marketState").textContent === want, c.want);
      assert.equal(await s.page.getAttribute("#marketState", "data-trading"), c.status && c.status.state === "交易中" ? "yes" : "no");
    } finally {
      await s.close();
    }
  }
});

test("feed health: a failing cycle shows the red banner with the first error behind it; the next good cycle clears it", async () => {
  let failing = true;
  const refused = "请求腾讯分时失败: Failed to connect to 127.0.0.1 port 9 after 0 ms: Connection refused";
  const s = await h.openPage(env.browser, env.server.url, {
    storage: { [STATE_KEY]: stateWith(WATCH.slice(0, 2)) },
    handlers: {
      get_quotes: () => { if (failing) throw "请求批量行情失败: Operation timed out after 10001 milliseconds"; return QUOTES; },
      detect_track: (a) => { if (failing) throw refused; return track(a, signal()); },
    },
  });
  try {
    const { page } = s;
    const header = () => page.evaluate(() => [document.getElementById("engineStatus").dataset.state, document.getElementById("engineStatusText").textContent]);
    assert.equal(await page.isVisible("#feedBanner"), false);
    assert.deepEqual(await header(), ["ok", "实时引擎运行中"]);
    await scanOnce(s);
    assert.equal(await page.isVisible("#feedBanner"), true);
    // First what failed and what to do (the monitor is off: the user scans again), then the
    // cycle's time and count, the raw text behind 详情, folded.
    assert.equal(await h.text(page, "#feedBanner .failure-line"), "无法连接行情服务：请检查网络或代理，可点「立即执行扫描」重试");
    assert.match(await h.text(page, "#feedBanner .failure-sub"), /^行情连接失败 \d{2}:\d{2}:\d{2} · 2 只失败$/);
    assert.equal(await h.text(page, "#feedBanner .failure-detail summary"), "详情");
    assert.equal(await h.text(page, "#feedBanner .failure-raw"), refused);
    assert.equal(await page.isVisible("#feedBanner .failure-raw"), false);
    await page.click("#feedBanner .failure-detail summary");
    assert.equal(await page.isVisible("#feedBanner .failure-raw"), true);
    assert.equal(await page.getAttribute("#feedBanner", "title"), `无法连接行情服务：${refused}`);
    assert.equal(await page.getAttribute("#scanStatus", "class"), "scan-status done failed");
    assert.deepEqual(await header(), ["down", "行情中断"], "a failure is never shown as the engine running");

    failing = false;
    await scanOnce(s);
    assert.equal(await page.isVisible("#feedBanner"), false);
    assert.equal(await page.getAttribute("#scanStatus", "class"), "scan-status done");
    assert.deepEqual(await header(), ["ok", "实时引擎运行中"]);
    assert.equal((await h.rows(page, "monitorBody"))[0][2], "+10.05%");
  } finally {
    await s.close();
  }
});

test("feed health: a failing batch quote alone raises the banner and keeps the last prices", async () => {
  let quotesDown = false;
  const s = await h.openPage(env.browser, env.server.url, {
    storage: { [STATE_KEY]: stateWith(WATCH.slice(0, 1)) },
    handlers: {
      get_quotes: () => { if (quotesDown) throw "解析批量行情JSON失败: INCORRECT_TYPE"; return QUOTES; },
      detect_track: (a) => track(a, signal()),
    },
  });
  try {
    const { page } = s;
    await scanOnce(s);
    assert.equal(await page.isVisible("#feedBanner"), false);
    quotesDown = true;
    await scanOnce(s);
    assert.equal(await h.text(page, "#feedBanner .failure-line"), "行情服务返回的不是有效数据：服务暂时异常，可点「立即执行扫描」重试");
    assert.match(await h.text(page, "#feedBanner .failure-sub"), /^行情连接失败 \d{2}:\d{2}:\d{2} · 报价获取失败$/);
    assert.equal(await page.getAttribute("#feedBanner", "title"), "行情服务返回的不是有效数据：解析批量行情JSON失败: INCORRECT_TYPE");
    assert.equal((await h.rows(page, "monitorBody"))[0][1], "11.06涨停");
    assert.ok((await h.text(page, "#marketState")).startsWith("行情时间 10:31:05 · "), "the last quote's own time");
  } finally {
    await s.close();
  }
});

test("alert controls: lowest level and quiet time silence alerts, which still reach the history", async () => {
  let answers = { "000001": alarm("L1", 30), "600519": alarm("L2", 60) };
  const s = await h.openPage(env.browser, env.server.url, {
    // The quiet time alone: every new signal is an alert of its own (the episode rule off).
    storage: { [STATE_KEY]: stateWith(WATCH.slice(0, 2), { minLevel: "L2", quietMinutes: 10, episodeOnce: false }) },
    handlers: { detect_track: (a) => track(a, answers[a.code]) },
  });
  try {
    const { page } = s;
    await scanOnce(s);
    const titles = () => page.evaluate(() => window.__notifications.map((n) => n.title));
    assert.deepEqual(await titles(), ["明显放量: 贵州茅台(600519)"], "the L1 alert stays below the lowest level");
    assert.equal(await page.evaluate(() => window.__tones.length), 1);
    assert.equal((await h.rows(page, "historyBody")).length, 2, "both alerts are in the history");

    // A new signal of the same stock inside its quiet time: recorded, not announced.
    answers = { "000001": alarm("L1", 30), "600519": alarm("L3", 90) };
    await scanOnce(s);
    assert.deepEqual(await titles(), ["明显放量: 贵州茅台(600519)"]);
    assert.equal((await h.rows(page, "historyBody")).length, 3);

    await page.click('.tab[data-tab="setup"]');
    await page.click('.sub-tab[data-subtab="alerts"]');
    assert.equal(await page.inputValue("#alertMinLevel"), "L2");
    assert.equal(await page.inputValue("#alertQuietMinutes"), "10");
    await page.fill("#alertQuietMinutes", "0");
    await page.press("#alertQuietMinutes", "Tab");
    assert.equal((await h.savedState(page)).settings.alerts.quietMinutes, 0);
    answers = { "000001": alarm("L1", 30), "600519": alarm("L3", 95) };
    await scanOnce(s);
    assert.deepEqual(await titles(), ["明显放量: 贵州茅台(600519)", "爆量: 贵州茅台(600519)"], "quiet time 0 announces every new signal");
  } finally {
    await s.close();
  }
});

test("alert controls: mute, sound without notifications, tones per level and quiet hours", async () => {
  let score = 60;
  const s = await h.openPage(env.browser, env.server.url, {
    clock: "2026-01-05T10:00:00+08:00",
    notificationPermission: "denied",
    // Every new score is an alert of its own here: the one-alert-per-episode rule is off.
    storage: { [STATE_KEY]: stateWith(WATCH.slice(0, 1), { episodeOnce: false }) },
    handlers: { detect_track: (a) => track(a, alarm("L2", score)) },
  });
  const next = async () => { score += 1; await scanOnce(s); };
  try {
    const { page } = s;
    const counts = () => page.evaluate(() => [window.__notifications.length, window.__tones.length]);
    await next();
    assert.deepEqual(await counts(), [0, 0], "refused permission with the defaults: silent, as before");

    await page.click('.tab[data-tab="setup"]');
    await page.click('.sub-tab[data-subtab="alerts"]');
    await page.uncheck("#alertNotify");
    await page.selectOption("#toneL2", "urgent");
    await next();
    assert.deepEqual(await counts(), [0, 1], "sound without notifications");
    assert.equal(await page.evaluate(() => window.__tones[0].frequency), 1100, "the tone chosen for L2");

    await page.click('.tab[data-tab="monitor"]');
    await page.click("#muteBtn");
    assert.equal(await h.text(page, "#muteBtn"), "🔕 已静音");
    await next();
    assert.deepEqual(await counts(), [0, 1], "muted");
    await page.click('.tab[data-tab="setup"]');
    assert.equal(await page.isChecked("#alertSound"), false, "the mute button and the check box are one setting");

    await page.check("#alertSound");
    await page.fill("#quietStart", "09:30");
    await page.fill("#quietEnd", "11:30");
    await page.press("#quietEnd", "Tab");
    await next();
    assert.deepEqual(await counts(), [0, 1], "inside the quiet hours");
    const saved = (await h.savedState(page)).settings.alerts;
    assert.deepEqual(saved, { notify: false, sound: true, tones: { L1: "soft", L2: "urgent", L3: "urgent" }, minLevel: "L1",
      quietMinutes: 0, quietStart: "09:30", quietEnd: "11:30", episodeOnce: false, repeatMinutes: 30, volumeWindow: "fresh",
      limits: { sealUp: { on: true, level: "L1" }, breakUp: { on: true, level: "L2" }, resealUp: { on: true, level: "L2" },
        sealDown: { on: true, level: "L1" }, openDown: { on: true, level: "L2" } } });

    await page.reload();
    assert.equal(await h.text(page, "#muteBtn"), "🔔 提示音");
    assert.equal(await page.inputValue("#toneL2"), "urgent");
    assert.equal(await page.isChecked("#alertNotify"), false);
    assert.equal((await h.rows(page, "historyBody")).length, 4, "every alert was recorded");
  } finally {
    await s.close();
  }
});

test("Enter in the search box searches; the preset cards say they set the automatic pick", async () => {
  const s = await h.openPage(env.browser, env.server.url, {
    handlers: { search_stocks: () => [{ code: "000001", name: "平安银行", price: 0, pct: 0, amount: 0, vol_ratio: 0 }] },
  });
  try {
    const { page, calls } = s;
    await page.click('.tab[data-tab="setup"]');
    await page.fill("#keyword", "平安");
    await page.press("#keyword", "Enter");
    await h.waitFor(page, () => document.getElementById("status").textContent === "搜索完成，点击条目可加入监控");
    assert.deepEqual(calls.filter((c) => c.command === "search_stocks").map((c) => c.args), [{ keyword: "平安", limit: 20 }]);
    assert.deepEqual(await page.$$eval(".preset-btn .preset-use", (els) => els.map((e) => e.textContent)),
      ["用于自动选股", "用于自动选股", "用于自动选股"]);
  } finally {
    await s.close();
  }
});
