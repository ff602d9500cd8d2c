// The app's web process memory beside a bare WebKitGTK window's (bench/bare_window.c, a trivial
// page), after the same start; run under a display:
//   xvfb-run -a node bench/web_memory.mjs [RUNS=3] [SETTLE_SECONDS=8] [OTHER_APP]
// Each run starts the app (fresh data folder, against the simulator) as it draws by default (GL
// compositing, CPU painting), with FERRANT_WEB_ACCELERATION=gpu (WebKit's own choice: GPU painting)
// and with FERRANT_WEB_ACCELERATION=0 (no GL), and the bare window with
// WebKit's default settings and with hardware acceleration off, in turn; SETTLE_SECONDS after each page's load it reads the proportional (PSS) and resident
// (RSS) set of the web process from /proc/PID/smaps_rollup, and of the whole process tree (the
// program, its web and network processes). Medians are printed, with the ratio app / bare window.
// OTHER_APP (e.g. a build of an older version) is started in turn with the others and printed beside.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { APP, BUILD_DIR, freshDataHome, processTree, sleep, startSim, waitFor } from '../tests/shell/harness.mjs';

const runs = Number(process.argv[2] ?? 3);
const settleSeconds = Number(process.argv[3] ?? 8);
const otherApp = process.argv[4] ? path.resolve(process.argv[4]) : null;
const BARE = path.join(BUILD_DIR, 'bare-window');
for (const program of [APP, BARE]) {
  if (!existsSync(program)) {
    console.error(`bench/web_memory: ${program} is missing (make build)`);
    process.exit(1);
  }
}

function rollup(pid) {
  const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const kb = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(text)?.[1] ?? 0);
  return { pss: kb('Pss'), rss: kb('Rss') };
}

async function measure(kind, simEnv) {
  const data = freshDataHome();
  let program = BARE;
  let args = [];
  let loaded = /^loaded$/m;
  const env = { ...process.env, XDG_DATA_HOME: data.dir, XDG_CONFIG_HOME: path.join(data.dir, 'config') };
  if (kind.startsWith('app') || kind === 'other app') {
    program = kind === 'other app' ? otherApp : APP;
    if (kind in APP_DRAWING) env.FERRANT_WEB_ACCELERATION = APP_DRAWING[kind];
    loaded = /page loaded at monotonic/;
    Object.assign(env, simEnv, { FERRANT_TRACE_STARTUP: '1' });
    // The first-start question about notifications would sit over the page: answered beforehand.
    mkdirSync(path.join(data.dir, 'com.stock.velmora'), { recursive: true });
    writeFileSync(path.join(data.dir, 'com.stock.velmora/notification-permission'), 'granted\n');
  } else if (kind === 'bare, acceleration off') {
    args = ['--no-acceleration'];
  }
  const child = spawn(program, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  try {
    await waitFor(`${kind}: the page load`, () => loaded.test(stderr), 30000, 20);
    await sleep(settleSeconds * 1000);
    const procs = processTree(child.pid);
    const web = procs.filter((p) => p.comm.startsWith('WebKitWebProces'));
    if (web.length !== 1) throw new Error(`${kind}: ${web.length} web processes (${procs.map((p) => p.comm).join(', ')})`);
    const all = procs.reduce((sum, p) => {
      try { const r = rollup(p.pid); return { pss: sum.pss + r.pss, rss: sum.rss + r.rss }; } catch { return sum; }
    }, { pss: 0, rss: 0 });
    return { web: rollup(web[0].pid), all };
  } finally {
    child.kill('SIGTERM');
    await waitFor(`${kind} to end`, () => child.exitCode !== null || child.signalCode !== null, 5000).catch(() => child.kill('SIGKILL'));
    data.remove();
  }
}

const GPU_APP = 'app, FERRANT_WEB_ACCELERATION=gpu';
const CPU_APP = 'app, FERRANT_WEB_ACCELERATION=0';
const APP_DRAWING = { [GPU_APP]: 'gpu', [CPU_APP]: '0' };
const KINDS = ['app', GPU_APP, CPU_APP, 'bare, default settings', 'bare, acceleration off', ...(otherApp ? ['other app'] : [])];
const PEERS = ['bare, default settings', 'bare, acceleration off'];
const results = Object.fromEntries(KINDS.map((k) => [k, []]));
const sim = await startSim({ clock: '10:30', 'auto-scan-seconds': 1 });
try {
  for (let run = 0; run < runs; run += 1) for (const kind of KINDS) results[kind].push(await measure(kind, sim.env));
} finally {
  sim.stop();
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mb = (kb) => (kb / 1024).toFixed(1);
const pick = (kind, part, field) => median(results[kind].map((r) => r[part][field]));
console.log(`medians of ${runs} starts each, ${settleSeconds} s after the page loaded (MB)`);
for (const kind of KINDS) {
  console.log(`${kind === 'other app' ? otherApp : kind}: web process PSS ${mb(pick(kind, 'web', 'pss'))}, RSS ${mb(pick(kind, 'web', 'rss'))}; ` +
    `all its processes PSS ${mb(pick(kind, 'all', 'pss'))}`);
}
for (const [app, peer] of [...(otherApp ? ['other app'] : []), 'app', GPU_APP, CPU_APP].flatMap((a) => PEERS.map((p) => [a, p]))) {
  const ratio = (part, field) => (pick(app, part, field) / pick(peer, part, field)).toFixed(2);
  console.log(`${app} / ${peer}: web process PSS ${ratio('web', 'pss')}, RSS ${ratio('web', 'rss')}; all PSS ${ratio('all', 'pss')} (goal: web process <= 1.25)`);
}
