// Prints the detail panel's figures in the real app (WebKitGTK) against the simulator; not a test.
//   xvfb-run -a node tests/shell/measure-detail.mjs [RUNS=5] [REFRESHES=20] [OTHER_APP]
// OTHER_APP (e.g. a build of an older version) is measured in the same run, its apps started in
// turn with this build's, and printed beside.
// first open: from the moment both answers are in hand (the bridge's two methods answer at once
// with answers fetched beforehand) to the frame after the panel drew both charts, in a fresh app
// each run (the charts made for the first time), and again in the same app for another stock.
// The page loads the chart library a few seconds after start and then makes the charts when it
// is idle; the library's loading and parsing is timed on its own right after the page loads, and
// the first opening comes SETTLE_MS after the main area shows, as a trader's first click would.
// refresh: the 分时 fetched again after a scan cycle, from answer to painted frame.
// A frame counts as painted when a task queued from its animation-frame callback runs (after the
// frame's rendering); an idle frame measured the same way is printed beside, for scale.
// chart code: the vendored library's size.
import { statSync } from 'node:fs';
import path from 'node:path';

import { APP, freshDataHome, sleep, startApp, startSim, waitFor } from './harness.mjs';

const runs = Number(process.argv[2] ?? 5);
const refreshes = Number(process.argv[3] ?? 20);
const apps = [APP, ...(process.argv[4] ? [path.resolve(process.argv[4])] : [])];
const SETTLE_MS = 7000;
const VENDOR = path.resolve('ui/vendor/uplot');

const LIBRARY = `
  const t0 = performance.now();
  const charts = await import("./app/detail/charts.js");
  const before = typeof window.uPlot;
  await charts.loadChartLibrary();
  return [performance.now() - t0, before];`;

// In the page: answers fetched first, then the bridge patched to hand them over at once.
const PREPARE = `
  const api = window.desktopApi;
  const minute = await api.getMinuteChart("600519");
  const daily = await api.getDailyChart("600519", 600);
  window.__answers = { minute, daily };
  api.getMinuteChart = async () => window.__answers.minute;
  api.getDailyChart = async () => window.__answers.daily;
  window.__detail = await import("./app/detail/detail.js");
  return [minute.minutes.length, daily.bars.length, daily.signals.length];`;

// Opens the panel and resolves with the milliseconds until the frame after both charts drew.
const OPEN = `
  const frame = () => new Promise((r) => requestAnimationFrame(() => { const c = new MessageChannel(); c.port1.onmessage = r; c.port2.postMessage(0); }));
  const drawn = () => ["detailMinuteStatus", "detailDailyStatus"].every((id) => document.getElementById(id).textContent.startsWith("更新于"));
  window.__detail.closeDetail();
  await frame();
  const t0 = performance.now();
  const made = document.querySelectorAll("#detailMinuteChart canvas, #detailDailyChart canvas").length;
  window.__detail.openDetail(arguments[0], "测试");
  while (!drawn()) await new Promise((r) => setTimeout(r, 0));
  const script = performance.now() - t0;
  await frame();
  return [performance.now() - t0, script, made];`;

const REFRESH = `
  const frame = () => new Promise((r) => requestAnimationFrame(() => { const c = new MessageChannel(); c.port1.onmessage = r; c.port2.postMessage(0); }));
  const status = document.getElementById("detailMinuteStatus");
  const times = [];
  for (let i = 0; i < arguments[0]; i += 1) {
    const m = window.__answers.minute;
    window.__answers.minute = { ...m, minutes: m.minutes.map((x) => ({ ...x, price: x.price * (1 + (i % 2 ? 0.001 : -0.001)) })) };
    status.textContent = "";
    const t0 = performance.now();
    window.__detail.refreshDetail();
    while (!status.textContent.startsWith("更新于")) await new Promise((r) => setTimeout(r, 0));
    await frame();
    times.push(performance.now() - t0);
  }
  return times;`;

// The same wait for a painted frame with nothing changed.
const IDLE = `
  const times = [];
  for (let i = 0; i < arguments[0]; i += 1) {
    const t0 = performance.now();
    await new Promise((r) => requestAnimationFrame(() => { const c = new MessageChannel(); c.port1.onmessage = r; c.port2.postMessage(0); }));
    times.push(performance.now() - t0);
  }
  return times;`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (xs) => `median ${median(xs).toFixed(1)}, max ${Math.max(...xs).toFixed(1)} (${xs.map((x) => x.toFixed(0)).join(', ')})`;

async function measure(binary, run) {
  const r = { library: null, cold: [], warm: [], refresh: [], idle: [], shape: null };
  const data = freshDataHome();
  const app = await startApp({ dataHome: data.dir, env: sim.env, binary });
  try {
    const [ms, before] = await app.executeAsync(LIBRARY);
    if (before === 'undefined') r.library = ms;
    await waitFor('the main area', () => app.execute('return !document.getElementById("appShell").hidden;'), 30000);
    r.shape = await app.executeAsync(PREPARE);
    await sleep(SETTLE_MS);
    r.cold = await app.executeAsync(OPEN, '600519');
    r.warm = await app.executeAsync(OPEN, '000001');
    if (run === runs - 1) {
      r.refresh = await app.executeAsync(REFRESH, refreshes);
      r.idle = await app.executeAsync(IDLE, refreshes);
    }
  } finally {
    await app.stop();
    data.remove();
  }
  return r;
}

const sim = await startSim({ clock: '15:00', 'auto-scan-seconds': 1 });
const results = apps.map(() => []);
try {
  for (let run = 0; run < runs; run += 1) {
    for (let a = 0; a < apps.length; a += 1) results[a].push(await measure(apps[a], run));
  }
} finally {
  sim.stop();
}
const size = (name) => statSync(path.join(VENDOR, name)).size;
const shape = results[0][0].shape;
console.log(`answers: ${shape[0]} minutes, ${shape[1]} daily bars, ${shape[2]} signals`);
apps.forEach((binary, a) => {
  const rs = results[a];
  const library = rs.map((r) => r.library).filter((ms) => ms !== null);
  const last = rs[rs.length - 1];
  console.log(`--- ${binary}`);
  console.log(`chart library load and parse (ms), ${library.length} fresh apps: ${library.length ? fmt(library) : 'none measured'}`);
  console.log(`first open in a fresh app, answers in hand → painted frame (ms), ${runs} runs: ${fmt(rs.map((r) => r.cold[0]))}`);
  console.log(`  of it until both charts drew (script, before the frame): ${fmt(rs.map((r) => r.cold[1]))}; charts made before it: ${rs.map((r) => r.cold[2]).join(', ')}`);
  console.log(`open again, for another stock (ms): ${fmt(rs.map((r) => r.warm[0]))}`);
  console.log(`  of it until both charts drew: ${fmt(rs.map((r) => r.warm[1]))}`);
  console.log(`分时 refresh, answer → painted frame (ms), ${refreshes} refreshes: ${fmt(last.refresh)}`);
  console.log(`an idle frame, for scale (ms): ${fmt(last.idle)}`);
});
console.log(`vendored chart code: uPlot.iife.min.js ${size('uPlot.iife.min.js')} bytes, uPlot.min.css ${size('uPlot.min.css')} bytes`);
