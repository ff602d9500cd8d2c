// Prints start-up and idle figures of the real app, started as a user would (no driver); not a
// test. Run under a display:   xvfb-run -a node tests/shell/measure.mjs [IDLE_SECONDS=600] [RUNS=5]
// start → load: from just before the app is spawned to its page's first finished load, both read
// on CLOCK_MONOTONIC (the app prints its side when FERRANT_TRACE_STARTUP is set).
// memory: resident set of the app process, and proportional set of it with its web processes
// (shared library pages divided among them), after start and after IDLE_SECONDS idle.
// idle CPU: CPU time all of them used over the idle period.
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { APP, freshDataHome, processTree, sleep, waitFor } from './harness.mjs';

const idleSeconds = Number(process.argv[2] ?? 600);
const runs = Number(process.argv[3] ?? 5);
const TICKS = 100;  // USER_HZ on Linux

function stat(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');  // fields from the 3rd on
  return { ppid: Number(fields[1]), cpuTicks: Number(fields[11]) + Number(fields[12]) };
}
const rssKb = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);
const pssKb = (pid) => Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0);

function sum(procs, read) { return procs.reduce((total, p) => { try { return total + read(p.pid); } catch { return total; } }, 0); }
const mb = (kb) => (kb / 1024).toFixed(1);

async function launch() {
  const data = freshDataHome();
  // The first-start question about notifications would sit over the page: answer it beforehand.
  mkdirSync(path.join(data.dir, 'com.stock.velmora'), { recursive: true });
  writeFileSync(path.join(data.dir, 'com.stock.velmora/notification-permission'), 'granted\n');
  const startedUs = process.hrtime.bigint() / 1000n;
  const child = spawn(APP, [], {
    env: { ...process.env, XDG_DATA_HOME: data.dir, FERRANT_TRACE_STARTUP: '1' },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const loadedUs = await waitFor('the page load', () => /page loaded at monotonic (\d+) us/.exec(stderr)?.[1], 20000, 20);
  return { child, data, ms: Number(BigInt(loadedUs) - startedUs) / 1000 };
}

async function stop({ child, data }) {
  child.kill('SIGTERM');
  await waitFor('the app to end', () => child.exitCode !== null || child.signalCode !== null, 5000).catch(() => child.kill('SIGKILL'));
  data.remove();
}

const startups = [];
for (let i = 0; i < runs; ++i) {
  const run = await launch();
  startups.push(run.ms);
  if (i < runs - 1) { await stop(run); continue; }
  try {
    await sleep(2000);  // let the start settle
    const procs = processTree(run.child.pid);
    console.log(`start → page load (ms), ${runs} starts: ${startups.map((ms) => ms.toFixed(0)).join(', ')}`);
    console.log(`processes: ${procs.map((p) => p.comm).join(', ')}`);
    console.log(`after start: app resident ${mb(rssKb(run.child.pid))} MB; all proportional ${mb(sum(procs, pssKb))} MB`);
    const cpu0 = sum(procs, (pid) => stat(pid).cpuTicks);
    await sleep(idleSeconds * 1000);
    const cpuMs = ((sum(procs, (pid) => stat(pid).cpuTicks) - cpu0) * 1000) / TICKS;
    console.log(`after ${idleSeconds} s idle: app resident ${mb(rssKb(run.child.pid))} MB; all proportional ${mb(sum(procs, pssKb))} MB`);
    console.log(`CPU while idle: ${cpuMs.toFixed(0)} ms over ${idleSeconds} s (${((cpuMs / (idleSeconds * 1000)) * 100).toFixed(2)} % of one core)`);
  } finally {
    await stop(run);
  }
}
