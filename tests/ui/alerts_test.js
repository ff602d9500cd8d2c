// Browser tests of what an alert announces: one alert per episode of a stock for every sink (the
// notification, the tone, push_alert and history_add), the limit events of the cycle's quotes,
// the 逼近 tags, the volume window sent to detect_track and a click on a notification.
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

const WATCH = [{ code: "000001", name: "平安银行" }, { code: "600519", name: "贵州茅台" }];
const LABELS = { L1: "温和放量", L2: "明显放量", L3: "爆量" };

function latest(level, date = "10:05", score = 70) {
  return level === "NONE"
    ? { triggered: false, date, score: 20, vol_ratio: 1, level: "NONE", level_label: "", direction: "UP", reasons: [] }
    : { triggered: true, date, score, vol_ratio: 6, level, level_label: LABELS[level], direction: "UP", reasons: [`${date} 放量`] };
}

// A main-board stock that closed at 10.00: limits 11.00 and 9.00.
function quote(code, price, time = "10:05:03") {
  return {
    code, name: code, price, prev_close: 10, change: price - 10, change_pct: (price - 10) * 10, open: 10, high: price, low: price,
    volume: 1000, amount: 1e8, turnover_rate: 1, vol_ratio: 1, speed: 0, limit_up: 11, limit_down: 9,
    limit_state: price >= 11 ? "涨停" : price <= 9 ? "跌停" : "", date: "2026-01-05", time,
  };
}

/**
 * A page whose backend answers each stock from `world`: world.results[code] (a latest object) and
 * world.prices[code] (a price, or none for no quote); push_alert and history_add are recorded.
 */
async function openWorld(world, options = {}) {
  const s = await h.openPage(env.browser, env.server.url, {
    clock: options.clock || "2026-01-05T10:05:00+08:00",
    storage: options.storage || { [STATE_KEY]: stateWith(WATCH, options.alerts) },
    handlers: {
      detect_track: (a) => ({ stock: { code: a.code, name: a.name }, latest: world.results[a.code] || latest("NONE") }),
      get_quotes: (a) => a.codes.filter((c) => typeof world.prices[c] === "number").map((c) => quote(c, world.prices[c], world.time)),
      push_alert: () => ({ queued: true }),
      history_add: () => ({ id: 1, added: true }),
      history_query: () => ({ rows: [], total: 0, page: 1 }),
      ...(options.handlers || {}),
    },
  });
  return s;
}

async function scanOnce(s) {
  await s.page.evaluate(() => { document.getElementById("scanStatus").className = "scan-status"; });
  await s.page.evaluate(() => document.getElementById("scanNowBtn").click());
  await h.waitFor(s.page, () => document.getElementById("scanStatus").classList.contains("done"));
}

// What each sink got so far, per stock code: [notifications, tones, pushes, history rows].
async function sinks(s, code) {
  const shown = await s.page.evaluate((c) => window.__notifications.filter((n) => n.title.includes(`(${c})`)).length, code);
  const tones = await s.page.evaluate(() => window.__tones.length);
  const pushes = s.calls.filter((c) => c.command === "push_alert" && c.args.code === code).length;
  const rows = s.calls.filter((c) => c.command === "history_add" && c.args.code === code).length;
  return [shown, tones, pushes, rows];
}

test("episode: a stock that keeps triggering is announced once to every sink; a rise at once; a quiet scan ends it; a restart keeps it", async () => {
  const world = { results: { "000001": latest("L2", "10:05", 70) }, prices: {} };
  const s = await openWorld(world, { storage: { [STATE_KEY]: stateWith(WATCH.slice(0, 1)) } });
  try {
    await scanOnce(s);
    assert.deepEqual(await sinks(s, "000001"), [1, 1, 1, 1], "the first alert goes everywhere");
    // New minutes and scores at the same level: the recent table follows, no sink does.
    for (const [date, score] of [["10:06", 72], ["10:07", 65]]) {
      world.results["000001"] = latest("L2", date, score);
      await scanOnce(s);
    }
    assert.deepEqual(await sinks(s, "000001"), [1, 1, 1, 1], "the same level is not announced again");
    assert.equal((await h.rows(s.page, "latestAlerts"))[0][5], "65", "the recent table shows every result");
    world.results["000001"] = latest("L1", "10:08", 40);
    await scanOnce(s);
    assert.deepEqual(await sinks(s, "000001"), [1, 1, 1, 1], "nor a lower one");
    world.results["000001"] = latest("L3", "10:09", 90);
    await scanOnce(s);
    assert.deepEqual(await sinks(s, "000001"), [2, 2, 2, 2], "a rise above the episode's highest level");
    assert.deepEqual(s.calls.filter((c) => c.command === "push_alert").map((c) => c.args.level), ["L2", "L3"]);

    // A restart in the middle of the episode: the saved episode still holds.
    assert.deepEqual((await h.savedState(s.page)).watchlist[0].episode.level, "L3");
    await s.page.reload();
    await h.waitFor(s.page, () => document.getElementById("monitorBody").rows.length === 1);
    world.results["000001"] = latest("L3", "10:10", 91);
    await scanOnce(s);
    assert.deepEqual(await s.page.evaluate(() => [window.__notifications.length, window.__tones.length]), [0, 0], "nothing after the restart");
    assert.equal(s.calls.filter((c) => c.command === "history_add").length, 2);

    // An untriggered scan ends the episode; the next trigger is news again, even at a lower level.
    world.results["000001"] = latest("NONE", "10:11");
    await scanOnce(s);
    assert.equal((await h.savedState(s.page)).watchlist[0].episode, undefined);
    world.results["000001"] = latest("L1", "10:12", 45);
    await scanOnce(s);
    assert.deepEqual(await s.page.evaluate(() => window.__notifications.map((n) => n.title)), ["温和放量: 平安银行(000001)"]);
    assert.equal(s.calls.filter((c) => c.command === "history_add").length, 3);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test("episode: the repeat time, 0 for never, and the switch that gives every new signal back", async () => {
  const cases = [
    // [alert settings, minutes of each scan after the first, announcements wanted after each]
    [undefined, [10, 29, 30, 45, 61], [1, 1, 2, 2, 3]],
    [{ repeatMinutes: 0 }, [30, 120], [1, 1]],
    [{ repeatMinutes: 5 }, [4, 5], [1, 2]],
    [{ episodeOnce: false }, [1, 2], [2, 3]],
  ];
  for (const [alerts, minutes, want] of cases) {
    const world = { results: { "000001": latest("L2", "10:05", 70) }, prices: {} };
    const s = await openWorld(world, { storage: { [STATE_KEY]: stateWith(WATCH.slice(0, 1), alerts) } });
    try {
      await scanOnce(s);
      const got = [];
      let at = 0;
      for (const m of minutes) {
        await s.page.clock.fastForward((m - at) * 60000);
        at = m;
        world.results["000001"] = latest("L2", `${10 + Math.floor((5 + m) / 60)}:${String((5 + m) % 60).padStart(2, "0")}`, 70 + m);
        await scanOnce(s);
        got.push(s.calls.filter((c) => c.command === "history_add").length);
      }
      assert.deepEqual([1, ...got].slice(1), want, JSON.stringify(alerts));
      const pushes = s.calls.filter((c) => c.command === "push_alert").length;
      assert.equal(pushes, want[want.length - 1], "push follows the history");
    } finally {
      await s.close();
    }
  }
});

test("episode: the quiet time and the lowest level still apply to what the episode announces", async () => {
  const world = { results: { "000001": latest("L1", "10:05", 40) }, prices: {} };
  const s = await openWorld(world, { storage: { [STATE_KEY]: stateWith(WATCH.slice(0, 1), { minLevel: "L2", quietMinutes: 10 }) } });
  try {
    await scanOnce(s);
    assert.deepEqual(await sinks(s, "000001"), [0, 0, 1, 1], "below the lowest level: recorded and pushed, not shown");
    world.results["000001"] = latest("L2", "10:06", 70);
    await scanOnce(s);
    assert.deepEqual(await sinks(s, "000001"), [1, 1, 2, 2], "the rise is announced");
    world.results["000001"] = latest("L3", "10:07", 90);
    await scanOnce(s);
    assert.deepEqual(await sinks(s, "000001"), [1, 1, 3, 3], "inside the quiet time: recorded, not shown");
  } finally {
    await s.close();
  }
});

test("limit events: 封板 after a whole scan at the limit, 炸板, 回封, 跌停 and 跌停打开, each once at its level", async () => {
  const world = { results: {}, prices: { "000001": 10.8, "600519": 9.4 } };
  const s = await openWorld(world, { alerts: { limits: { resealUp: { on: false, level: "L2" }, openDown: { on: true, level: "L3" } } } });
  try {
    const titles = () => s.page.evaluate(() => window.__notifications.map((n) => n.title.split(" ")[0]));
    const steps = [
      [{ "000001": 11, "600519": 9 }, []],  // both touch a limit
      [{ "000001": 11, "600519": 9 }, ["封板:", "跌停:"]],
      [{ "000001": 11, "600519": 9 }, ["封板:", "跌停:"]],  // still sealed: nothing new
      [{ "000001": 10.9, "600519": 9.3 }, ["封板:", "跌停:", "炸板:", "跌停打开:"]],
      [{ "000001": 11, "600519": 9.3 }, ["封板:", "跌停:", "炸板:", "跌停打开:"]],  // 回封 switched off
      [{ "000001": 10.95, "600519": 9.3 }, ["封板:", "跌停:", "炸板:", "跌停打开:", "炸板:"]],
    ];
    for (const [prices, want] of steps) {
      world.prices = prices;
      await scanOnce(s);
      assert.deepEqual((await titles()).map((t) => t.split("平安银行")[0].split("贵州茅台")[0]), want, JSON.stringify(prices));
    }
    const added = s.calls.filter((c) => c.command === "history_add").map((c) => [c.args.code, c.args.levelLabel, c.args.level, c.args.reasons]);
    assert.deepEqual(added, [
      ["000001", "封板", "L1", "10:05 封涨停 11.00"],
      ["600519", "跌停", "L1", "10:05 封跌停 9.00"],
      ["000001", "炸板", "L2", "10:05 涨停打开 10.90"],
      ["600519", "跌停打开", "L3", "10:05 跌停打开 9.30"],
      ["000001", "炸板", "L2", "10:05 涨停打开 10.95"],
    ]);
    assert.equal(s.calls.filter((c) => c.command === "push_alert").length, 5);
    const first = (await s.page.evaluate(() => window.__notifications[0]));
    assert.deepEqual(first, { title: "封板: 平安银行(000001) +10.00% 现价 11.00", body: "10:05 封涨停 11.00" });
    // The tags: 逼近涨停 within 1 % of the close from the limit, in the watchlist and the recent table.
    assert.deepEqual((await h.rows(s.page, "monitorBody")).map((r) => r[1]), ["10.95逼近涨停", "9.30"]);
    assert.equal((await h.rows(s.page, "latestAlerts")).find((r) => r[0] === "平安银行")[1], "10.95逼近涨停");
  } finally {
    await s.close();
  }
});

test("limit events: while sealed, volume alerts are listed but not announced; a failed quote fetch makes no event", async () => {
  const world = { results: { "000001": latest("L3", "10:05", 95) }, prices: { "000001": 11 } };
  let quotesFail = false;
  const s = await openWorld(world, {
    storage: { [STATE_KEY]: stateWith(WATCH.slice(0, 1)) },
    handlers: {
      get_quotes: (a) => {
        if (quotesFail) throw "请求批量行情失败: Operation timed out";
        return a.codes.map((c) => quote(c, world.prices[c]));
      },
    },
  });
  try {
    await scanOnce(s);  // at the limit once: not sealed yet, the surge that took it there is news
    const labels = () => s.calls.filter((c) => c.command === "history_add").map((c) => c.args.levelLabel);
    assert.deepEqual(labels(), ["爆量"]);
    world.results["000001"] = latest("NONE", "10:06");
    await scanOnce(s);
    assert.deepEqual(labels(), ["爆量", "封板"]);
    world.results["000001"] = latest("L3", "10:07", 96);
    await scanOnce(s);
    assert.deepEqual(labels(), ["爆量", "封板"], "a sealed stock's volume is not announced");
    assert.equal((await h.rows(s.page, "latestAlerts"))[0][4], "爆量 ↑涨", "but it is listed");
    // The fetch fails: the kept quote is not looked at again, so no second step is taken from it.
    quotesFail = true;
    world.prices["000001"] = 10.5;
    await scanOnce(s);
    assert.deepEqual(labels(), ["爆量", "封板"]);
    quotesFail = false;
    world.results["000001"] = latest("NONE", "10:09");
    await scanOnce(s);
    assert.deepEqual(labels(), ["爆量", "封板", "炸板"]);
  } finally {
    await s.close();
  }
});

test("the volume window: the newest minutes by default, the day's peak when chosen, saved", async () => {
  const world = { results: {}, prices: {} };
  const s = await openWorld(world, { storage: { [STATE_KEY]: stateWith(WATCH.slice(0, 1)) } });
  try {
    const windows = () => s.calls.filter((c) => c.command === "detect_track").map((c) => c.args.volumeWindow);
    await scanOnce(s);
    await s.page.click('.tab[data-tab="setup"]');
    await s.page.click('.sub-tab[data-subtab="alerts"]');
    assert.equal(await s.page.inputValue("#alertVolumeWindow"), "fresh");
    assert.deepEqual(await s.page.$$eval("#alertVolumeWindow option", (os) => os.map((o) => o.textContent)), ["最新分钟（推荐）", "全天峰值"]);
    await s.page.selectOption("#alertVolumeWindow", "day");
    assert.equal((await h.savedState(s.page)).settings.alerts.volumeWindow, "day");
    await scanOnce(s);
    assert.deepEqual(windows(), ["fresh", "day"]);
    await s.page.reload();
    await s.page.click('.tab[data-tab="setup"]');
    await s.page.click('.sub-tab[data-subtab="alerts"]');
    assert.equal(await s.page.inputValue("#alertVolumeWindow"), "day");
  } finally {
    await s.close();
  }
});

test("a click on an alert's notification opens the stock's detail panel", async () => {
  const world = { results: { "600519": latest("L2") }, prices: { "600519": 10.3 } };
  const s = await openWorld(world);
  try {
    // Keep the notifications the page makes, as the desktop would, to click one.
    await s.page.evaluate(() => {
      const N = window.Notification;
      window.__shown = [];
      function Kept(title, options) {
        N.call(this, title, options);
        window.__shown.push(this);
      }
      Kept.permission = N.permission;
      Kept.requestPermission = N.requestPermission;
      window.Notification = Kept;
    });
    await scanOnce(s);
    assert.equal(await s.page.evaluate(() => window.__shown.length), 1);
    assert.equal(await s.page.evaluate(() => document.getElementById("detailPanel").hidden), true);
    await s.page.evaluate(() => window.__shown[0].onclick());
    await h.waitFor(s.page, () => !document.getElementById("detailPanel").hidden);
    assert.equal(await h.text(s.page, "#detailTitle"), "贵州茅台 (600519)");
  } finally {
    await s.close();
  }
});

test("feed state: quotes that lag turn the header amber and grey the rows with their time; a failed stock keeps its own", async () => {
  const world = { results: {}, prices: { "000001": 10.3, "600519": 10.1 }, time: "10:32:05" };
  let failing = false;
  const s = await openWorld(world, {
    clock: "2026-01-05T10:40:00+08:00",
    handlers: { detect_track: (a) => {
      if (failing && a.code === "600519") throw "请求腾讯分时失败: Connection refused";
      return { stock: { code: a.code, name: a.name }, latest: latest("NONE") };
    } },
  });
  try {
    const header = () => s.page.evaluate(() => [document.getElementById("engineStatus").dataset.state, document.getElementById("engineStatusText").textContent]);
    const greyed = () => s.page.evaluate(() => Array.from(document.getElementById("monitorBody").rows,
      (r) => [r.classList.contains("row-stale"), r.querySelector(".stale-note")?.textContent || ""]));
    await scanOnce(s);
    assert.deepEqual(await header(), ["stale", "行情延迟 7 分钟"]);
    assert.deepEqual(await greyed(), [[true, "数据截至 10:32"], [true, "数据截至 10:32"]]);

    world.time = "10:39:58";
    await scanOnce(s);
    assert.deepEqual(await header(), ["ok", "实时引擎运行中"]);
    assert.deepEqual(await greyed(), [[false, ""], [false, ""]]);

    failing = true;
    await scanOnce(s);
    assert.deepEqual(await header(), ["down", "行情中断"]);
    assert.deepEqual(await greyed(), [[false, ""], [true, "数据截至 10:39"]], "the failed stock: its figures are of its last quote");
  } finally {
    await s.close();
  }
});
