// Accessibility of the three views a user works in (the login gate, the monitor, the set-up
// view), each filled with what it shows in use, checked by axe-core in Chromium.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness");

const AXE_SOURCE = require.resolve("axe-core/axe.min.js");
// Beyond every serious or critical finding, the structure rules this page keeps: one level-one
// heading, one main landmark, all content inside landmarks (the overlays are dialogs).
const STRUCTURE_RULES = ["page-has-heading-one", "landmark-one-main", "region"];

const env = h.useBrowser({ auth: true });

/** axe-core's findings on the page as it is shown now that fail the check, one line each. */
async function findings(page) {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.addScriptTag({ path: AXE_SOURCE });
  const violations = await page.evaluate(async () => (await window.axe.run(document, { resultTypes: ["violations"] })).violations
    .map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => `${n.target.join(" ")}: ${n.failureSummary.split("\n").slice(1).join(" ").trim()}`) })));
  return violations
    .filter((v) => v.impact === "serious" || v.impact === "critical" || STRUCTURE_RULES.includes(v.id))
    .flatMap((v) => v.nodes.map((n) => `${v.id} (${v.impact}) ${n}`));
}

async function assertClean(page, view) {
  assert.deepEqual(await findings(page), [], `findings in ${view}`);
}

function signal(level, direction, score) {
  return {
    triggered: level !== "NONE", date: "10:32", score, vol_ratio: 2.4, level, level_label: level === "NONE" ? "" : `${level} 放量`,
    direction, change_pct: 1.2, price_change: 0.2, drop_from_high: 0.1, reasons: ["量比放大", "突破均线"],
  };
}

const STOCKS = [["600519", "贵州茅台", "L1", "UP"], ["000858", "五粮液", "L2", "DOWN"], ["300750", "宁德时代", "L3", "UP"], ["000001", "平安银行", "NONE", "UP"]];

function savedStateWith(count) {
  const watchlist = Array.from({ length: count }, (_, i) => ({ code: String(600000 + i), name: `股票${i}` }));
  for (const [code, name] of STOCKS) watchlist.unshift({ code, name });
  return JSON.stringify({
    settings: { preset: "balanced", monitorSec: "60", monitorMode: "smart", compareInterval: "30" },
    watchlist,
    alertHistory: [],
    monitoringOn: false,
  });
}

function detectTrack(args) {
  const known = STOCKS.find(([code]) => code === args.code);
  if (!known) throw "获取分时数据失败: HTTP 502";
  return { stock: { code: args.code, name: args.name }, latest: signal(known[2], known[3], 70) };
}

test("the login gate: with its QR code, and with the blocked-account text", async () => {
  env.auth.routes["/api/auth/qr-login"] = () => h.qrAnswer("qr-1");
  env.auth.routes["/api/auth/qr-login/status"] = () => ({ json: { status: "waiting" } });
  const s = await h.openPage(env.browser, env.server.url, { loggedIn: false, authBase: env.auth.url });
  try {
    const { page } = s;
    await h.waitFor(page, () => document.getElementById("qrImageGate").classList.contains("loaded"));
    await assertClean(page, "the gate");
  } finally {
    await s.close();
  }
  const blocked = await h.openPage(env.browser, env.server.url, { storage: { auth_user: JSON.stringify({ status: "blocked", nickname: "x" }) } });
  try {
    await h.waitFor(blocked.page, () => document.getElementById("loginStatusGate").classList.contains("blocked"));
    await assertClean(blocked.page, "the gate of a blocked account");
  } finally {
    await blocked.close();
  }
});

// Quotes of every kind the tables colour: up at its limit, down at its limit, flat, none.
function getQuotes() {
  const quote = (code, price, pct, state) => ({ code, name: code, price, prev_close: 10, change: 0, change_pct: pct, open: 10,
    high: 11, low: 9, volume: 100, amount: 1.2e8, turnover_rate: 1, vol_ratio: 1, speed: 0, limit_up: 11, limit_down: 9,
    limit_state: state, date: "2026-01-05", time: "10:31:05" });
  return [quote("600519", 11, 10, "涨停"), quote("000858", 9, -10, "跌停"), quote("300750", 10, 0, "")];
}

test("the monitor: after a scan with alerts of every level, its recent table, the feed banner and its history", async () => {
  const s = await h.openPage(env.browser, env.server.url, {
    storage: { [h.STATE_KEY]: savedStateWith(1) },
    handlers: { detect_track: detectTrack, get_quotes: getQuotes },
  });
  try {
    const { page } = s;
    await assertClean(page, "the monitor at start");
    await page.click("#scanNowBtn");
    await h.waitFor(page, () => document.getElementById("scanStatus").classList.contains("done"));
    assert.equal(await page.locator("#latestAlerts .level-badge").count(), 4);
    assert.equal(await page.locator("#latestAlerts .limit-tag").count(), 2);
    assert.equal(await page.isVisible("#feedBanner"), true, "the failing stock raises the banner");
    await assertClean(page, "the recent alerts with prices, the market line and the banner");
    await page.click('.sub-tab[data-subtab="history"]');
    assert.equal(await page.locator("#historyBody .level-badge").count(), 3);
    await assertClean(page, "the alert history");
  } finally {
    await s.close();
  }
});

test("the history with how the alerts fared: moves up, down and not yet known, and the summary line", async () => {
  const row = (id, moves) => ({ id, detect_at: 1767580200000, detect_time: "2026-01-05 10:30:00", name: "贵州茅台", code: "600519",
    alert_time: "10:30", score: 70, vol_ratio: 5.2, level: "L3", level_label: "爆量", direction: id % 2 ? "UP" : "DOWN", reasons: "放量",
    key: `k${id}`, alert_price: 10, move_5: null, move_15: null, move_30: null, move_close: null, outcome_at: null, ...moves });
  const rows = [row(1, { move_5: 1.2, move_15: -0.8, move_30: 0, move_close: 2.5 }), row(2, { move_5: -0.3 }), row(3, {})];
  const horizon = { samples: 6, hits: 4, hit_rate: 66.7, mean_move: 0.42 };
  const s = await h.openPage(env.browser, env.server.url, {
    handlers: {
      history_query: () => ({ total: rows.length, page: 1, page_size: 50, rows }),
      alert_outcomes: () => ({ count: 6, min_samples: 5, horizons: { move_5: horizon, move_15: horizon, move_30: horizon,
        move_close: { samples: 2, hits: 1, hit_rate: null, mean_move: null } }, settled: 0 }),
    },
  });
  try {
    const { page } = s;
    await page.click('.sub-tab[data-subtab="history"]');
    await h.waitFor(page, () => document.getElementById("historyOutcomes").textContent.startsWith("预警 6 次"));
    await assertClean(page, "the history with outcomes");
  } finally {
    await s.close();
  }
});

test("the market radar: its rows with every grade and tag, then stale after a failure", async () => {
  let fail = false;
  const row = (code, name, level, extra) => ({
    code, name, price: 10.5, change_pct: 2.5, amount: 3e8, turnover_rate: 4.2, vol_ratio: 3.2, speed: 0.3, change_5m: 0.8, level,
    level_label: { L1: "温和放量", L2: "明显放量", L3: "爆量", NONE: "" }[level], move: "", limit_state: "", lists: ["vol_ratio"],
    date: "2026-01-05", time: "10:30:03", ...extra,
  });
  const rows = [row("600519", "贵州茅台", "L3", { move: "急拉", limit_state: "涨停" }), row("000858", "五粮液", "L2", { change_pct: -10, move: "急跌", limit_state: "跌停" }),
    row("300750", "宁德时代", "L1", {}), row("920066", "北辰精工", "NONE", { lists: ["amount"] })];
  const s = await h.openPage(env.browser, env.server.url, {
    clock: "2026-01-05T10:30:00+08:00",  // running: axe-core waits on timers of its own
    handlers: { scan_market_radar: () => { if (fail) throw "请求市场列表失败: timeout"; return { time: "10:30:03", rows }; } },
  });
  try {
    const { page } = s;
    await page.click('.sub-tab[data-subtab="radar"]');
    await h.waitFor(page, () => document.getElementById("radarStatus").dataset.state === "ok");
    await page.click(".radar-group-btn");  // the stocks sealed at a limit, folded until then
    assert.equal(await page.locator("#radarBody .radar-add").count(), 3);  // signals only
    await page.uncheck("#radarSignalsOnly");
    assert.equal(await page.locator("#radarBody .radar-add").count(), 4);
    await assertClean(page, "the market radar");
    fail = true;
    await page.clock.runFor(60000);
    await h.waitFor(page, () => document.getElementById("radarStatus").dataset.state === "stale");
    await assertClean(page, "the stale market radar");
  } finally {
    await s.close();
  }
});

// The replay of the set-up view: the first stock alerts at each level, the second one failed.
function replayAnswer(args) {
  return ["loose", "balanced", "strict"].map((preset, i) => {
    const alerts = ["L1", "L2", "L3"].slice(i).map((level) => ({ time: "10:42", level, level_label: level, score: 70, reasons: ["放量"] }));
    const stocks = args.codes.map((code, k) => (k === 0 ? { code, count: alerts.length, alerts }
      : k === 1 ? { code, error: "请求分时数据失败: timeout" } : { code, count: 0, alerts: [] }));
    return { preset, total: alerts.length, stocks };
  });
}

test("the set-up view: a paged watchlist after a scan, chips, status lines and the presets", async () => {
  const s = await h.openPage(env.browser, env.server.url, {
    storage: { [h.STATE_KEY]: savedStateWith(8) },
    handlers: { detect_track: detectTrack, get_quotes: getQuotes, search_stocks: () => [{ code: "600036", name: "招商银行" }],
      replay_sensitivity: replayAnswer },
  });
  try {
    const { page } = s;
    await page.click("#scanNowBtn");
    await h.waitFor(page, () => document.getElementById("scanStatus").classList.contains("done"));
    await page.click('.tab[data-tab="setup"]');
    await page.fill("#keyword", "招商");
    await page.click("#searchBtn");
    await h.waitFor(page, () => document.getElementById("status").dataset.type === "ok");
    assert.equal(await page.locator("#pagination .page-btn").count(), 4);
    await assertClean(page, "the stock pool");
    await page.fill("#keyword", "");
    await page.click("#searchBtn");
    assert.equal(await page.getAttribute("#status", "data-type"), "error");
    await assertClean(page, "the stock pool with an error");
    await page.click('.sub-tab[data-subtab="params"]');
    await page.click('.preset-btn[data-preset="strict"]');
    await page.click("#saveParamsBtn");
    await h.waitFor(page, () => document.getElementById("replayLine").textContent.startsWith("今日"));
    await assertClean(page, "the presets, the monitor's sensitivity and its replay");
    await page.fill("#customVolumeRatio", "0");
    await page.click("#applyCustomBtn");
    await assertClean(page, "a refused custom value");
    await page.click('.sub-tab[data-subtab="alerts"]');
    await page.selectOption("#alertMinLevel", "L2");
    await assertClean(page, "the alert settings");
  } finally {
    await s.close();
  }
});

test("the detail panel: both charts with their read-outs and the backtest table, and a failed chart", async () => {
  const f = require("./detail_fixtures");
  const s = await h.openPage(env.browser, env.server.url, {
    storage: { [h.STATE_KEY]: savedStateWith(0) },
    handlers: {
      get_minute_chart: (a) => { if (a.code === "000858") throw "请求腾讯分时失败: Couldn't connect to server"; return f.minuteAnswer({ code: a.code }); },
      get_daily_chart: () => f.dailyAnswer(),
    },
  });
  try {
    const { page } = s;
    await page.click('.tab[data-tab="setup"]');
    for (const code of ["600519", "000858"]) {
      await page.click(`#monitorBody tr[data-code="${code}"] td.cell-name`);
      await h.waitFor(page, () => document.getElementById("detailDailyStatus").textContent.startsWith("更新于")
        && !document.getElementById("detailMinuteStatus").textContent.startsWith("加载中"));
      await assertClean(page, `the detail panel of ${code}`);
      await page.keyboard.press("Escape");
    }
  } finally {
    await s.close();
  }
});
