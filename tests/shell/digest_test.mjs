// The session review in the real app against the simulator: a channel that asked for the reviews,
// a morning alert in the history, and the simulated session reaching 11:30: the review arrives
// once at the simulator's push receiver and the monitor shows it as a card.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { BUILD_DIR, freshDataHome, startApp, startSim, waitFor } from './harness.mjs';

const text = (app, css) => app.execute('const el = document.querySelector(arguments[0]); return el ? el.textContent.trim() : null;', css);
const shown = (app, id) => app.execute('const el = document.getElementById(arguments[0]); return !!el && !el.hidden;', id);
const click = async (app, css) => app.click(await app.find(css));

async function post(sim, route, body = '') {
  const response = await fetch(sim.base + route, { method: 'POST', body, signal: AbortSignal.timeout(10000) });
  assert.equal(response.status, 200, `${route} answered ${response.status}`);
}

async function reviewsReceived(sim) {
  const received = await (await fetch(`${sim.base}/sim/push/received`, { signal: AbortSignal.timeout(10000) })).json();
  return received.filter((r) => r.text.includes('午间复盘'));
}

// A 钉钉 channel that takes the reviews, and a morning alert of 贵州茅台 in the lasting history.
function prepare(dataDir, sim) {
  const config = path.join(dataDir, 'config');
  mkdirSync(path.join(config, 'com.stock.velmora'), { recursive: true, mode: 0o700 });
  writeFileSync(path.join(config, 'com.stock.velmora', 'push.json'), JSON.stringify({ version: 1, channels: [{
    id: 'ch-review', kind: 'dingtalk', name: '复盘群', enabled: true, min_level: 'L3', session_digest: true,
    url: `${sim.base}/push/dingtalk/robot/send?access_token=review`, secret: 'SECtidewell-demo' }] }), { mode: 0o600 });
  const line = JSON.stringify({ command: 'history_add', args: {
    detectTime: '今天', name: '贵州茅台', code: '600519', alertTime: '10:32', score: 80, volRatio: 5.1, level: 'L3',
    levelLabel: '爆量', direction: 'UP', reasons: '爆量', key: '10:32-80-L3', detectAt: Date.now() } });
  const cli = spawnSync(path.join(BUILD_DIR, 'ferrant-cli'), [], { input: `${line}\n`, encoding: 'utf8',
    env: { ...process.env, XDG_DATA_HOME: dataDir, XDG_CONFIG_HOME: config }, timeout: 30000 });
  assert.equal(cli.status, 0, cli.stderr);
}

test('the session reaches 11:30: the midday review goes once to the channel that asked for it and shows as a card', async () => {
  // The session stands at 11:20 until the test moves it; the app is told the market is in session.
  const sim = await startSim({ clock: '11:20' });
  const data = freshDataHome();
  let app = null;
  try {
    prepare(data.dir, sim);
    app = await startApp({ dataHome: data.dir, env: { ...sim.env, FERRANT_SIMULATED_SESSION: '1' } });
    await waitFor('a QR code to scan', () => app.execute(`const image = document.getElementById("qrImageGate");
      return !image.hidden && image.classList.contains("loaded") && document.getElementById("loginStatusGate").textContent === "等待扫码...";`), 15000);
    await post(sim, '/sim/account/scan');
    await waitFor('the main area', async () => (await shown(app, 'appShell')) && !(await shown(app, 'loginGate')), 15000);

    // Watch one stock and scan: the quotes say 11:20, no review yet.
    await click(app, '.tab[data-tab="setup"]');
    const keyword = await app.find('#keyword');
    await app.type(keyword, '600519');
    await click(app, '#searchBtn');
    await waitFor('the search result', () => app.execute('return document.querySelector("#searchResults .add-stock") !== null;'), 15000);
    await click(app, '#searchResults .add-stock');
    await click(app, '.tab[data-tab="monitor"]');
    const scan = async () => {
      await click(app, '#scanNowBtn');
      await waitFor('the scan', async () => /^1 只完成/.test(await text(app, '#scanStatus')), 20000);
    };
    await scan();
    assert.equal(await shown(app, 'digestCard'), false);

    const today = (await (await fetch(`${sim.base}/sim/quotes/clock`)).json()).day_offset === 0
      ? new Date(Date.now() + 8 * 3600000).toISOString().slice(0, 10) : null;
    assert.ok(today, 'the session is on today');
    await post(sim, '/sim/quotes/clock', `${today} 11:30`);
    await scan();
    await waitFor('the review card', () => shown(app, 'digestCard'), 15000);
    assert.equal(await text(app, '#digestTitle'), `Tidewell 午间复盘 ${today.slice(5)}`);
    assert.equal(await text(app, '#digestMeta'), '已推送到 1 个通道，共 1 条');
    const lines = await app.execute('return Array.from(document.querySelectorAll("#digestBody .digest-line"), (l) => l.textContent);');
    assert.equal(lines[0], '截至 11:30 · 预警 1 次 · 涨跌停 0 次 · 雷达未运行');
    assert.match(lines[2], /^10:32 L3 爆量 贵州茅台\(600519\) ↑ \d+\.\d{2} → 11:30 \d+\.\d{2} ([+-]\d+\.\d{2}|0\.00)%$/);

    const [review] = await waitFor('the review at the push receiver', async () => {
      const got = await reviewsReceived(sim);
      return got.length > 0 && got;
    }, 15000, 250);
    assert.deepEqual([review.channel, review.accepted, review.sign], ['dingtalk', true, 'ok']);
    assert.ok(review.text.startsWith(`Tidewell 午间复盘 ${today.slice(5)}\n截至 11:30`), review.text);
    assert.ok(review.text.includes(lines[2]), 'the phone reads what the card shows');

    // More scans at 11:30 and the page's next checks: still one review.
    await scan();
    await new Promise((resolve) => setTimeout(resolve, 11000));  // past the page's next check of what is due
    await scan();
    assert.equal((await reviewsReceived(sim)).length, 1);
  } finally {
    if (app) await app.stop();
    data.remove();
    sim.stop();
  }
});
