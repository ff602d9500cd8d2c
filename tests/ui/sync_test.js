// Browser tests of the sync loop against the fake account service's sync routes: the first round
// after login, a removal pushed after its debounce, another machine's addition fetched by the
// periodic round, the history rows both ways, a 412 merged and written again, an offline period.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness");

const env = h.useBrowser({ auth: true });

const { STATE_KEY } = h;
const START = "2027-01-01T10:31:00+08:00";
const START_MS = Date.parse(START);
const DAY = 24 * 3600 * 1000;
const STATE = "/api/user/state";

function savedPage(watchlist, extra = {}) {
  return JSON.stringify({
    settings: { preset: "balanced", monitorSec: "60", monitorMode: "always", compareInterval: "30" },
    watchlist,
    alertHistory: [],
    monitoringOn: false,
    ...extra,
  });
}

const watched = (page) => page.evaluate(() => Array.from(document.querySelectorAll("#monitorBody .rm-btn"), (b) => b.dataset.code));
const syncText = (page) => page.evaluate(() => {
  const line = document.getElementById("syncLine");
  return line && !line.hidden ? line.textContent : "";
});
const storedCodes = (store) => store.state.watchlist.items.map((i) => i.code);
const puts = () => env.auth.requests.filter((r) => r.path === STATE && r.method === "PUT");

async function open(storage) {
  return h.openPage(env.browser, env.server.url, { authBase: env.auth.url, clock: START, pauseClock: true, storage });
}

test("first round, a removal after its debounce, another machine's addition at the next round, history both ways", async () => {
  const store = h.serveSync(env.auth);
  store.write({
    watchlist: { items: [{ code: "600519", name: "贵州茅台", at: START_MS - DAY }], removed: [] },
    settings: { monitorSec: { value: "30", at: START_MS - DAY }, sensitivity: { value: { preset: "strict" }, at: START_MS - DAY } },
  });
  store.rows.push({ id: "other|300750|2027-01-01|2027-01-01 09:45:00|L3", at: START_MS - 3000000,
    tradeDate: "2027-01-01", detectTime: "2027-01-01 09:45:00", name: "宁德时代", code: "300750", level: "L3", levelLabel: "L3" });
  const mine = { tradeDate: "2027-01-01", detectTime: "2027-01-01 10:05:00", name: "平安银行", code: "000001", level: "L2", levelLabel: "L2" };
  const s = await open({ [STATE_KEY]: savedPage([{ code: "000001", name: "平安银行" }], { alertHistory: [mine] }) });
  try {
    const { page } = s;
    await page.clock.runFor(100);
    await h.waitUntil(() => store.version === 2);
    await h.settled(s);
    // This profile never synced: the account's setting wins over its own, its stock joins the account's.
    assert.deepEqual(storedCodes(store), ["600519", "000001"]);
    assert.deepEqual(await watched(page), ["600519", "000001"]);
    assert.equal((await h.savedState(page)).settings.monitorSec, "30");
    assert.equal((await h.savedState(page)).settings.sensitivity.preset, "strict", "the monitor's sensitivity travels too");
    assert.equal(await page.getAttribute('.sensitivity-btn[data-sensitivity="strict"]', "aria-pressed"), "true");
    assert.deepEqual(puts().map((r) => r.headers["if-match"]), ['"1"']);
    assert.equal(await syncText(page), "已同步 10:31");
    // The page's row went up with its own id; the other machine's came down, once.
    assert.deepEqual(store.rows.map((r) => r.code), ["300750", "000001"]);
    assert.match(store.rows[1].id, /^[0-9a-f]{16}\|000001\|2027-01-01\|2027-01-01_10:05:00\|L2$/);
    assert.deepEqual((await h.savedState(page)).alertHistory.map((r) => r.code), ["000001", "300750"]);

    await page.click('.tab[data-tab="setup"]');
    // Removed here: written after the debounce, as a tombstone.
    await page.click('#monitorBody .rm-btn[data-code="000001"]');
    await page.clock.runFor(1900);
    await h.settled(s);
    assert.equal(store.version, 2, "nothing is written before the debounce");
    await page.clock.runFor(200);
    await h.waitUntil(() => store.version === 3);
    assert.deepEqual(storedCodes(store), ["600519"]);
    assert.deepEqual(store.state.watchlist.removed.map((r) => r.code), ["000001"]);
    assert.equal(JSON.stringify(store.state).includes("webhook"), false);

    // Another machine adds a stock: it shows at the next periodic round, and nothing is written back.
    store.write({ ...store.state, watchlist: { ...store.state.watchlist,
      items: [...store.state.watchlist.items, { code: "002594", name: "比亚迪", at: START_MS + 60000 }] } });
    await h.settled(s);
    await page.clock.runFor(180000);
    await h.waitFor(page, () => document.querySelector('#monitorBody .rm-btn[data-code="002594"]') !== null);
    await h.settled(s);
    assert.deepEqual(await watched(page), ["600519", "002594"]);
    assert.equal(store.version, 4);
    assert.equal(await syncText(page), "已同步 10:34");
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test("a 412 merges the newer document and writes again; offline, the change waits and goes when the service answers", async () => {
  const store = h.serveSync(env.auth);
  // A synced profile: its record knows version 1, which the service holds.
  const base = { watchlist: { items: [{ code: "000001", name: "平安银行", at: 1 }], removed: [] },
    settings: { preset: { value: "balanced", at: 1 } } };
  store.write(base);
  const record = JSON.stringify({ device: "00112233aabbccdd", user: "测试用户", doc: base, version: 1, since: 0, pending: [], seen: [] });
  const serve = env.auth.routes[STATE];
  let race = null;
  env.auth.routes[STATE] = (req) => {
    // Another machine writes between this page's read and its write.
    if (req.method === "PUT" && race) {
      store.write(race);
      race = null;
    }
    return serve(req);
  };
  const s = await open({ [STATE_KEY]: savedPage([{ code: "000001", name: "平安银行" }, { code: "600519", name: "贵州茅台" }]),
    "velmora-sync-v1": record });
  try {
    const { page } = s;
    race = { watchlist: { items: [{ code: "000001", name: "平安银行", at: 1 }, { code: "300750", name: "宁德时代", at: START_MS - 1000 }], removed: [] },
      settings: { preset: { value: "aggressive", at: START_MS - 1000 } } };
    await page.clock.runFor(100);
    await h.waitUntil(() => store.version === 3);
    await h.settled(s);
    assert.deepEqual(puts().map((r) => [r.headers["if-match"], JSON.parse(r.body).watchlist.items.map((i) => i.code)]),
      [['"1"', ["000001", "600519"]], ['"2"', ["000001", "300750", "600519"]]]);
    assert.deepEqual(await watched(page), ["000001", "300750", "600519"]);
    assert.equal((await h.savedState(page)).settings.preset, "aggressive");
    assert.equal(await syncText(page), "已同步 10:31");

    // Offline: the removal waits, the line says why, and nothing is lost.
    store.offline = true;
    await page.click('.tab[data-tab="setup"]');
    await page.click('#monitorBody .rm-btn[data-code="000001"]');
    await page.clock.runFor(2100);
    await h.waitFor(page, () => document.getElementById("syncLine").dataset.type === "error");
    assert.equal(await syncText(page), "同步失败：无法连接账号服务，稍后重试（改动已保存在本机，恢复后自动同步）");
    await page.clock.runFor(30000);
    await h.settled(s);
    assert.equal(store.version, 3);
    // Meanwhile another machine adds a stock; then the service answers again and the retry goes.
    store.write({ ...store.state, watchlist: { ...store.state.watchlist,
      items: [...store.state.watchlist.items, { code: "002594", name: "比亚迪", at: START_MS + 5000 }] } });
    store.offline = false;
    await page.clock.runFor(30000);
    await h.waitUntil(() => store.version === 5);
    await h.settled(s);
    assert.deepEqual(storedCodes(store), ["300750", "600519", "002594"]);
    assert.deepEqual(store.state.watchlist.removed.map((r) => r.code), ["000001"]);
    assert.deepEqual(await watched(page), ["300750", "600519", "002594"]);
    assert.equal(await syncText(page), "已同步 10:32");
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});
