// How many alerts a trader gets: the real app on its default settings watches eight stocks of the
// simulator for 30 simulated minutes, and per stock the desktop notifications (at a notification
// service of our own on a private session bus), the pushes (at the simulator's push receiver,
// through one 钉钉 channel on its default lowest level L1) and the alert history rows are set
// beside the distinct surges and limit events the simulator made for that stock.
//   node bench/alert_count.mjs [BUILD_DIR] [--minute-seconds=S] [--minutes=N] [--start=HH:MM]
// Defaults: the live pace (60 real seconds a simulated minute, the monitor's default scan every
// 60 s), 30 minutes from 09:50. Without a display it runs itself again under xvfb-run.
// Prints one row per stock; exit status 1 when a figure is above its stock's distinct events.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

const root = path.resolve(import.meta.dirname, '..');
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const given = args.find((a) => a.startsWith(`--${name}=`));
  return given ? given.slice(name.length + 3) : fallback;
};
const build = path.resolve(args.find((a) => !a.startsWith('--')) || 'build');
const minuteSeconds = Number(option('minute-seconds', '60'));
const minutes = Number(option('minutes', '30'));
const start = option('start', '09:50');

if (!process.env.DISPLAY && !process.env.ALERT_COUNT_UNDER_XVFB) {
  const run = spawnSync('xvfb-run', ['-a', '-s', '-screen 0 1600x1200x24 -nolisten tcp', process.execPath,
    ...process.argv.slice(1)], { stdio: 'inherit', env: { ...process.env, ALERT_COUNT_UNDER_XVFB: '1' } });
  process.exit(run.status ?? 1);
}

process.env.FERRANT_BUILD_DIR = build;
const { freshDataHome, sleep, startApp, startSim, waitFor } = await import(path.join(root, 'tests/shell/harness.mjs'));

// Two surges that fade, a single heavy minute, a run to the up limit, a seal that breaks and seals
// again, a fall to the down limit, and two quiet stocks.
const WATCHED = [
  ['600519', '贵州茅台'], ['300059', '东方财富'], ['300750', '宁德时代'], ['601899', '紫金矿业'],
  ['601127', '赛力斯'], ['000656', '*ST金科'], ['000858', '五粮液'], ['600036', '招商银行'],
];
const STATE_KEY = 'velmora-desktop-state-v1';
const APP_FOLDER = 'com.stock.velmora';

/// A private session bus with tests/shell/fake_notifications.py on it; `calls` are what it got.
async function startNotificationService() {
  const dir = mkdtempSync(path.join(tmpdir(), 'tidewell-bus-'));
  const address = `unix:path=${path.join(dir, 'bus')}`;
  const bus = spawn('dbus-daemon', ['--session', '--nofork', `--address=${address}`], { stdio: 'ignore' });
  await waitFor('the session bus', () => existsSync(path.join(dir, 'bus')), 5000, 20);
  // Debian's own python3 has the GObject bindings (python3-gi); another one first on PATH may not.
  const python = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
  const service = spawn(python, [path.join(root, 'tests/shell/fake_notifications.py')], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address }, stdio: ['ignore', 'pipe', 'inherit'],
  });
  const calls = [];
  let ready = false;
  let rest = '';
  service.stdout.on('data', (chunk) => {
    const lines = (rest + chunk).split('\n');
    rest = lines.pop();
    for (const line of lines) {
      const record = JSON.parse(line);
      if (record.ready) ready = true; else calls.push(record);
    }
  });
  const stop = () => { service.kill(); bus.kill(); rmSync(dir, { recursive: true, force: true }); };
  try {
    await waitFor('the notification service', () => ready, 10000, 20);
  } catch (e) { stop(); throw e; }
  return { env: { DBUS_SESSION_BUS_ADDRESS: address, NO_AT_BRIDGE: '1' }, calls, stop };
}

// The session minute index of "HH:MM": 09:30 is 0, 11:30 is 120, 13:01 is 121.
const sessionIndex = (hhmm) => {
  const m = Number(hhmm.slice(0, 2)) * 60 + Number(hhmm.slice(-2));
  return m <= 690 ? Math.max(0, m - 570) : Math.min(240, Math.max(120, m - 780 + 120));
};

async function getJson(url) {
  const response = await fetch(url, { signal: AbortSignal.timeout(10000) });
  return response.json();
}

let failed = false;
let service;
let sim;
let app;
const data = freshDataHome();
try {
  service = await startNotificationService();
  sim = await startSim({ 'minute-seconds': minuteSeconds, 'session-start': start, 'auto-scan-seconds': 1 });
  const config = path.join(data.dir, 'config', APP_FOLDER);
  mkdirSync(config, { recursive: true, mode: 0o700 });
  writeFileSync(path.join(config, 'push.json'), JSON.stringify({ version: 1, channels: [{
    id: 'ch-count', kind: 'dingtalk', name: '模拟钉钉群', enabled: true, min_level: 'L1',
    url: `${sim.base}/push/dingtalk/robot/send?access_token=count`, secret: 'SECtidewell-demo' }] }), { mode: 0o600 });
  mkdirSync(path.join(data.dir, APP_FOLDER), { recursive: true });
  writeFileSync(path.join(data.dir, APP_FOLDER, 'notification-permission'), 'granted\n');

  app = await startApp({ dataHome: data.dir, env: { ...sim.env, ...service.env, FERRANT_SIMULATED_SESSION: '1' } });
  const mainShown = () => app.execute('return !document.getElementById("appShell").hidden && document.getElementById("loginGate").hidden;');
  await waitFor('the main area after the simulated scan', mainShown, 30000);
  // The watchlist as a restart finds it; every setting at its default.
  const saved = { watchlist: WATCHED.map(([code, name]) => ({ code, name, lastAlertKey: '' })), monitoringOn: false };
  await app.execute('window.__before = true; localStorage.setItem(arguments[0], arguments[1]); location.reload();',
    STATE_KEY, JSON.stringify(saved));
  await waitFor('the page again', () => app.execute('return !window.__before && document.readyState === "complete";'), 15000);
  await waitFor('the main area', mainShown, 15000);
  await app.click(await app.find('#toggleMonitorBtn'));
  const settings = await app.execute(`return ["monitorSec", "compareInterval", "monitorMode"]
    .map((id) => document.getElementById(id).value).join(" / ");`);
  const began = (await getJson(`${sim.base}/sim/quotes/clock`)).time;
  console.log(`simulator: ${minuteSeconds} s a minute from ${start}; monitor started at ${began.slice(0, 2)}:${began.slice(2)}` +
    ` (每 ${settings.split(' / ')[0]} 秒, 对比 ${settings.split(' / ')[1]} 分钟, ${settings.split(' / ')[2]})`);

  const first = sessionIndex(start);
  await waitFor(`${minutes} simulated minutes`, async () => (await getJson(`${sim.base}/sim/quotes/clock`)).index >= first + minutes,
    (minutes + 2) * minuteSeconds * 1000 + 60000, 1000);
  // Let the cycle under way end, then stop, so that every figure is of the same moment.
  await app.click(await app.find('#toggleMonitorBtn'));
  await waitFor('the last cycle to end', () => app.execute('return document.getElementById("scanStatus").classList.contains("done");'), 60000)
    .catch(() => {});
  await sleep(3000);  // pushes on their way

  const history = await app.execute('const s = JSON.parse(localStorage.getItem(arguments[0]) || "{}"); return s.alertHistory || [];', STATE_KEY);
  const pushes = (await getJson(`${sim.base}/sim/push/received`)).filter((r) => r.accepted);
  const notes = service.calls.filter((c) => c.method === 'Notify');
  const events = await getJson(`${sim.base}/sim/quotes/events?codes=${WATCHED.map(([code]) => code).join(',')}`);
  const end = events.time;

  const rows = [];
  for (const [code, name] of WATCHED) {
    const story = events.stocks.find((s) => s.code === code) || { moves: [], limits: [] };
    const inWindow = (e) => e.index >= first;
    const surges = story.moves.filter(inWindow);
    const limits = story.limits.filter(inWindow);
    const distinct = surges.length + limits.length;
    const row = {
      code, name,
      notifications: notes.filter((n) => `${n.summary} ${n.body}`.includes(`(${code})`)).length,
      pushes: pushes.filter((p) => p.text.includes(code)).length,
      history: history.filter((h) => h.code === code).length,
      distinct,
      made: [...surges.map((s) => `${s.kind} ${s.time}`), ...limits.map((l) => `${l.event} ${l.time}`)].join(', ') || '-',
    };
    row.ok = row.notifications <= distinct && row.pushes <= distinct && row.history <= distinct;
    if (!row.ok) failed = true;
    rows.push(row);
  }
  console.log(`window ${start}–${end} (${minutes} simulated minutes), eight watched stocks, default settings`);
  console.log('code    name       notifications pushes history | distinct  what the simulator made');
  // Padded to the width a terminal gives it: a Chinese character takes two columns.
  const padName = (name) => name + ' '.repeat(Math.max(0, 10 - [...name].reduce((w, c) => w + (c.charCodeAt(0) > 0x2e80 ? 2 : 1), 0)));
  for (const r of rows) {
    console.log(`${r.code}  ${padName(r.name)} ${String(r.notifications).padStart(6)} ${String(r.pushes).padStart(8)}` +
      ` ${String(r.history).padStart(7)} | ${String(r.distinct).padStart(5)} ${r.ok ? '  ' : '✗ '} ${r.made}`);
  }
  const sum = (key) => rows.reduce((n, r) => n + r[key], 0);
  console.log(`total          ${String(sum('notifications')).padStart(6)} ${String(sum('pushes')).padStart(8)}` +
    ` ${String(sum('history')).padStart(7)} | ${String(sum('distinct')).padStart(5)}`);
  // What was announced, as the history keeps it, so that every figure can be checked by eye.
  for (const [code, name] of WATCHED) {
    const rows = history.filter((h) => h.code === code).reverse();
    if (rows.length) console.log(`${name} (${code}): ${rows.map((h) => `${h.alertTime} ${h.level} ${h.reasons}`).join(' ; ')}`);
  }
  if (failed) console.error('goal missed: a stock got more notifications, pushes or history rows than the surges and limit events it made');
} catch (err) {
  console.error(String(err && err.stack ? err.stack : err));
  failed = true;
} finally {
  if (app) await app.stop();
  sim?.stop();
  service?.stop();
  data.remove();
}
process.exit(failed ? 1 : 0);
