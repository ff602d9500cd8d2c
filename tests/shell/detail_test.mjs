// The stock detail panel in the real app against the simulator: opened from the watchlist, its
// two charts draw in WebKitGTK (uPlot served from the app's own files) and show this stock's alert.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import { freshDataHome, startApp, startSim, waitFor } from './harness.mjs';

const STATE_KEY = 'velmora-desktop-state-v1';
const shanghaiDate = () => new Date(Date.now() + 8 * 3600 * 1000).toISOString().slice(0, 10);

describe('the stock detail panel', () => {
  test('opens from the watchlist and draws the 分时 and the daily K-line', async () => {
    // A session frozen at 10:30; the QR code counts as scanned a second after it shows.
    const sim = await startSim({ clock: '10:30', 'auto-scan-seconds': 1 });
    const data = freshDataHome();
    mkdirSync(path.join(data.dir, 'com.stock.velmora'), { recursive: true });
    writeFileSync(path.join(data.dir, 'com.stock.velmora/notification-permission'), 'granted\n');
    let app;
    try {
      app = await startApp({ dataHome: data.dir, env: sim.env });
      const mainShown = () => app.execute('return !document.getElementById("appShell").hidden && document.getElementById("loginGate").hidden;');
      await waitFor('the main area after the simulated scan', mainShown, 30000);

      // A watched stock with an L2 alert at 10:05 today, as a restart would find them.
      const saved = {
        settings: { preset: 'balanced', monitorSec: '60', monitorMode: 'smart', compareInterval: '30' },
        watchlist: [{ code: '600519', name: '贵州茅台', lastAlertKey: '' }],
        alertHistory: [{ detectTime: `${shanghaiDate()} 10:05:30`, name: '贵州茅台', code: '600519', alertTime: '10:05',
          score: 66, volRatio: 2.4, level: 'L2', levelLabel: '明显放量', direction: 'UP', reasons: '-' }],
        monitoringOn: false,
      };
      await app.execute(`window.__before = true; localStorage.setItem(arguments[0], arguments[1]); location.reload();`,
        STATE_KEY, JSON.stringify(saved));
      await waitFor('the page again', () => app.execute('return !window.__before && document.readyState === "complete";'), 15000);
      await waitFor('the main area', mainShown, 15000);

      await app.click(await app.find('.tab[data-tab="setup"]'));
      await app.click(await app.find('#monitorBody tr[data-code="600519"] td.cell-name'));
      await waitFor('both charts', () => app.execute(`return ["detailMinuteStatus", "detailDailyStatus"]
        .every((id) => document.getElementById(id).textContent.startsWith("更新于"));`), 20000);
      assert.equal(await app.execute('return document.getElementById("detailTitle").textContent;'), '贵州茅台 (600519)');

      // Each canvas holds a picture: a share of its pixels painted, red and green among them,
      // and on the 分时 the L2 alert's orange mark.
      const canvases = await app.executeAsync(`
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const near = (d, i, rgb) => rgb.every((v, k) => Math.abs(d[i + k] - v) <= 6);
        return ["detailMinuteChart", "detailDailyChart"].map((id) => {
          const canvas = document.querySelector("#" + id + " canvas");
          const d = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
          let painted = 0, red = 0, green = 0, orange = 0;
          for (let i = 0; i < d.length; i += 4) {
            if (d[i + 3] === 0) continue;
            painted += 1;
            if (near(d, i, [244, 63, 94])) red += 1;
            if (near(d, i, [16, 185, 129])) green += 1;
            if (near(d, i, [249, 115, 22])) orange += 1;
          }
          return { id, pixels: canvas.width * canvas.height, painted, red, green, orange };
        });`);
      for (const c of canvases) {
        assert.ok(c.pixels > 100000, `${c.id} has a size: ${JSON.stringify(c)}`);
        assert.ok(c.painted > c.pixels * 0.02, `${c.id} drew: ${JSON.stringify(c)}`);
        assert.ok(c.red > 50 && c.green > 50, `${c.id} has red and green: ${JSON.stringify(c)}`);
      }
      assert.ok(canvases[0].orange > 10, `the 分时 marks the L2 alert: ${JSON.stringify(canvases[0])}`);

      await app.request('POST', '/actions', { actions: [{ type: 'key', id: 'kb', actions: [{ type: 'keyDown', value: '\uE00C' }, { type: 'keyUp', value: '\uE00C' }] }] });
      await waitFor('the panel to close on Escape', () => app.execute('return document.getElementById("detailPanel").hidden;'), 5000);
    } finally {
      if (app) await app.stop();
      data.remove();
      sim.stop();
    }
  });
});
