// The sensitivity replay against a live run of the real app over the same simulated session: the
// monitor scans the watched stocks minute by minute (the simulator's clock stands still at each
// minute while the scans of it run, two scans a minute as a 10 s polling makes them), at a
// sensitivity chosen with one click on the set-up tab; then the replay of the same stocks and
// minutes lists, for that sensitivity, exactly the alerts the live run announced (minute, stock,
// level), at a pace sixty times the market's: the episodes' repeat time counts market minutes on
// both sides, and a stock sealed at its limit is quiet on both.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { freshDataHome, startApp, startSim, waitFor } from './harness.mjs';

const STATE_KEY = 'velmora-desktop-state-v1';
// Two surges that fade, a single heavy minute, a run to the up limit that seals, and quiet stocks.
// The history's rows with a score are the detector's (the limit events have none).
const WATCHED = [['600519', '贵州茅台'], ['300059', '东方财富'], ['300750', '宁德时代'], ['000858', '五粮液'],
  ['600036', '招商银行'], ['601899', '紫金矿业'], ['601127', '赛力斯']];
const FIRST = 9 * 60 + 31;
const LAST = 10 * 60 + 50;

const clockText = (m) => `${String(Math.floor(m / 60)).padStart(2, '0')}:${String(m % 60).padStart(2, '0')}`;
// Today in China, the simulator's session day.
const chinaDay = () => new Date(Date.now() + 8 * 3600 * 1000).toISOString().slice(0, 10);

async function setClock(sim, text) {
  const response = await fetch(`${sim.base}/sim/quotes/clock`, { method: 'POST', body: text, signal: AbortSignal.timeout(10000) });
  assert.equal(response.status, 200, `the clock ${text}`);
}

async function scanOnce(app) {
  await app.execute(`const badge = document.getElementById("scanStatus"); badge.className = "scan-status";
    document.getElementById("scanNowBtn").click();`);
  await waitFor('the scan to end', () => app.execute('return document.getElementById("scanStatus").classList.contains("done");'), 15000, 20);
}

test('the replay of a preset lists the alerts a live run of the monitor announced over the same minutes', async () => {
  const day = chinaDay();
  const sim = await startSim({ clock: clockText(FIRST), 'auto-scan-seconds': 1 });
  const data = freshDataHome();
  let app;
  try {
    await setClock(sim, `${day} ${clockText(FIRST)}`);
    app = await startApp({ dataHome: data.dir, env: { ...sim.env, FERRANT_SIMULATED_SESSION: '1' } });
    const mainShown = () => app.execute('return !document.getElementById("appShell").hidden && document.getElementById("loginGate").hidden;');
    await waitFor('the main area after the simulated scan', mainShown, 30000);
    const saved = {
      settings: { preset: 'balanced', monitorSec: '10', monitorMode: 'always', compareInterval: '' },
      watchlist: WATCHED.map(([code, name]) => ({ code, name, lastAlertKey: '' })), alertHistory: [], monitoringOn: false,
    };
    await app.execute('window.__before = true; localStorage.setItem(arguments[0], arguments[1]); location.reload();',
      STATE_KEY, JSON.stringify(saved));
    await waitFor('the page again', () => app.execute('return !window.__before && document.readyState === "complete";'), 15000);
    await waitFor('the main area', mainShown, 15000);

    // One click on the set-up tab makes 宽松 the live sensitivity.
    await app.execute(`document.querySelector('.tab[data-tab="setup"]').click();
      document.querySelector('#tab-setup .sub-tab[data-subtab="params"]').click();
      document.querySelector('.sensitivity-btn[data-sensitivity="loose"]').click();`);
    const saved2 = await app.execute('return JSON.parse(localStorage.getItem(arguments[0])).settings.sensitivity;', STATE_KEY);
    assert.equal(saved2.preset, 'loose');

    for (let m = FIRST; m <= LAST; m += 1) {
      await setClock(sim, `${day} ${clockText(m)}`);
      await scanOnce(app);
      await scanOnce(app);  // the same minute again: no new data
    }
    const live = (await app.execute('return JSON.parse(localStorage.getItem(arguments[0])).alertHistory;', STATE_KEY))
      .filter((r) => typeof r.score === 'number')
      .map((r) => `${r.alertTime} ${r.code} ${r.levelLabel}`).reverse();

    // The replay at the same moment, through the set-up tab's button; the list of each preset.
    await app.execute('document.getElementById("replayLine").textContent = ""; document.getElementById("replayBtn").click();');
    const line = await waitFor('the replay line', () => app.execute(
      `const line = document.querySelector("#replayLine .failure-line");
      return line && (line.textContent.startsWith("今日") || line.textContent.startsWith("回放失败")) ? line.textContent : null;`), 15000);
    assert.match(line, /^今日自选股：宽松 \d+ 次 · 平衡 \d+ 次 · 严格 \d+ 次$/);
    const listed = async (preset) => app.execute(`const view = document.getElementById("replayView");
      view.value = arguments[0]; view.dispatchEvent(new Event("change"));
      return Array.from(document.getElementById("replayBody").rows, (row) => Array.from(row.cells, (c) => c.textContent.trim()))
        .filter((cells) => cells.length >= 4).map(([time, stock, level]) => time + " " + stock.split(" ").pop() + " " + level);`, preset);
    const loose = await listed('loose');
    assert.ok(live.length >= 3, `the stretch has alerts to compare: ${live.join('; ')}`);
    assert.deepEqual(loose, live, 'the replay of 宽松 is the live run');
    assert.equal(line.match(/宽松 (\d+) 次/)[1], String(live.length), line);
  } finally {
    if (app) await app.stop();
    data.remove();
    sim.stop();
  }
});
