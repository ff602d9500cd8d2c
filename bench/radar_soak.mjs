// Soak of the market radar over simulated days: ferrant-cli (JSON lines) against ferrant-sim, whose
// clock is set to each cycle's moment, so four hours of session pass in seconds. The schedule is
// the page's own (ui/app/radar/rules.js) on the backend's calendar (market_status at that moment):
// a cycle every 60 s in trading time, the next opening otherwise, the back-off after failures.
// The days: a full session, a holiday, and a session whose market list fails for a few minutes.
//   node bench/radar_soak.mjs BUILD_DIR [FIRST_DAY=2025-12-31] [HOLIDAY=2026-01-01] [LAST_DAY=2026-01-05]
// Prints the cycles run against the session's minutes, requests per cycle, requests on the closed
// day, how many cycles each simulated surge took to show, the waits after the failures, cycle
// times and the CLI's memory. Exit status 1 when a goal is missed.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";

import { nextRadarDelayMs, radarWindow } from "../ui/app/radar/rules.js";

const build = process.argv[2] || "build";
const firstDay = process.argv[3] || "2025-12-31";
const holiday = process.argv[4] || "2026-01-01";
const lastDay = process.argv[5] || "2026-01-05";
const FAULT_FROM = "13:20";  // on the last day the market list fails from here ...
const FAULT_UNTIL = "13:35";  // ... until here (China time)
const work = mkdtempSync(join(tmpdir(), "tidewell-radar-soak-"));
const children = [];

const CHINA_MS = 8 * 3600000;
const pad = (n) => String(n).padStart(2, "0");
function china(ms) {
  const d = new Date(ms + CHINA_MS);
  return { date: `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}`, hhmm: `${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}` };
}
const chinaMs = (date, hhmm) => Date.parse(`${date}T${hhmm}:00+08:00`);
// The session's minutes of a trading day: 09:30-11:30 and 13:00-15:00, both ends included.
function sessionMinutes() {
  const out = [];
  for (const [from, to] of [[570, 690], [780, 900]]) for (let m = from; m <= to; m += 1) out.push(`${pad(Math.floor(m / 60))}:${pad(m % 60)}`);
  return out;
}

function rssKb(pid) {
  const m = readFileSync(`/proc/${pid}/status`, "utf8").match(/VmRSS:\s+(\d+)/);
  return m ? Number(m[1]) : NaN;
}

async function startSim() {
  const sim = spawn(`${build}/ferrant-sim`, ["--port=0", `--port-file=${work}/port`, "--clock=09:30"], { stdio: ["ignore", "ignore", "inherit"] });
  children.push(sim);
  for (let i = 0; i < 100; i += 1) {
    try {
      const port = readFileSync(`${work}/port`, "utf8").trim();
      if (port) return `http://127.0.0.1:${port}`;
    } catch { /* not yet */ }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("ferrant-sim did not start");
}

function startCli(base) {
  const child = spawn(`${build}/ferrant-cli`, [], {
    stdio: ["pipe", "pipe", "inherit"], env: { ...process.env, FERRANT_QUOTE_BASE: base, XDG_DATA_HOME: join(work, "data") },
  });
  children.push(child);
  const pending = [];
  child.on("exit", (code) => { for (const p of pending.splice(0)) p.reject(new Error(`ferrant-cli ended (${code})`)); });
  createInterface({ input: child.stdout }).on("line", (line) => {
    const msg = JSON.parse(line);
    if (!("event" in msg)) pending.shift()?.resolve(msg);
  });
  const call = (command, args) => new Promise((resolve, reject) => {
    pending.push({ resolve, reject });
    child.stdin.write(JSON.stringify({ command, args }) + "\n");
  });
  return { child, call };
}

async function sim(base, method, path, body) {
  const res = await fetch(base + path, { method, body, headers: body ? { "Content-Type": "text/plain" } : {} });
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status}`);
  return res.json();
}

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))] : NaN;
};

async function main() {
  const base = await startSim();
  const cli = startCli(base);
  const days = new Map();  // date → {cycles: [{hhmm, ok, requests, ms}], requests, waits after failures}
  const day = (date) => {
    if (!days.has(date)) days.set(date, { cycles: [], requests: 0, failureWaits: [], surges: null });
    return days.get(date);
  };
  const surgeLatency = [];  // surges shown in the cycle of their first minute
  const missed = [];
  let failures = 0;
  let now = chinaMs(firstDay, "08:50");
  const end = chinaMs(lastDay, "16:00");
  const started = performance.now();
  const rssStart = rssKb(cli.child.pid);
  let rssWarm = NaN;
  let listRequests = (await sim(base, "GET", "/sim/quotes/stats")).list;
  let faulty = false;

  while (now < end) {
    const { date, hhmm } = china(now);
    const status = await cli.call("market_status", { at: new Date(now).toISOString() });
    const window = radarWindow(status.ok);
    if (!window) throw new Error(`market_status answered ${JSON.stringify(status)}`);
    const d = day(date);
    if (window.trading) {
      const fault = date === lastDay && hhmm >= FAULT_FROM && hhmm < FAULT_UNTIL;
      if (fault !== faulty) await sim(base, "POST", "/sim/quotes/mode", fault ? "list=html" : "ok");
      faulty = fault;
      await sim(base, "POST", "/sim/quotes/clock", `${date} ${hhmm}`);
      if (!d.surges) d.surges = await sim(base, "GET", "/sim/quotes/surges");
      const t0 = performance.now();
      const answer = await cli.call("scan_market_radar", { preset: "balanced" });
      const ms = performance.now() - t0;
      const ok = "ok" in answer;
      failures = ok ? 0 : failures + 1;
      // What the radar showed: code → its 急拉 / 急跌 mark ("" without one).
      const shown = ok ? new Map(answer.ok.rows.map((r) => [r.code, r.move])) : null;
      d.cycles.push({ hhmm, ok, ms, requests: answer.ok?.requests, shown });
      if (Number.isNaN(rssWarm) && d.cycles.length === 10) rssWarm = rssKb(cli.child.pid);
    }
    const stats = await sim(base, "GET", "/sim/quotes/stats");
    d.requests += stats.list - listRequests;
    listRequests = stats.list;
    const wait = nextRadarDelayMs(window, now, failures);
    if (window.trading && failures > 0) d.failureWaits.push(wait / 1000);
    now += wait;
  }

  // A surge counts as shown within one cycle when the cycle of its first minute succeeded and shows
  // it marked; one that starts while the list fails (no good cycle in that minute) must be on the
  // radar at the first cycle that succeeds after.
  let outageSurges = 0;
  for (const [date, d] of days) {
    for (const s of d.surges || []) {
      const start = `${s.time.slice(0, 2)}:${s.time.slice(2)}`;
      const inTime = d.cycles.find((c) => c.hhmm === start && c.ok);
      if (inTime) {
        if (inTime.shown.get(s.code) === (s.kind === "rocket" ? "急拉" : "急跌")) surgeLatency.push(1);
        else missed.push(`${date} ${s.code} ${s.kind} ${start}`);
        continue;
      }
      outageSurges += 1;
      const after = d.cycles.find((c) => c.ok && c.hhmm > start);
      if (!after || !after.shown.has(s.code)) missed.push(`${date} ${s.code} ${s.kind} ${start} (after the outage)`);
    }
  }
  const rssEnd = rssKb(cli.child.pid);
  const realSeconds = (performance.now() - started) / 1000;
  const goals = [];
  const all = [...days.values()].flatMap((d) => d.cycles);
  const cycleMs = all.map((c) => c.ms);
  console.log(`radar soak: ${firstDay} .. ${lastDay}, ${all.length} cycles in ${realSeconds.toFixed(1)} s`);
  for (const [date, d] of days) {
    const minutes = new Set(d.cycles.map((c) => c.hhmm));
    const session = sessionMinutes();
    const missing = d.cycles.length ? session.filter((m) => !minutes.has(m)) : [];
    const failed = d.cycles.filter((c) => !c.ok).length;
    console.log(`  ${date}: ${d.cycles.length} cycles (${failed} failed), session minutes without a cycle: ${missing.length},`
      + ` market-list requests ${d.requests}${d.failureWaits.length ? `, waits after failures ${d.failureWaits.join(" ")} s` : ""}`);
    if (d.cycles.length === 0 && d.requests !== 0) goals.push(`requests on the closed day ${date}`);
    if (date === holiday && d.cycles.length !== 0) goals.push(`cycles on the holiday ${date}`);
    if (date !== holiday && d.cycles.length > 0 && failed === 0 && missing.length !== 0) goals.push(`${date}: minutes without a cycle: ${missing.slice(0, 5).join(" ")}`);
  }
  const requests = all.filter((c) => c.ok).map((c) => c.requests);
  console.log(`  requests per cycle: max ${Math.max(...requests)}, mean ${(requests.reduce((a, b) => a + b, 0) / requests.length).toFixed(2)}`);
  console.log(`  surges: ${surgeLatency.length} shown in the cycle of their first minute, ${outageSurges} began while the list`
    + ` failed (on the radar at the next good cycle), ${missed.length} missed`);
  console.log(`  cycle time (CLI and simulator): p50 ${percentile(cycleMs, 0.5).toFixed(1)} ms, p95 ${percentile(cycleMs, 0.95).toFixed(1)} ms`);
  console.log(`  ferrant-cli RSS: start ${rssStart} kB, after 10 cycles ${rssWarm} kB, end ${rssEnd} kB`);
  if (Math.max(...requests) > 5) goals.push("more than 5 requests in a cycle");
  if (missed.length > 0) goals.push(`surges never shown: ${missed.slice(0, 5).join(", ")}`);
  if (rssEnd > rssWarm * 1.05) goals.push("memory grew by 5 % or more after warm-up");
  for (const g of goals) console.log(`  GOAL MISSED: ${g}`);
  return goals.length === 0 ? 0 : 1;
}

let status = 1;
try {
  status = await main();
} catch (err) {
  console.error(`radar soak failed: ${err.stack || err}`);
} finally {
  for (const c of children) c.kill("SIGTERM");
  rmSync(work, { recursive: true, force: true });
}
process.exit(status);
