// Browser tests of the stock detail panel: opened from the three tables, its two charts (alert
// marks at their minutes on the collapsed session axis, hit and miss marks on the K-line), the
// backtest table, the quote line, closing and reopening, failures, and the refresh after each scan
// cycle.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness");
const f = require("./detail_fixtures");

const env = h.useBrowser();

const { STATE_KEY } = h;
const DAY = "2026-01-05";
const STOCKS = [{ code: "600519", name: "贵州茅台" }, { code: "000001", name: "<b>平安</b>银行" }];
const LEVEL_RGB = { L2: [249, 115, 22], L3: [239, 68, 68] };
const HIT_RGB = [56, 189, 248];
const MISS_RGB = [148, 163, 184];

function historyRow(code, name, alertTime, level) {
  return { detectTime: `${DAY} ${alertTime}:05`, name, code, alertTime, score: 60, volRatio: 2, level, levelLabel: level, direction: "UP", reasons: "-" };
}

function storage(alertHistory = []) {
  return {
    [STATE_KEY]: JSON.stringify({
      settings: { preset: "balanced", monitorSec: "60", monitorMode: "smart", compareInterval: "30" },
      watchlist: STOCKS,
      alertHistory,
      monitoringOn: false,
    }),
  };
}

function track(args) {
  return { stock: { code: args.code, name: args.name || args.code }, latest: { triggered: false, date: "10:32", score: 40, vol_ratio: 1.1, level: "NONE", level_label: "", direction: "UP", reasons: [] } };
}

function handlers(extra = {}) {
  return {
    get_minute_chart: (a) => f.minuteAnswer({ code: a.code, date: DAY }),
    get_daily_chart: () => f.dailyAnswer(),
    detect_track: track,
    ...extra,
  };
}

const panelShown = (page) => page.evaluate(() => !document.getElementById("detailPanel").hidden);

/** Waits until both charts have drawn (their canvases exist and the statuses say so). */
async function chartsDrawn(page) {
  await h.waitFor(page, () => ["detailMinuteStatus", "detailDailyStatus"].every((id) => document.getElementById(id).textContent.startsWith("更新于"))
    && document.querySelectorAll("#detailMinuteChart canvas, #detailDailyChart canvas").length === 2);
  // uPlot commits in a microtask; one frame later the canvas holds the picture.
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

const MINUTE_SCALE = { min: 0, max: 240 };
// The K-line opens on the newest 120 of the fixture's 200 bars, padded by 0.6 of a bar each side.
const DAILY_SCALE = { min: 79.4, max: 199.6 };

/**
 * The colours found in the chart's canvas on the column of x-value `x` (a slot or bar index) of
 * an x scale from scale.min to scale.max, one device pixel either side: [r, g, b] of opaque pixels.
 */
function columnColours(page, chartId, x, scale = MINUTE_SCALE) {
  return page.evaluate(({ chartId, x, scale }) => {
    const spread = 1;
    const root = document.getElementById(chartId);
    const canvas = root.querySelector("canvas");
    const over = root.querySelector(".u-over");
    const ratio = canvas.width / canvas.clientWidth;
    const u = { left: over.offsetLeft, width: over.offsetWidth, top: over.offsetTop, height: over.offsetHeight };
    const px = Math.round((u.left + ((x - scale.min) / (scale.max - scale.min)) * u.width) * ratio);
    const data = canvas.getContext("2d").getImageData(px - spread, Math.round(u.top * ratio), spread * 2 + 1, Math.round(u.height * ratio)).data;
    const out = [];
    for (let i = 0; i < data.length; i += 4) if (data[i + 3] === 255) out.push([data[i], data[i + 1], data[i + 2]]);
    return out;
  }, { chartId, x, scale });
}

const near = (rgb, want) => rgb.every((v, i) => Math.abs(v - want[i]) <= 6);
const hasColour = (colours, want) => colours.some((c) => near(c, want));

test("the panel opens from the watchlist, the recent alerts and the history, and closes by ×, Escape and beside the card", async () => {
  const s = await h.openPage(env.browser, env.server.url, { storage: storage([historyRow("000001", STOCKS[1].name, "10:40", "L2")]), handlers: handlers() });
  try {
    const { page, calls } = s;
    await page.click("#scanNowBtn");
    await h.waitFor(page, () => document.querySelectorAll("#latestAlerts tr[data-code]").length === 2);

    const opened = async (title) => {
      await h.waitFor(page, (t) => !document.getElementById("detailPanel").hidden && document.getElementById("detailTitle").textContent === t, title);
      await chartsDrawn(page);
    };
    // From the recent alerts (the monitor tab is shown at load), by a click on a price column, closed by ×.
    await page.click("#latestAlerts tr[data-code='600519'] td:nth-child(2)");
    await opened("贵州茅台 (600519)");
    assert.deepEqual(calls.filter((c) => c.command.endsWith("_chart")).map((c) => [c.command, c.args]),
      [["get_minute_chart", { code: "600519" }], ["get_daily_chart", { code: "600519", count: 600 }]]);
    await page.click("#closeDetailBtn");
    assert.equal(await panelShown(page), false);

    // From the history, closed by Escape; the name's markup is text.
    await page.click('.sub-tab[data-subtab="history"]');
    await page.click("#historyBody tr[data-code='000001'] td.cell-code");
    await opened("<b>平安</b>银行 (000001)");
    assert.equal(await page.evaluate(() => document.querySelector("#detailTitle b")), null);
    await page.keyboard.press("Escape");
    assert.equal(await panelShown(page), false);

    // From the watchlist, closed by a click beside the card; 移除 removes and opens nothing.
    await page.click('.tab[data-tab="setup"]');
    await page.click("#monitorBody tr[data-code='600519'] td.cell-name");
    await opened("贵州茅台 (600519)");
    await page.mouse.click(5, 5);
    assert.equal(await panelShown(page), false);
    await page.click("#monitorBody tr[data-code='000001'] .rm-btn");
    assert.equal(await panelShown(page), false);
    assert.equal((await h.rows(page, "monitorBody")).length, 1);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test("分时: the alerts of the day at their minutes on the collapsed axis; K-line: hit and miss marks, the stored alert days and the backtest table", async () => {
  const dates = f.dailyAnswer().bars.map((b) => b.date);
  const alertDays = { code: "600519", days: [{ date: dates[150], l1: 0, l2: 0, l3: 1 }, { date: dates[165], l1: 1, l2: 2, l3: 0 }] };
  const history = [
    historyRow("600519", "贵州茅台", "10:31", "L2"),
    historyRow("600519", "贵州茅台", "13:45", "L3"),  // slot 165: right after 11:30 comes 13:00
    { ...historyRow("600519", "贵州茅台", "14:30", "L3"), detectTime: "2026-01-04 14:30:05" },  // another day
  ];
  const s = await h.openPage(env.browser, env.server.url, {
    storage: storage(history), handlers: handlers({ history_stock_days: () => alertDays }),
  });
  try {
    const { page } = s;
    await page.click('.tab[data-tab="setup"]');
    await page.click("#monitorBody tr[data-code='600519'] td.cell-name");
    await chartsDrawn(page);
    assert.deepEqual(s.calls.filter((c) => c.command === "history_stock_days").map((c) => c.args), [{ code: "600519", days: 180 }]);

    assert.ok(hasColour(await columnColours(page, "detailMinuteChart", 61), LEVEL_RGB.L2), "L2 at 10:31");
    assert.ok(hasColour(await columnColours(page, "detailMinuteChart", 165), LEVEL_RGB.L3), "L3 at 13:45, slot 165");
    // On a clock axis without the lunch collapse 13:45 would sit at 255 of 330 minutes.
    assert.ok(!hasColour(await columnColours(page, "detailMinuteChart", (255 / 330) * 240), LEVEL_RGB.L3), "no L3 where 13:45 would be uncollapsed");
    assert.ok(!hasColour(await columnColours(page, "detailMinuteChart", 180), LEVEL_RGB.L3), "the other day's 14:30 alert is not marked");
    // The last minute, 15:00, has its volume bar at the right edge of the axis.
    const edge = await columnColours(page, "detailMinuteChart", 240);
    assert.ok(hasColour(edge, [244, 63, 94]) || hasColour(edge, [16, 185, 129]), "a volume bar at 15:00");

    const hit = await columnColours(page, "detailDailyChart", 150, DAILY_SCALE);
    const miss = await columnColours(page, "detailDailyChart", 170, DAILY_SCALE);
    assert.ok(hasColour(hit, HIT_RGB) && !hasColour(hit, MISS_RGB), "bar 150: a filled hit mark");
    assert.ok(hasColour(miss, MISS_RGB) && !hasColour(miss, HIT_RGB), "bar 170: a hollow miss mark");
    assert.ok(!hasColour(await columnColours(page, "detailDailyChart", 160, DAILY_SCALE), HIT_RGB), "no mark on a bar without a signal");
    assert.ok(hasColour(hit, LEVEL_RGB.L3), "bar 150: the day of an L3 alert");
    const l2Day = await columnColours(page, "detailDailyChart", 165, DAILY_SCALE);
    assert.ok(hasColour(l2Day, LEVEL_RGB.L2) && !hasColour(l2Day, LEVEL_RGB.L3), "bar 165: its highest level, L2");
    assert.ok(![LEVEL_RGB.L2, LEVEL_RGB.L3].some((c) => hasColour(miss, c)), "bar 170: no alert that day");
    assert.equal(await h.text(page, "#detailDailyStatus").then((t) => t.includes("本股预警")), false);

    assert.deepEqual(await h.rows(page, "detailBacktestBody"), [["1/2", "50.00%", "+0.85%", "-1.20%", "-"]]);
    assert.deepEqual(await page.evaluate(() => Array.from(document.querySelectorAll("#detailBacktestBody td"), (td) => td.className)),
      ["cell-num", "cell-num", "cell-num quote-rise", "cell-num quote-fall", "cell-num quote-flat"]);
    const quote = await page.evaluate(() => document.getElementById("detailQuote").textContent);
    assert.match(quote, /^现价 \d+\.\d\d涨跌幅 [+-]\d+\.\d\d%成交额 [\d.]+[万亿]?量比 -2026-01-05 15:00$/);
    assert.equal(await h.text(page, "#detailDate"), DAY);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test("the K-line marks the signals of the newest 60 bars; 全部信号 marks the older ones too", async () => {
  const signals = [{ index: 120, hit: true, level: "L2" }, { index: 170, hit: true, level: "L1" }];
  const s = await h.openPage(env.browser, env.server.url, { storage: storage(), handlers: handlers({ get_daily_chart: () => f.dailyAnswer({ signals }) }) });
  try {
    const { page } = s;
    await page.click('.tab[data-tab="setup"]');
    await page.click("#monitorBody tr[data-code='600519'] td.cell-name");
    await chartsDrawn(page);
    const marked = async (bar) => hasColour(await columnColours(page, "detailDailyChart", bar, DAILY_SCALE), HIT_RGB);
    assert.deepEqual([await marked(120), await marked(170)], [false, true], "bar 120 is 80 bars back: not marked");
    assert.equal(await page.isChecked("#detailAllSignals"), false);
    await page.check("#detailAllSignals");
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.deepEqual([await marked(120), await marked(170)], [true, true], "every signal, on the same bars");
    await page.uncheck("#detailAllSignals");
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.equal(await marked(120), false);
    assert.match(await h.text(page, "#detailDailyReadout"), /\S/, "the read-out is still there");
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test("the quote line: the market's quote of the stock with its own time, red up / green down, new each cycle; else the 分时's", async () => {
  const quote = { code: "600519", name: "贵州茅台", price: 11, change_pct: 10, amount: 5.27e9, vol_ratio: 1.853, limit_state: "涨停", date: DAY, time: "10:31:05" };
  let quotes = [quote];
  let failMinute = false;
  let minutes = 61;  // the 分时 up to 10:30
  const s = await h.openPage(env.browser, env.server.url, {
    storage: storage(),
    handlers: handlers({
      get_quotes: () => { if (quotes === null) throw "请求批量行情失败: Operation timed out"; return quotes; },
      get_minute_chart: (a) => {
        if (failMinute) throw "请求腾讯分时失败: Couldn't connect to server";
        return f.minuteAnswer({ code: a.code, date: DAY, n: minutes });
      },
    }),
  });
  const line = () => page.evaluate(() => Array.from(document.getElementById("detailQuote").children, (n) => [n.textContent, n.className]));
  const { page } = s;
  try {
    await page.click("#scanNowBtn");
    await h.waitFor(page, () => document.querySelectorAll("#latestAlerts tr[data-code]").length === 2);
    await page.click("#latestAlerts tr[data-code='600519'] td.cell-name");
    // The quote is known before the charts come.
    assert.deepEqual((await line())[0], ["现价 11.00涨停", "quote-rise"]);
    await chartsDrawn(page);
    assert.deepEqual(await line(), [["现价 11.00涨停", "quote-rise"], ["涨跌幅 +10.00%", "quote-rise"], ["成交额 52.70亿", ""],
      ["量比 1.85", ""], ["2026-01-05 10:31:05", "readout-time"]]);
    assert.equal(await page.evaluate(() => document.querySelector("#detailQuote .limit-tag.limit-up").textContent), "涨停");

    // A stock without a quote shows the 分时's last minute, 量比 unknown.
    await page.keyboard.press("Escape");
    await page.click("#latestAlerts tr[data-code='000001'] td.cell-name");
    await chartsDrawn(page);
    const fallback = await line();
    assert.equal(fallback[3][0], "量比 -");
    assert.equal(fallback[4][0], "2026-01-05 10:30");

    // The next cycle's quote replaces the line even when the 分时's refresh fails.
    await page.keyboard.press("Escape");
    await page.click("#latestAlerts tr[data-code='600519'] td.cell-name");
    await chartsDrawn(page);
    quotes = [{ ...quote, price: 9.88, change_pct: -1.2, amount: 56789000, vol_ratio: 0.9, limit_state: "", time: "10:32:05" }];
    failMinute = true;
    await page.evaluate(() => document.getElementById("scanNowBtn").click());
    await h.waitFor(page, () => document.getElementById("detailMinuteStatus").textContent.startsWith("刷新失败"));
    assert.deepEqual(await line(), [["现价 9.88", "quote-fall"], ["涨跌幅 -1.20%", "quote-fall"], ["成交额 5678.9万", ""],
      ["量比 0.90", ""], ["2026-01-05 10:32:05", "readout-time"]]);

    // The batch quote fails while the 分时 comes on to 10:40: the newer of the two is shown.
    quotes = null;
    failMinute = false;
    minutes = 71;
    await page.evaluate(() => document.getElementById("scanNowBtn").click());
    await h.waitFor(page, () => document.getElementById("detailQuote").textContent.endsWith("2026-01-05 10:40"));
    assert.equal((await line())[3][0], "量比 -", "the 分时's own figures");
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test("reopening for another stock drops the first one's late answer", async () => {
  const held = h.deferred();
  const s = await h.openPage(env.browser, env.server.url, {
    storage: storage(),
    handlers: handlers({
      get_minute_chart: (a) => (a.code === "600519" ? held.promise.then(() => f.minuteAnswer({ prevClose: 1700, date: DAY }))
        : f.minuteAnswer({ code: a.code, prevClose: 10, date: DAY })),
    }),
  });
  try {
    const { page } = s;
    await page.click('.tab[data-tab="setup"]');
    await page.click("#monitorBody tr[data-code='600519'] td.cell-name");
    await page.keyboard.press("Escape");
    await page.click("#monitorBody tr[data-code='000001'] td.cell-name");
    await chartsDrawn(page);
    held.resolve();
    await h.settled(s);
    assert.equal(await h.text(page, "#detailTitle"), "<b>平安</b>银行 (000001)");
    assert.match(await h.text(page, "#detailQuote"), /^现价 (9|10|11)\.\d\d/, "the 10-yuan stock's price, not the 1700-yuan one's");
  } finally {
    await s.close();
  }
});

test("a failed fetch shows its error in the panel; the other chart still draws", async () => {
  let failDaily = false;
  const s = await h.openPage(env.browser, env.server.url, {
    storage: storage(),
    handlers: handlers({
      get_minute_chart: () => { throw "请求腾讯分时失败: Couldn't connect to server"; },
      get_daily_chart: () => { if (failDaily) throw "未获取到股票日K数据: 600519"; return f.dailyAnswer(); },
      history_stock_days: () => { throw "读取预警历史失败: database is locked"; },
    }),
  });
  try {
    const { page } = s;
    await page.click('.tab[data-tab="setup"]');
    await page.click("#monitorBody tr[data-code='600519'] td.cell-name");
    await h.waitFor(page, () => !document.getElementById("detailMinuteError").hidden && document.querySelector("#detailDailyChart canvas"));
    // A network failure in Chinese with the next step; the raw text behind 详情.
    assert.equal(await h.text(page, "#detailMinuteError .failure-line"), "分时加载失败 · 无法连接行情服务：请检查网络或代理，下次扫描后自动重试");
    assert.equal(await h.text(page, "#detailMinuteError .failure-raw"), "请求腾讯分时失败: Couldn't connect to server");
    assert.equal(await page.evaluate(() => document.getElementById("detailMinuteError").classList.contains("failed")), true);
    assert.equal(await page.evaluate(() => document.getElementById("detailMinuteChart").hidden), true);
    // The K-line draws without the stored alert days, and says so.
    await h.waitFor(page, () => document.getElementById("detailDailyStatus").textContent.startsWith("更新于"));
    assert.match(await h.text(page, "#detailDailyStatus"), /^更新于 \d\d:\d\d:\d\d · 本股预警读取失败: 读取预警历史失败: database is locked$/);

    failDaily = true;
    await page.keyboard.press("Escape");
    await page.click("#monitorBody tr[data-code='600519'] td.cell-name");
    await h.waitFor(page, () => !document.getElementById("detailDailyError").hidden);
    assert.equal(await h.text(page, "#detailDailyError"), "日K加载失败: 未获取到股票日K数据: 600519");
    assert.equal(await page.evaluate(() => document.getElementById("detailDailyChart").hidden), true, "the last stock's chart is not shown");
  } finally {
    await s.close();
  }
});

test("while open the 分时 is fetched again after each scan cycle; a failed refresh keeps the chart and says so", async () => {
  let minutes = 100;
  let fail = false;
  const s = await h.openPage(env.browser, env.server.url, {
    storage: storage(),
    handlers: handlers({
      get_minute_chart: (a) => {
        if (fail) throw "解析腾讯分时失败: expected value";
        return f.minuteAnswer({ code: a.code, n: minutes, date: DAY });
      },
    }),
  });
  try {
    const { page, calls } = s;
    const minuteCalls = () => calls.filter((c) => c.command === "get_minute_chart").length;
    // The panel covers the toolbar: the cycle is started as its timer would start it.
    const scan = () => page.evaluate(() => document.getElementById("scanNowBtn").click());
    await page.click('.tab[data-tab="setup"]');
    await page.click("#monitorBody tr[data-code='600519'] td.cell-name");
    await chartsDrawn(page);
    assert.match(await h.text(page, "#detailQuote"), /2026-01-05 11:09$/);  // 100 minutes from 09:30

    minutes = 241;
    await scan();
    await h.waitUntil(() => minuteCalls() === 2);
    await h.waitFor(page, () => document.getElementById("detailQuote").textContent.endsWith("2026-01-05 15:00"));
    assert.equal(calls.filter((c) => c.command === "get_daily_chart").length, 1, "the K-line is not fetched again");

    fail = true;
    await scan();
    await h.waitFor(page, () => document.getElementById("detailMinuteStatus").textContent.startsWith("刷新失败"));
    assert.match(await h.text(page, "#detailMinuteStatus .failure-line"), /^刷新失败 \d\d:\d\d:\d\d · 行情服务返回的不是有效数据：服务暂时异常，下次扫描后自动重试$/);
    assert.equal(await h.text(page, "#detailMinuteStatus .failure-raw"), "解析腾讯分时失败: expected value");
    assert.equal(await page.evaluate(() => document.getElementById("detailMinuteChart").hidden), false, "the chart stays");

    await page.keyboard.press("Escape");
    const before = minuteCalls();
    await scan();
    await h.waitFor(page, () => document.getElementById("scanStatus").classList.contains("done") && !document.getElementById("scanStatus").textContent.startsWith("检测中"));
    await h.settled(s);
    assert.equal(minuteCalls(), before, "a closed panel fetches nothing");
  } finally {
    await s.close();
  }
});
