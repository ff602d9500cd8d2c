// One simulated session of a watched stock, for the outcome journey and its README screenshot:
// earlier alerts of the day in the lasting history, the stock's rocket alerting, the clock moved
// on by half an hour and to the close, each step one scan cycle (扫描一次) of the real app.
import { spawnSync } from 'node:child_process';
import path from 'node:path';

import { BUILD_DIR, waitFor } from './harness.mjs';

/** "HH:MM" of a session minute index (09:30 is 0, 11:30 120, 13:01 121, 15:00 240). */
export function sessionClock(index) {
  const minute = index <= 120 ? 570 + index : 780 + index - 120;
  return `${String(Math.floor(minute / 60)).padStart(2, '0')}:${String(minute % 60).padStart(2, '0')}`;
}

/** Today's China date, the simulator's session day. */
export function chinaToday() {
  return new Date(Date.now() + 8 * 3600000).toISOString().slice(0, 10);
}

/** The first rocket of the day that starts between 09:50 and 10:30, as {code, name, index}. */
export async function pickRocket(sim) {
  const surges = await (await fetch(`${sim.base}/sim/quotes/surges`, { signal: AbortSignal.timeout(10000) })).json();
  const rocket = surges.find((s) => s.kind === 'rocket' && s.index >= 20 && s.index <= 60);
  if (!rocket) throw new Error(`no rocket between 09:50 and 10:30: ${JSON.stringify(surges.slice(0, 5))}`);
  return rocket;
}

export async function setClock(sim, index) {
  const response = await fetch(`${sim.base}/sim/quotes/clock`, { method: 'POST', body: `${chinaToday()} ${sessionClock(index)}`,
    signal: AbortSignal.timeout(10000) });
  if (response.status !== 200) throw new Error(`the simulator's clock answered ${response.status}`);
}

// The page's own form of a detection time: the local date and time.
function localDateTime(d) {
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
}

/** The alert times of seedEarlierAlerts. */
export function earlierAlertTimes(rocket, count) {
  return Array.from({ length: count }, (_, i) => sessionClock(rocket.index - 15 + i));
}

/**
 * Stores `count` alerts of the stock raised earlier today (a minute apart, 15 minutes before its
 * rocket; every third one ↓跌) with the command runner, before the app starts.
 */
export function seedEarlierAlerts(dataDir, rocket, count) {
  const now = Date.now();
  const lines = earlierAlertTimes(rocket, count).map((alertTime, i) => {
    const down = i % 3 === 2;
    const detectAt = now - (count - i) * 60000;
    return JSON.stringify({ command: 'history_add', args: {
      detectTime: localDateTime(new Date(detectAt)), name: rocket.name, code: rocket.code, alertTime, score: 60, volRatio: 3.5, level: 'L2', levelLabel: '明显放量',
      direction: down ? 'DOWN' : 'UP', reasons: down ? '快速回落' : '明显放量', key: `${alertTime}-60-L2`, detectAt } });
  });
  const cli = spawnSync(path.join(BUILD_DIR, 'ferrant-cli'), [], { input: lines.join('\n') + '\n', encoding: 'utf8',
    env: { ...process.env, XDG_DATA_HOME: dataDir, XDG_CONFIG_HOME: path.join(dataDir, 'config') }, timeout: 30000 });
  if (cli.status !== 0) throw new Error(`ferrant-cli: ${cli.stderr}`);
}

/** The gate's QR code, the simulated scan, the main area. */
export async function logIn(app, sim) {
  await waitFor('the login QR code', () => app.execute('return document.getElementById("qrImageGate").classList.contains("loaded");'), 20000);
  await fetch(`${sim.base}/sim/account/scan`, { method: 'POST', signal: AbortSignal.timeout(10000) });
  await waitFor('the main area', () => app.execute('return !document.getElementById("appShell").hidden;'), 10000);
}

/** One scan cycle of the watchlist (扫描一次), until its badge says it is done. */
export async function scanOnce(app) {
  await app.execute('document.getElementById("scanStatus").className = "scan-status";');
  await app.click(await app.find('#scanNowBtn'));
  await waitFor('the scan cycle', () => app.execute('return document.getElementById("scanStatus").classList.contains("done");'), 30000, 100);
}

/**
 * Watches the rocket's stock comparing 5 minutes back and scans: before the rocket (the first
 * record), just after it (the alert), 30 minutes later, and at the close.
 */
export async function playSession(app, sim, rocket) {
  await app.executeAsync('const { addStock } = await import("./app/watchlist/watchlist.js"); addStock(arguments[0], arguments[1]);',
    rocket.code, rocket.name);
  const field = await app.find('#compareInterval');
  await app.clear(field);
  await app.type(field, '5\uE007');
  for (const index of [rocket.index - 3, rocket.index + 2, rocket.index + 32, 240]) {
    await setClock(sim, index);
    await scanOnce(app);
  }
}
