// Browser tests of the market radar: cycles once a minute in trading time and none outside it,
// the new entries of a cycle, the filters and their saving, one-click add, the L3 notification,
// and the stale rows with the back-off after failures. Playwright's clock drives the timers.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness");

const env = h.useBrowser();

const MONDAY_1030 = "2026-01-05T10:30:00+08:00";
const RADAR_KEY = "velmora-radar-v1";

function stock(code, name, level, extra = {}) {
  const labels = { L1: "温和放量", L2: "明显放量", L3: "爆量", NONE: "" };
  return {
    code, name, price: 10.5, change_pct: 2.5, amount: 3e8, turnover_rate: 4.2, vol_ratio: 3.2, speed: 0.3, change_5m: 0.8,
    level, level_label: labels[level], move: "", limit_state: "", lists: ["vol_ratio"], date: "2026-01-05", time: "10:30:03",
    ...extra,
  };
}

function answer(rows, time = "10:30:03") {
  return { preset: "balanced", levels: { L1: 2, L2: 3.5, L3: 5 }, date: "2026-01-05", time, lists: {}, requests: 4, rows };
}

const radarCalls = (calls) => calls.filter((c) => c.command === "scan_market_radar");

async function openRadar(options) {
  const s = await h.openPage(env.browser, env.server.url, { clock: MONDAY_1030, pauseClock: true, ...options });
  await s.page.click("#radarTab");
  return s;
}

// The table's rows as [name cell, level badge, 量比] and whether each is highlighted.
function radarRows(page) {
  return page.evaluate(() => Array.from(document.querySelectorAll("#radarBody tr")).map((tr) => ({
    cells: Array.from(tr.cells).slice(0, 3).map((td) => td.textContent),
    isNew: tr.classList.contains("radar-new"),
  })));
}

function statusOf(page) {
  return page.evaluate(() => {
    const s = document.getElementById("radarStatus");
    return { state: s.dataset.state, text: s.textContent };
  });
}

async function settled(page, state) {
  await h.waitFor(page, (want) => document.getElementById("radarStatus").dataset.state === want, state);
}

// Moves the paused clock to the radar's next due cycle and waits until that cycle has planned the
// one after it (its answers from the fake shell come in real time).
async function nextCycle(page) {
  const due = await page.evaluate(() => document.getElementById("radarStatus").dataset.due);
  const now = await page.evaluate(() => Date.now());
  await page.clock.runFor(Math.max(1, Date.parse(due) - now));
  await h.waitFor(page, (before) => {
    const next = document.getElementById("radarStatus").dataset.due;
    return next !== "" && next !== before;
  }, due);
}

test("in trading time a cycle runs when the tab opens and then every 60 s; new entries are highlighted", async () => {
  const cycles = [
    [stock("600001", "贵州<b>茅台</b>", "L3"), stock("000002", "万科A", "L1")],
    // 宁德时代 19.5 % up on ChiNext's 20 % limit: within 1 % of it.
    [stock("600001", "贵州<b>茅台</b>", "L3"), stock("000002", "万科A", "L1"), stock("300003", "宁德时代", "L2", { price: 11.95, change_pct: 19.5 })],
  ];
  const s = await openRadar({ handlers: { scan_market_radar: (args, calls) => answer(cycles[Math.min(radarCalls(calls).length, 2) - 1]) } });
  try {
    const { page } = s;
    await h.waitUntil(() => radarCalls(s.calls).length === 1);
    assert.deepEqual(radarCalls(s.calls)[0].args, { preset: "balanced" });
    await settled(page, "ok");
    let rows = await radarRows(page);
    assert.deepEqual(rows.map((r) => r.cells), [["贵州<b>茅台</b>600001 10:30 上榜", "L3 爆量", "3.20x"], ["万科A000002 10:30 上榜", "L1 温和放量", "3.20x"]]);
    assert.ok(rows.every((r) => !r.isNew), "nothing is new in the first cycle");

    await page.clock.runFor(59000);
    assert.equal(radarCalls(s.calls).length, 1);
    await page.clock.runFor(1000);
    await h.waitUntil(() => radarCalls(s.calls).length === 2);
    await h.waitFor(page, () => document.querySelectorAll("#radarBody tr").length === 3);
    rows = await radarRows(page);
    assert.deepEqual(rows.map((r) => r.isNew), [true, false, false], "the new entry first");
    assert.equal(rows[0].cells[0], "宁德时代新进300003 10:30 上榜");
    assert.deepEqual(await page.$$eval("#radarBody .limit-tag", (tags) => tags.map((t) => [t.closest("tr").rowIndex, t.textContent])),
      [[1, "逼近涨停"]], "the 逼近 tag by the board's limit");
    assert.match((await statusOf(page)).text, /^行情 10:30:03 · 3 只，显示 3 只 · 新进 1 只 · 10:31:03 刷新$/);
    assert.equal(await h.text(page, "#radarBadge"), "新进 1");
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test("outside trading time nothing is requested: the lunch break waits for 13:00; a Saturday, a holiday, no calendar", async () => {
  const lunch = await openRadar({ clock: "2026-01-05T11:45:00+08:00", handlers: { scan_market_radar: () => answer([]) } });
  try {
    const { page } = lunch;
    await settled(page, "closed");
    assert.match((await statusOf(page)).text, /^非交易时段，雷达暂停/);
    assert.equal(await h.text(page, "#radarBody"), "非交易时段，开盘后自动扫描");
    // The calendar is asked again at 12:15:03 and 12:45:03, then at the opening.
    const dues = [];
    for (let i = 0; i < 3; i += 1) {
      dues.push(await page.evaluate(() => document.getElementById("radarStatus").dataset.due));
      await nextCycle(page);
      assert.equal(radarCalls(lunch.calls).length, i < 2 ? 0 : 1);
    }
    assert.deepEqual(dues, ["2026-01-05T04:15:03.000Z", "2026-01-05T04:45:03.000Z", "2026-01-05T05:00:00.000Z"]);
  } finally {
    await lunch.close();
  }

  const saturday = await openRadar({ clock: "2026-01-10T10:00:00+08:00", handlers: { scan_market_radar: () => answer([]) } });
  try {
    await settled(saturday.page, "closed");
    await saturday.page.click("#radarRefreshBtn");  // only checks the calendar again
    for (let i = 0; i < 16; i += 1) await nextCycle(saturday.page);  // eight hours
    assert.equal(radarCalls(saturday.calls).length, 0);
  } finally {
    await saturday.close();
  }

  // A weekday the calendar knows as a holiday, and a calendar that does not answer: nothing asked.
  const holiday = {
    at: "2026-01-01T02:00:00.000Z", state: "休市", holiday: "元旦", trading_day: false, trading_time: false,
    next_open: "2026-01-05T09:30:00+08:00", calendar_covered: true, note: "",
  };
  for (const [name, marketStatus, want] of [["holiday", () => holiday, /^非交易时段/], ["no calendar", () => { throw "桌面命令通道未就绪"; }, /^交易状态未知/]]) {
    const s = await openRadar({ clock: "2026-01-01T10:00:00+08:00", handlers: { market_status: marketStatus, scan_market_radar: () => answer([]) } });
    try {
      await settled(s.page, "closed");
      assert.match((await statusOf(s.page)).text, want, name);
      for (let i = 0; i < 6; i += 1) await nextCycle(s.page);
      assert.equal(radarCalls(s.calls).length, 0, name);
    } finally {
      await s.close();
    }
  }
});

test("filters narrow the table at once and are kept across a restart", async () => {
  const rows = [
    stock("600001", "贵州茅台", "L3"), stock("000002", "万科A", "L1", { amount: 0.5e8 }),
    stock("300003", "宁德时代", "NONE"), stock("600004", "*ST四号", "L2"), stock("920005", "北辰精工", "L2"),
  ];
  const s = await openRadar({ handlers: { scan_market_radar: () => answer(rows) } });
  try {
    const { page } = s;
    await settled(page, "ok");
    const codes = () => page.evaluate(() => Array.from(document.querySelectorAll("#radarBody tr[data-code]")).map((tr) => tr.dataset.code));
    assert.deepEqual(await codes(), ["600001", "600004", "920005", "000002"]);  // signals only: 300003 has none; by grade
    await page.uncheck("#radarSignalsOnly");
    assert.equal((await codes()).length, 5);
    await page.selectOption("#radarMinLevel", "L2");
    assert.deepEqual(await codes(), ["600001", "600004", "920005"]);
    await page.check("#radarExcludeSt");
    assert.deepEqual(await codes(), ["600001", "920005"]);
    await page.selectOption("#radarBoard", "bj");
    assert.deepEqual(await codes(), ["920005"]);
    await page.selectOption("#radarBoard", "all");
    await page.selectOption("#radarMinLevel", "all");
    await page.fill("#radarMinAmount", "1");
    assert.deepEqual(await codes(), ["600001", "920005", "300003"]);
    await page.selectOption("#radarBoard", "cyb");
    assert.match((await statusOf(page)).text, / 5 只，显示 1 只 /);
    await page.selectOption("#radarBoard", "sz");
    assert.equal(await h.text(page, "#radarBody"), "没有符合筛选条件的股票");

    const saved = JSON.parse(await page.evaluate((k) => localStorage.getItem(k), RADAR_KEY));
    assert.deepEqual(saved, { board: "sz", minLevel: "all", excludeSt: true, minAmountYi: "1", signalsOnly: false, notifyL3: false });
    await page.reload();
    assert.deepEqual(await page.evaluate(() => [
      document.getElementById("radarBoard").value, document.getElementById("radarExcludeSt").checked,
      document.getElementById("radarMinAmount").value, document.getElementById("radarSignalsOnly").checked,
      document.getElementById("radarNotifyL3").checked,
    ]), ["sz", true, "1", false, false]);
  } finally {
    await s.close();
  }
});

test("one click adds a stock to the watchlist; a watched stock's button is spent; a row opens its detail panel", async () => {
  const s = await openRadar({
    storage: { "velmora-desktop-state-v1": JSON.stringify({ settings: { preset: "strict" }, watchlist: [{ code: "000002", name: "万科A" }], alertHistory: [], monitoringOn: false }) },
    handlers: { scan_market_radar: () => answer([stock("600001", "贵州茅台", "L3"), stock("000002", "万科A", "L1")]) },
  });
  try {
    const { page } = s;
    await settled(page, "ok");
    assert.deepEqual(radarCalls(s.calls)[0].args, { preset: "strict" });  // the chosen preset's thresholds
    const buttons = () => page.evaluate(() => Array.from(document.querySelectorAll("#radarBody .radar-add")).map((b) => [b.textContent, b.disabled]));
    assert.deepEqual(await buttons(), [["加自选", false], ["已自选", true]]);
    await page.click("#radarBody tr[data-code='600001'] .radar-add");
    assert.deepEqual(await buttons(), [["已自选", true], ["已自选", true]]);
    assert.equal(await h.text(page, "#status"), "已加入监控: 贵州茅台(600001)");
    assert.deepEqual((await h.savedState(page)).watchlist.map((e) => e.code), ["000002", "600001"]);
    // The button opened nothing; a click on the row opens the stock's detail panel.
    const panelOpen = () => page.evaluate(() => !document.getElementById("detailPanel").hidden);
    assert.equal(await panelOpen(), false);
    await page.click("#radarBody tr[data-code='000002'] td:nth-child(3)");
    await h.waitFor(page, () => !document.getElementById("detailPanel").hidden);
    assert.equal(await h.text(page, "#detailTitle"), "万科A (000002)");
    assert.ok(s.calls.some((c) => c.command === "get_minute_chart" && c.args.code === "000002"));
  } finally {
    await s.close();
  }
});

test("the L3 notification is off by default; switched on, each stock new to L3 is announced once", async () => {
  const cycles = [
    [stock("600001", "贵州茅台", "L3"), stock("000002", "万科A", "L2")],
    [stock("600001", "贵州茅台", "L3"), stock("000002", "万科A", "L3"), stock("300003", "宁德时代", "L3", { name: "ST宁德" })],
    [stock("600001", "贵州茅台", "L3"), stock("000002", "万科A", "L3")],
  ];
  const handlers = { scan_market_radar: (args, calls) => answer(cycles[Math.min(radarCalls(calls).length, 3) - 1]) };
  const quiet = await openRadar({ handlers });
  try {
    await settled(quiet.page, "ok");
    await quiet.page.clock.runFor(60000);
    await h.waitUntil(() => radarCalls(quiet.calls).length === 2);
    await h.waitFor(quiet.page, () => document.querySelectorAll("#radarBody tr").length === 3);
    assert.deepEqual(await quiet.page.evaluate(() => window.__notifications), []);
  } finally {
    await quiet.close();
  }

  const s = await openRadar({ handlers, storage: { [RADAR_KEY]: JSON.stringify({ notifyL3: true, excludeSt: true }) } });
  try {
    const { page } = s;
    await settled(page, "ok");
    for (let i = 2; i <= 3; i += 1) {
      await page.clock.runFor(60000);
      await h.waitUntil(() => radarCalls(s.calls).length === i);
      await h.waitFor(page, (n) => document.getElementById("radarStatus").textContent.includes(` ${n} 只，`), 5 - i);
    }
    // Not at the first cycle, not the ST stock the filters hide, and 万科A only once.
    assert.deepEqual(await page.evaluate(() => window.__notifications),
      [{ title: "市场雷达 新进爆量: 万科A(000002)", body: "万科A(000002) 量比 3.20x +2.50%" }]);
  } finally {
    await s.close();
  }
});

test("failures keep the last rows, mark them stale with their time and back off until a cycle succeeds", async () => {
  let failing = false;
  const s = await openRadar({
    handlers: {
      scan_market_radar: () => {
        if (failing) throw "请求市场列表失败: Connection refused";
        return answer([stock("600001", "贵州茅台", "L3")], "10:30:03");
      },
    },
  });
  try {
    const { page } = s;
    await settled(page, "ok");
    failing = true;
    // The waits after each failure: 60, 120, 240, 480 s, then at most 10 minutes.
    for (const waitSec of [60, 60, 120, 240, 480, 600, 600]) {
      const before = radarCalls(s.calls).length;
      await page.clock.runFor(waitSec * 1000 - 1000);
      assert.equal(radarCalls(s.calls).length, before, `no call before ${waitSec} s`);
      await page.clock.runFor(1000);
      await h.waitUntil(() => radarCalls(s.calls).length === before + 1);
      await settled(page, "stale");
    }
    const status = await statusOf(page);
    assert.equal(status.text, "行情 10:30:03 已过期 · 连续失败 7 次 · 无法连接行情服务：请检查网络或代理，10 分钟后重试"
      + "详情请求市场列表失败: Connection refused");
    assert.equal(await h.text(page, "#radarStatus .failure-raw"), "请求市场列表失败: Connection refused");
    assert.deepEqual((await radarRows(page)).map((r) => r.cells[0]), ["贵州茅台600001 10:30 上榜"]);
    assert.ok(await page.evaluate(() => document.getElementById("radarBody").classList.contains("stale")));
    assert.equal(await h.text(page, "#radarBadge"), "过期");

    failing = false;
    await page.clock.runFor(600000);
    await settled(page, "ok");
    assert.ok(!(await page.evaluate(() => document.getElementById("radarBody").classList.contains("stale"))));
    const before = radarCalls(s.calls).length;
    await page.clock.runFor(60000);
    await h.waitUntil(() => radarCalls(s.calls).length === before + 1);
  } finally {
    await s.close();
  }
});

test("fresh movers rank first; stocks sealed at a limit fold into a group row that opens on a click", async () => {
  const morning = [
    stock("600001", "封板一号", "L3", { limit_state: "涨停", vol_ratio: 9 }), stock("600002", "封板二号", "L2", { limit_state: "涨停" }),
    stock("000003", "跌停三号", "L1", { limit_state: "跌停" }), stock("000004", "老牌放量", "L3", { vol_ratio: 8 }),
  ];
  const later = [...morning, stock("300005", "新火箭", "L1", { move: "急拉", speed: 3.1 }), stock("300006", "新放量", "L2")];
  let cycle = 0;
  const s = await openRadar({ handlers: { scan_market_radar: () => (++cycle === 1 ? answer(morning) : answer(later, "10:31:02")) } });
  try {
    const { page } = s;
    await settled(page, "ok");
    const view = () => page.evaluate(() => Array.from(document.querySelectorAll("#radarBody tr")).map((tr) => (
      tr.classList.contains("radar-group") ? `[${tr.textContent}]` : tr.dataset.code)));
    assert.deepEqual(await view(), ["[涨停 2 · 跌停 1]", "000004"]);
    assert.equal(await page.getAttribute(".radar-group-btn", "aria-expanded"), "false");

    await nextCycle(page);
    assert.deepEqual(await view(), ["[涨停 2 · 跌停 1]", "300005", "300006", "000004"], "the rocket, then the new L2, then the old L3");
    assert.deepEqual((await radarRows(page)).slice(1, 4).map((r) => r.cells[0]),
      ["新火箭新进300005 10:31 上榜", "新放量新进300006 10:31 上榜", "老牌放量000004 10:30 上榜"]);

    await page.click(".radar-group-btn");
    assert.deepEqual(await view(), ["[涨停 2 · 跌停 1]", "600001", "600002", "000003", "300005", "300006", "000004"]);
    assert.equal(await page.getAttribute(".radar-group-btn", "aria-expanded"), "true");
    assert.equal(s.calls.filter((c) => c.command === "get_minute_chart").length, 0, "the group row opens no detail panel");
    await page.click("#radarBody tr.radar-group td");
    assert.deepEqual(await view(), ["[涨停 2 · 跌停 1]", "300005", "300006", "000004"], "a second click folds it");
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});
