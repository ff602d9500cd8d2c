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

async function open(storage, handlers = {}) {
  return h.openPage(env.browser, env.server.url, { authBase: env.auth.url, clock: START, pauseClock: true, storage, handlers });
}

// The backend's history, as far as the sync meets it: rows imported by their id, read back by history_query.
function fakeHistory() {
  const stored = new Map();
  return {
    stored,
    handlers: {
      history_import_synced: ({ rows }) => {
        const fresh = rows.filter((r) => !stored.has(r.id));
        for (const r of fresh) stored.set(r.id, r);
        return { stored: fresh.length, duplicates: rows.length - fresh.length };
      },
      history_query: () => {
        const rows = Array.from(stored.values(), (r) => ({ detect_time: r.detectTime, name: r.name, code: r.code, level: r.level }));
        return { rows, total: rows.length, page: 1 };
      },
    },
  };
}

test("first round, a removal after its debounce, another machine's addition at the next round, history both ways", async () => {
  const store = h.serveSync(env.auth);
  store.write({
    watchlist: { items: [{ code: "600519", name: "贵州茅台", at: START_MS - DAY }], removed: [] },
    settings: { monitorSec: { value: "30", at: START_MS - DAY }, "radar.minLevel": { value: "L2", at: START_MS - DAY },
      sensitivity: { value: { preset: "strict" }, at: START_MS - DAY } },
  });
  store.rows.push({ id: "other|300750|2027-01-01|2027-01-01 09:45:00|L3", at: START_MS - 3000000,
    tradeDate: "2027-01-01", detectTime: "2027-01-01 09:45:00", name: "宁德时代", code: "300750", level: "L3", levelLabel: "L3" });
  const mine = { tradeDate: "2027-01-01", detectTime: "2027-01-01 10:05:00", name: "平安银行", code: "000001", level: "L2", levelLabel: "L2" };
  const backend = fakeHistory();
  const s = await open({ [STATE_KEY]: savedPage([{ code: "000001", name: "平安银行" }], { alertHistory: [mine] }) }, backend.handlers);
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
    // The account's radar filter too, on screen and under the radar's own key.
    assert.equal(await page.inputValue("#radarMinLevel"), "L2");
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem("velmora-radar-v1"))).minLevel, "L2");
    assert.deepEqual(puts().map((r) => r.headers["if-match"]), ['"1"']);
    assert.equal(await syncText(page), "已同步 10:31");
    // The page's row went up with its own id; the other machine's came down, once.
    assert.deepEqual(store.rows.map((r) => r.code), ["300750", "000001"]);
    assert.match(store.rows[1].id, /^[0-9a-f]{16}\|000001\|2027-01-01\|2027-01-01_10:05:00\|L2$/);
    assert.deepEqual((await h.savedState(page)).alertHistory.map((r) => r.code), ["000001", "300750"]);
    // ... and into the backend's history, by its id, which the history table then reads.
    assert.deepEqual([...backend.stored.keys()], [store.rows[0].id]);
    assert.equal(backend.stored.get(store.rows[0].id).at, store.rows[0].at);
    assert.deepEqual((await h.rows(page, "historyBody")).map((r) => r.slice(0, 3)), [["2027-01-01 09:45:00", "宁德时代", "300750"]]);

    await page.click('.tab[data-tab="setup"]');
    // A radar filter changed here goes up on its own, stamped with its time.
    await page.evaluate(() => {
      const board = document.getElementById("radarBoard");
      board.value = "cyb";
      board.dispatchEvent(new Event("change"));
    });
    await page.clock.runFor(2100);
    await h.waitUntil(() => store.version === 3);
    assert.equal(store.state.settings["radar.board"].value, "cyb");
    assert.ok(store.state.settings["radar.board"].at > store.state.settings["radar.minLevel"].at);
    // Removed here: written after the debounce, as a tombstone.
    await page.click('#monitorBody .rm-btn[data-code="000001"]');
    await page.clock.runFor(1900);
    await h.settled(s);
    assert.equal(store.version, 3, "nothing is written before the debounce");
    await page.clock.runFor(200);
    await h.waitUntil(() => store.version === 4);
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
    assert.equal(store.version, 5);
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

// The backend's push channels as far as the sync meets them: kept with their keys, listed masked;
// routing from elsewhere taken without keys (a channel new here then needs its key).
function fakeChannels(initial) {
  const channels = initial.map((c) => ({ ...c }));
  const needsKey = (c) => c.url === "";
  const masked = (c) => ({ ...c, label: c.kind, url: c.url ? `https://oapi.dingtalk.com/••••${c.url.slice(-4)}` : "",
    secret: c.secret ? `••••${c.secret.slice(-4)}` : "", needs_key: needsKey(c) });
  const list = () => channels.map(masked);
  return {
    channels,
    handlers: {
      push_channels: list,
      push_log: () => [],
      save_push_channel: (a) => {
        const c = channels.find((x) => x.id === a.id);
        Object.assign(c, { name: a.name, enabled: a.enabled, min_level: a.minLevel, codes: a.codes, quiet_start: a.quietStart,
          quiet_end: a.quietEnd }, "url" in a ? { url: a.url } : {});
        return masked(c);
      },
      sync_push_channels: (plan) => {
        for (const r of plan.channels) {
          let c = channels.find((x) => x.id === r.id);
          if (!c) channels.push(c = { id: r.id, kind: r.kind, url: "", secret: "" });
          Object.assign(c, { name: r.name, enabled: r.enabled, min_level: r.minLevel, codes: r.codes, quiet_start: r.quietStart,
            quiet_end: r.quietEnd });
        }
        for (const id of plan.removed) channels.splice(channels.findIndex((c) => c.id === id), 1);
        return { channels: list(), skipped: [] };
      },
    },
  };
}

test("push channels: the routing travels, never the keys; one from elsewhere needs its key here, routing and removals apply", async () => {
  const store = h.serveSync(env.auth);
  const SECRET = "SECsecretvalue0123";
  const HOOK = "https://oapi.dingtalk.com/robot/send?access_token=hooktoken98765";
  const route = (id, name, minLevel, at) => ({ id, kind: "wecom", name, enabled: true, minLevel, codes: [], quietStart: "", quietEnd: "", at });
  store.write({ watchlist: { items: [], removed: [] }, settings: {},
    push: { channels: [route("ch-away", "家里", "L2", START_MS - DAY)], removed: [] } });
  const backend = fakeChannels([{ id: "ch-here", kind: "dingtalk", name: "交易群", enabled: true, min_level: "L1", codes: ["600519"],
    quiet_start: "22:00", quiet_end: "07:00", url: HOOK, secret: SECRET }]);
  const s = await open({ [STATE_KEY]: savedPage([]) }, backend.handlers);
  const bodies = () => puts().map((r) => r.body).join("\n");
  const channelRows = () => h.rows(s.page, "pushChannelsBody").then((rows) => rows.map((r) => [r[0], r[2], r[5]]));
  try {
    const { page } = s;
    await page.clock.runFor(100);
    await h.waitUntil(() => store.version === 2);
    await h.settled(s);
    assert.deepEqual(store.state.push.channels.map((c) => [c.id, c.minLevel, c.quietStart]), [["ch-away", "L2", ""], ["ch-here", "L1", "22:00"]]);
    await page.click('.tab[data-tab="setup"]');
    await page.click('.sub-tab[data-subtab="push"]');
    assert.deepEqual(await channelRows(), [["交易群", "L1 及以上", "启用"], ["家里", "L2 及以上", "此电脑未填写密钥"]]);

    // Another machine raises 家里 to L3 and removes 交易群: both apply here at the next round.
    store.write({ ...store.state, push: { channels: [route("ch-away", "家里", "L3", START_MS + 1000)],
      removed: [{ id: "ch-here", at: START_MS + 1000 }] } });
    await page.clock.runFor(180000);
    await h.waitFor(page, () => document.getElementById("pushChannelsBody").rows.length === 1);
    assert.deepEqual(await channelRows(), [["家里", "L3 及以上", "此电脑未填写密钥"]]);
    assert.deepEqual(backend.channels.map((c) => c.id), ["ch-away"]);

    // Its key entered here, and its level changed: the level goes up, the key stays.
    await page.click('#pushChannelsBody button[data-action="edit"][data-id="ch-away"]');
    assert.match(await h.text(page, "#pushStatus"), /此电脑未填写密钥/);
    await page.fill("#pushUrl", HOOK);
    await page.selectOption("#pushMinLevel", "L1");
    await page.click("#pushSaveBtn");
    await h.waitFor(page, () => document.getElementById("pushChannelsBody").rows[0].cells[5].textContent === "启用");
    const before = store.version;
    await page.clock.runFor(2100);
    await h.waitUntil(() => store.version === before + 1);
    await h.settled(s);
    assert.deepEqual(store.state.push.channels.map((c) => [c.id, c.minLevel]), [["ch-away", "L1"]]);
    assert.deepEqual(store.state.push.removed.map((r) => r.id), ["ch-here"]);
    // No key, address or masked trace of one ever went up.
    for (const word of [SECRET, HOOK, "hooktoken", "••••", "3210", "8765", "0123", "url", "secret", "needs_key"]) {
      assert.equal(bodies().includes(word), false, word);
    }
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});
