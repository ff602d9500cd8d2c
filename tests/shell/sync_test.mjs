// Two profiles of the real app against one real account service in local mode, as `make run`
// starts it: a stock added on A shows on B after B's next sync; removed on B, it is gone from A
// after A's next; an alert raised on A is in B's history database after B's next; a push channel
// made on A reaches B with its routing but not its keys; both edited while A cannot reach the
// service, then A back: both edits kept.
// A reaches the service through a relay of this test, which can drop A's connections.
import assert from 'node:assert/strict';
import net from 'node:net';
import { test } from 'node:test';

import { freshDataHome, startAccount, startApp, waitFor } from './harness.mjs';

// A TCP relay to `base` that can be cut (every connection dropped, new ones refused) and mended.
async function startRelay(base) {
  const target = new URL(base);
  const sockets = new Set();
  let cut = false;
  const server = net.createServer((client) => {
    if (cut) { client.destroy(); return; }
    const upstream = net.connect(Number(target.port), target.hostname);
    for (const sock of [client, upstream]) {
      sockets.add(sock);
      sock.on('close', () => sockets.delete(sock));
      sock.on('error', () => {});
    }
    client.pipe(upstream);
    upstream.pipe(client);
    client.on('close', () => upstream.destroy());
    upstream.on('close', () => client.destroy());
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    base: `http://127.0.0.1:${server.address().port}`,
    cut() { cut = true; for (const sock of sockets) sock.destroy(); },
    mend() { cut = false; },
    close() { for (const sock of sockets) sock.destroy(); return new Promise((resolve) => server.close(resolve)); },
  };
}

// The page's own modules, as the page loaded them (the same instances).
const WATCHLIST = 'new URL("app/watchlist/watchlist.js", document.baseURI).href';
const SYNC = 'new URL("app/sync/sync.js", document.baseURI).href';
const HISTORY = 'new URL("app/alerts/history.js", document.baseURI).href';

const watched = (app) => app.execute(`return Array.from(document.querySelectorAll("#monitorBody .rm-btn"), (b) => b.dataset.code);`);
const syncedVersion = (app) => app.execute(`return JSON.parse(localStorage.getItem("velmora-sync-v1") || "{}").version || 0;`);
const syncLine = (app) => app.execute(`const l = document.getElementById("syncLine"); return l ? l.textContent : "";`);

async function loggedIn(app) {
  await waitFor('the main area', () => app.execute(`return !document.getElementById("appShell").hidden
    && document.getElementById("loginGate").hidden;`), 20000, 50);
  await waitFor('the first sync', async () => (await syncLine(app)).startsWith('已同步'), 15000);
}

test('two profiles, one account service: added on A shows on B, removed on B is gone from A, an alert of A in the history database of B, push routing without keys, a conflict while A is cut off keeps both edits', async () => {
  const service = freshDataHome();
  const homeA = freshDataHome();
  const homeB = freshDataHome();
  const account = await startAccount(service.dir);
  const relay = await startRelay(account.base);
  const env = { FERRANT_AUTH_BASE: account.base, FERRANT_QUOTE_BASE: 'http://127.0.0.1:9' };
  let a;
  let b;
  try {
    a = await startApp({ dataHome: homeA.dir, env: { ...env, FERRANT_AUTH_BASE: relay.base } });
    await loggedIn(a);
    b = await startApp({ dataHome: homeB.dir, env });
    await loggedIn(b);
    assert.deepEqual(await watched(b), []);

    const before = await syncedVersion(a);
    await a.executeAsync(`(await import(${WATCHLIST})).addStock("600519", "贵州茅台");`);
    await waitFor('A to write the addition', async () => (await syncedVersion(a)) > before, 15000);

    await b.executeAsync(`await (await import(${SYNC})).syncNow();`);
    await waitFor('the stock on B', async () => (await watched(b)).includes('600519'), 10000);
    assert.equal(await b.execute('return document.querySelector("#monitorBody tr[data-code=\\"600519\\"]").dataset.name;'), '贵州茅台');

    const beforeRemoval = await syncedVersion(b);
    await b.execute('document.querySelector(\'#monitorBody .rm-btn[data-code="600519"]\').click();');
    await waitFor('B to write the removal', async () => (await syncedVersion(b)) > beforeRemoval, 15000);

    await a.executeAsync(`await (await import(${SYNC})).syncNow();`);
    await waitFor('the stock gone from A', async () => !(await watched(a)).includes('600519'), 10000);
    assert.match(await syncLine(a), /^已同步 \d\d:\d\d$/);

    // An alert raised on A lands in B's own history database with B's next sync.
    await a.executeAsync(`(await import(${HISTORY})).appendHistory({ code: "601899", name: "紫金矿业" },
      { date: "10:32", score: 81.5, level: "L3", level_label: "爆量", direction: "UP", reasons: ["放量"] }, "10:32-81.5-L3");
      await (await import(${SYNC})).syncNow();`);
    await b.executeAsync(`await (await import(${SYNC})).syncNow();`);
    const onB = await b.executeAsync('return await window.desktopApi.historyQuery({ code: "601899" });');
    assert.deepEqual(onB.rows.map((r) => [r.code, r.name, r.level, r.key]), [['601899', '紫金矿业', 'L3', '10:32-81.5-L3']]);
    await b.executeAsync(`await (await import(${SYNC})).syncNow();`);
    assert.equal((await b.executeAsync('return await window.desktopApi.historyQuery({ code: "601899" });')).total, 1);

    // A push channel made on A comes to B with its routing and without its keys: it sends
    // nothing there; a routing change on A follows. The service never holds a key.
    const SECRET = 'SECsyncsecret0123456789';
    const HOOK = 'http://127.0.0.1:9/push/dingtalk/robot/send?access_token=synchooktoken42';
    const made = await a.executeAsync(`return await window.desktopApi.savePushChannel({ kind: "dingtalk", name: "交易群",
      minLevel: "L2", codes: ["600519"], url: "${HOOK}", secret: "${SECRET}" });`);
    await a.executeAsync(`await (await import(${SYNC})).syncNow();`);
    await b.executeAsync(`await (await import(${SYNC})).syncNow();`);
    const channelOnB = async () => (await b.executeAsync('return await window.desktopApi.pushChannels();')).find((c) => c.id === made.id);
    const arrived = await channelOnB();
    assert.deepEqual([arrived.name, arrived.kind, arrived.min_level, arrived.codes, arrived.needs_key, arrived.url, arrived.secret],
      ['交易群', 'dingtalk', 'L2', ['600519'], true, '', '']);
    assert.deepEqual(await b.executeAsync(`return await window.desktopApi.pushAlert({ key: "10:35-90-L3", code: "600519",
      name: "贵州茅台", level: "L3", alertTime: "10:35" });`), { channels: 0 });
    const token = await a.execute('return localStorage.getItem("auth_token");');
    const held = await (await fetch(`${account.base}/api/user/state`, { headers: { Authorization: `Bearer ${token}` } })).text();
    for (const word of [SECRET, 'synchooktoken42', '127.0.0.1:9']) assert.equal(held.includes(word), false, word);
    assert.match(held, /"minLevel":"L2"/);
    await a.executeAsync(`await window.desktopApi.savePushChannel({ id: "${made.id}", minLevel: "L3", quietStart: "22:00", quietEnd: "07:00" });
      await (await import(${SYNC})).syncNow();`);
    await b.executeAsync(`await (await import(${SYNC})).syncNow();`);
    const followed = await channelOnB();
    assert.deepEqual([followed.min_level, followed.quiet_start, followed.quiet_end, followed.needs_key], ['L3', '22:00', '07:00', true]);

    // The page's own round trip on loopback (read, merge, history read; nothing to write), printed.
    const rounds = await b.executeAsync(`const sync = await import(${SYNC});
      const times = [];
      for (let i = 0; i < 20; i += 1) {
        const start = performance.now();
        await sync.syncNow();
        times.push(performance.now() - start);
      }
      return times.sort((x, y) => x - y);`);
    console.log(`page sync round (no change), 20 rounds: median ${rounds[10].toFixed(1)} ms, max ${rounds[19].toFixed(1)} ms`);

    // A loses the service; both edit: A removes one stock and adds another, B adds a third.
    for (const [app, code, name] of [[a, '000001', '平安银行'], [a, '600036', '招商银行'], [b, '300750', '宁德时代']]) {
      await app.executeAsync(`(await import(${WATCHLIST})).addStock("${code}", "${name}");`);
    }
    await waitFor('A and B to sync the three stocks', async () => {
      for (const app of [a, b]) await app.executeAsync(`await (await import(${SYNC})).syncNow();`);
      return (await watched(a)).length === 3 && (await watched(b)).length === 3;
    }, 20000, 500);
    relay.cut();
    const beforeB = await syncedVersion(b);
    await a.execute('document.querySelector(\'#monitorBody .rm-btn[data-code="000001"]\').click();');
    await a.executeAsync(`(await import(${WATCHLIST})).addStock("601318", "中国平安");`);
    await waitFor('A to say it cannot sync', async () => (await syncLine(a)).startsWith('同步失败：无法连接账号服务'), 15000);
    await b.executeAsync(`(await import(${WATCHLIST})).addStock("002594", "比亚迪");`);
    await waitFor('B to write its addition', async () => (await syncedVersion(b)) > beforeB, 15000);

    relay.mend();
    await a.executeAsync(`await (await import(${SYNC})).syncNow();`);
    await b.executeAsync(`await (await import(${SYNC})).syncNow();`);
    const expected = ['600036', '300750', '002594', '601318'];
    await waitFor('the merge on both', async () => JSON.stringify(await watched(a)) === JSON.stringify(expected)
      && JSON.stringify(await watched(b)) === JSON.stringify(expected), 15000);
  } catch (e) {
    e.message += `\n--- ferrant-account output ---\n${account.log.join('')}`;
    throw e;
  } finally {
    if (a) await a.stop();
    if (b) await b.stop();
    await relay.close();
    account.stop();
    for (const home of [service, homeA, homeB]) home.remove();
  }
});
