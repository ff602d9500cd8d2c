// Browser tests of the monitor's alert table at a glance: one line a row so that the small and the
// start window show many rows, the first reason whole, the rest in the tooltip, the badge's window
// and move, and columns that sort and keep their order.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness");

const env = h.useBrowser();

const CLOCK = "2026-01-05T10:33:00+08:00";
// The newest (first) row has a name as long as an A-share name gets: a prefix and four characters.
const NAMES = ["贵州茅台", "阳光电源", "骏崇机械", "立讯精密", "赛力斯", "紫金矿业", "中际旭创", "东方财富", "宁德时代", "比亚迪",
  "招商银行", "中国平安", "五粮液", "海康威视", "隆基绿能", "药明康德", "迈瑞医疗", "美的集团", "格力电器", "*ST华铁科技"];
const WATCH = NAMES.map((name, i) => ({ code: String(600100 + i), name }));
// The longest first reason the detector writes, and two more after it.
const REASONS = ["爆量：10:32 成交量是平时的 12 倍，可能有大资金进场", "10:02→10:32 急跌 1.6%，可能有恐慌抛售", "成交 17.0 亿，交投非常活跃",
  "从最高点回落 3.2%，追高风险大"];

function stored(watchlist) {
  return JSON.stringify({
    settings: { preset: "balanced", monitorSec: "60", monitorMode: "always", compareInterval: "30" },
    watchlist, alertHistory: [], monitoringOn: false,
  });
}

// Every other stock 9.5 % up: near its 10 % limit ("逼近涨停", the widest tag of the price cell).
function quotes(codes) {
  return codes.map((code, i) => ({
    code, price: 1688.66 - i, change_pct: i % 2 ? -2.34 : 9.5, amount: 1.7e9 - i * 1e7, limit_state: i % 5 === 0 ? "涨停" : "",
    date: "2026-01-05", time: "10:32:58",
  }));
}

// Stock i: score 40 + i, 量比倍数 20 - i (so the two columns sort in opposite orders), a move of -0.4 %.
function detect(a) {
  const i = WATCH.findIndex((w) => w.code === a.code);
  return {
    stock: { code: a.code, name: a.name },
    latest: {
      triggered: true, date: "10:32", score: 40 + i, vol_ratio: 20 - i, level: "L3", level_label: "温和放量", direction: "DOWN",
      price_change: -0.41, reasons: REASONS,
    },
  };
}

async function openWith(watchlist, options = {}) {
  return h.openPage(env.browser, env.server.url, {
    clock: CLOCK, storage: { [h.STATE_KEY]: stored(watchlist) }, handlers: { get_quotes: (a) => quotes(a.codes), detect_track: detect },
    ...options,
  });
}

async function scan(page, rows) {
  await page.click("#scanNowBtn");
  await h.waitFor(page, (n) => document.getElementById("latestAlerts").rows.length === n
    && document.getElementById("scanStatus").classList.contains("done"), rows);
}

// Rows wholly inside the window and the table's scrolled area; and for each, whether its first
// reason ends inside both, horizontally too.
function visibleRows(page) {
  return page.evaluate(() => {
    const wrap = document.querySelector("#subtab-latest .table-wrap");
    const box = wrap.getBoundingClientRect();
    const right = Math.min(window.innerWidth, box.left + wrap.clientLeft + wrap.clientWidth);
    const bottom = Math.min(window.innerHeight, box.top + wrap.clientTop + wrap.clientHeight);
    return Array.from(document.getElementById("latestAlerts").rows).map((tr) => {
      const row = tr.getBoundingClientRect();
      const first = tr.querySelector(".reason-first").getBoundingClientRect();
      return { shown: row.top >= box.top && row.bottom <= bottom + 0.5, height: row.height, firstWhole: first.right <= right + 0.5 };
    }).filter((r) => r.shown);
  });
}

test("one line a row: at least 8 whole rows at 960×700 and 14 at 1200×820, each first reason whole", async () => {
  for (const [width, height, least] of [[960, 700, 8], [1200, 820, 14]]) {
    const s = await openWith(WATCH);
    try {
      await s.page.setViewportSize({ width, height });
      await scan(s.page, 20);
      const shown = await visibleRows(s.page);
      assert.ok(shown.length >= least, `${width}×${height}: ${shown.length} whole rows`);
      for (const r of shown) {
        assert.ok(r.height <= 33, `${width}×${height}: a row of ${r.height} px`);
        assert.ok(r.firstWhole, `${width}×${height}: the first reason is cut`);
      }
      assert.equal(await s.page.evaluate(() => document.documentElement.scrollWidth), width, "no sideways scrolling");
      const name = await s.page.evaluate(() => { const td = document.getElementById("latestAlerts").rows[0].cells[0]; return [td.textContent, td.title]; });
      assert.deepEqual(name, ["*ST华铁科技", "*ST华铁科技"], "a long name keeps its text and is whole in the tooltip");
    } finally {
      await s.close();
    }
  }
});

test("a row's text keeps the first three reasons; the tooltips hold every reason, the window and the move", async () => {
  const s = await openWith(WATCH.slice(0, 1));
  try {
    const { page } = s;
    await scan(page, 1);
    const row = (await h.rows(page, "latestAlerts"))[0];
    assert.equal(row[9], REASONS.slice(0, 3).join(" | "));
    assert.equal(row[8], "2026-01-05 10:32", "today's date stays in the text");
    const tips = await page.evaluate(() => {
      const tr = document.getElementById("latestAlerts").rows[0];
      return {
        reasons: tr.querySelector(".cell-reasons").title,
        first: tr.querySelector(".reason-first").textContent,
        badge: tr.querySelector(".level-badge").title,
        dateShown: getComputedStyle(tr.querySelector(".time-date")).display !== "none",
      };
    });
    assert.equal(tips.reasons, REASONS.join("\n"));
    assert.equal(tips.first, REASONS[0]);
    assert.equal(tips.badge, "30 分钟内 \u22120.4 %\n箭头表示近 30 分钟的价格变动方向（对比区间），当日涨跌见涨跌幅");
    assert.equal(tips.dateShown, false, "today's date is not drawn");
  } finally {
    await s.close();
  }
});

test("a header click sorts its column, turns it round, then gives the own order back; the order is kept", async () => {
  const watch = WATCH.slice(0, 4);
  const s = await openWith(watch);
  const names = async (page) => (await h.rows(page, "latestAlerts")).map((r) => r[0]);
  const sortOf = (page) => page.evaluate(() => Array.from(document.querySelectorAll("#alertsHead th[aria-sort]"))
    .map((th) => [th.dataset.sort, th.getAttribute("aria-sort")]));
  const own = watch.map((w) => w.name).reverse();  // newest first
  try {
    const { page } = s;
    await scan(page, 4);
    assert.deepEqual(await names(page), own);
    await page.click('#alertsHead th[data-sort="score"] .th-sort');
    assert.deepEqual(await names(page), own, "score 43 … 40: the biggest first");
    assert.deepEqual(await sortOf(page), [["score", "descending"]]);
    await page.click('#alertsHead th[data-sort="volRatio"] .th-sort');
    assert.deepEqual(await names(page), watch.map((w) => w.name), "量比倍数 20 … 17");
    await page.click('#alertsHead th[data-sort="volRatio"] .th-sort');
    assert.deepEqual(await names(page), own, "then the smallest first");
    assert.deepEqual(await sortOf(page), [["volRatio", "ascending"]]);

    // A new scan keeps the order; so does a new start.
    await scan(page, 4);
    assert.deepEqual(await names(page), own);
    await page.reload();
    await scan(page, 4);
    assert.deepEqual(await sortOf(page), [["volRatio", "ascending"]]);
    assert.deepEqual(await names(page), own);

    await page.click('#alertsHead th[data-sort="volRatio"] .th-sort');
    assert.deepEqual(await sortOf(page), [], "the third click: the table's own order");
    await page.click('#alertsHead th[data-sort="name"] .th-sort');
    assert.deepEqual(await sortOf(page), [["name", "ascending"]], "a text column starts from the front");
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});
