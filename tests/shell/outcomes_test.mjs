// How the alerts fared, in the real app against the simulator: a watched stock's alert and its
// earlier alerts of the day take their moves from the scans' own minutes (no other request), and
// the history shows them with the filter's summary line; the detail panel its stock's line.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { freshDataHome, startApp, startSim, waitFor } from './harness.mjs';
import { earlierAlertTimes, logIn, pickRocket, playSession, seedEarlierAlerts } from './outcomes_session.mjs';

const EARLIER = 5;

const minuteRequests = async (sim) => (await (await fetch(`${sim.base}/sim/quotes/stats`, { signal: AbortSignal.timeout(10000) })).json()).minute;

describe('alert outcomes', () => {
  test('alerts of a simulated session get their moves after 5, 15, 30 minutes and to the close, and the summary counts them', async () => {
    const sim = await startSim({ clock: '09:40' });
    const data = freshDataHome();
    let app;
    try {
      const rocket = await pickRocket(sim);
      seedEarlierAlerts(data.dir, rocket, EARLIER);
      app = await startApp({ dataHome: data.dir, env: { ...sim.env, FERRANT_SIMULATED_SESSION: '1' } });
      await logIn(app, sim);
      const before = await minuteRequests(sim);
      await playSession(app, sim, rocket);
      assert.equal(await minuteRequests(sim) - before, 4, 'one minute request a scan: the outcomes took no other');

      await app.click(await app.find('.sub-tab[data-subtab="history"]'));
      const rowsOf = () => app.execute(`return Array.from(document.getElementById("historyBody").rows,
        (row) => Array.from(row.cells, (cell) => cell.textContent.trim()));`);
      const rows = await waitFor('every alert with its close', async () => {
        const r = await rowsOf();
        return r.length > EARLIER && r.every((cells) => cells[10] !== '') && r;
      }, 20000, 250);
      const signedPct = /^([+-]\d+\.\d{2}|0\.00)%$/;
      const earlier = earlierAlertTimes(rocket, EARLIER);
      assert.deepEqual(rows.filter((cells) => earlier.includes(cells[3])).map((cells) => cells[3]).reverse(), earlier);
      const raised = rows.filter((cells) => !earlier.includes(cells[3]));
      assert.ok(raised.length >= 1, `the monitor raised the rocket's alert: ${JSON.stringify(rows)}`);
      // Each horizon is filled once the minutes reach it; one past 15:00 stays empty (an alert at the close).
      for (const cells of rows) {
        assert.equal(cells[2], rocket.code);
        const [h, mm] = cells[3].split(':').map(Number);
        const left = h >= 13 ? 900 - (h * 60 + mm) : 690 - (h * 60 + mm) + 120;
        [5, 15, 30].forEach((minutes, i) => {
          if (minutes <= left) assert.match(cells[7 + i], signedPct, `${cells[3]} +${minutes}: ${cells.slice(7, 11)}`);
          else assert.equal(cells[7 + i], '', `${cells[3]} +${minutes} lies past the close`);
        });
        assert.match(cells[10], signedPct, `${cells[3]} 收盘`);
      }
      // The rocket's own alert (the first the monitor raised): the price went on rising after it.
      const alert = raised.at(-1);
      assert.ok(parseFloat(alert[8]) > 0 && parseFloat(alert[10]) > 0, `the rocket's alert rose after it: ${alert}`);

      // The summary line is the table's own figures: every alert of the filter, its 15-minute moves.
      const summary = await app.execute('return document.getElementById("historyOutcomes").textContent;');
      const m = summary.match(/^预警 (\d+) 次 · 15 分钟内上涨 (\d+) % · 平均 ([+-]?\d+\.\d) % · 样本 (\d+) 个$/);
      assert.ok(m, summary);
      const moves = rows.filter((cells) => cells[8] !== '').map((cells) => parseFloat(cells[8]));
      assert.equal(Number(m[1]), rows.length);
      assert.equal(Number(m[4]), moves.length);
      assert.equal(Number(m[2]), Math.round((moves.filter((v) => v > 0).length / moves.length) * 100));
      const mean = moves.reduce((a, b) => a + b, 0) / moves.length;
      assert.ok(Math.abs(Number(m[3]) - mean) <= 0.06, `mean ${m[3]} against ${mean}`);

      // The detail panel of the stock: the line of its L3 alerts (the rocket's 爆量), too few for a rate.
      const l3 = await app.execute('return document.querySelectorAll("#historyBody .level-badge.level-l3").length;');
      assert.ok(l3 >= 1 && l3 < 5, `${l3} L3 alerts`);
      await app.click(await app.find(`#historyBody tr[data-code="${rocket.code}"] td.cell-code`));
      const line = await waitFor('the detail line', () => app.execute('return document.getElementById("detailOutcomes").textContent;'), 10000);
      assert.equal(line, `本股 L3 预警 ${l3} 次 · 样本不足`);
    } finally {
      if (app) await app.stop();
      data.remove();
      sim.stop();
    }
  });
});
