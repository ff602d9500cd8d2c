// Soak run: ferrant-cli in JSON-lines mode against ferrant-sim injecting faults into one call in
// ten. Prints calls per second, failures by kind and the CLI's resident memory over the run.
//   node bench/soak.mjs BUILD_DIR [DETECT_CALLS=10000] [PICK_RUNS=50]
import { spawn } from "node:child_process";
import { readFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";

const build = process.argv[2] || "build";
const detectCalls = Number(process.argv[3] || 10000);
const pickRuns = Number(process.argv[4] || 50);
const work = mkdtempSync(join(tmpdir(), "tidewell-soak-"));

function rssKb(pid) {
  const m = readFileSync(`/proc/${pid}/status`, "utf8").match(/VmRSS:\s+(\d+)/);
  return m ? Number(m[1]) : NaN;
}

async function startSim() {
  const sim = spawn(`${build}/ferrant-sim`, [
    `--port-file=${work}/port`, "--quote-fault-rate=0.1", "--slow-ms=300", "--minute-seconds=1",
  ], { stdio: ["ignore", "ignore", "inherit"] });
  for (let i = 0; i < 100; i++) {
    try { const port = readFileSync(`${work}/port`, "utf8").trim(); if (port) return { sim, port }; } catch {}
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("ferrant-sim did not start");
}

async function main() {
  const { sim, port } = await startSim();
  const base = `http://127.0.0.1:${port}`;
  const list = await (await fetch(`${base}/api/qt/clist/get?pn=1&pz=50&po=1&np=1&fltt=2&invt=2&fid=f6&fields=f12`)).json();
  const codes = list.data.diff.map((row) => row.f12).slice(0, 50);
  const cli = spawn(`${build}/ferrant-cli`, [], {
    stdio: ["pipe", "pipe", "inherit"],
    env: { ...process.env, FERRANT_QUOTE_BASE: base, XDG_DATA_HOME: join(work, "data") },
  });
  const lines = createInterface({ input: cli.stdout });
  const pending = [];
  lines.on("line", (line) => { const msg = JSON.parse(line); if (!("event" in msg)) pending.shift()(msg); });
  const call = (command, args) => new Promise((resolve) => {
    pending.push(resolve);
    cli.stdin.write(JSON.stringify({ command, args }) + "\n");
  });

  const failures = new Map();
  const unprefixed = [];
  let calls = 0, historyMax = 0;
  const record = (msg) => {
    calls++;
    if ("err" in msg) {
      const kind = msg.err.split(": ")[0];
      if (!/[\u4e00-\u9fff]/.test(kind)) unprefixed.push(msg.err);
      failures.set(kind, (failures.get(kind) || 0) + 1);
    }
    return msg;
  };

  const started = Date.now();
  const rssStart = rssKb(cli.pid);
  let rssWarm = NaN;
  const picksEvery = Math.max(1, Math.floor(detectCalls / Math.max(1, pickRuns)));
  for (let i = 0; i < detectCalls; i++) {
    const code = codes[i % codes.length];
    const msg = record(await call("detect_track", { code, compareInterval: 5 }));
    if (msg.ok && msg.ok.history_size !== undefined) historyMax = Math.max(historyMax, msg.ok.history_size);
    if (i % picksEvery === picksEvery - 1 && pickRuns > 0) record(await call("auto_pick", {}));
    if (i === Math.floor(detectCalls / 10)) rssWarm = rssKb(cli.pid);
  }
  const seconds = (Date.now() - started) / 1000;
  const rssEnd = rssKb(cli.pid);
  cli.stdin.end();
  await new Promise((r) => cli.on("exit", r));
  sim.kill();
  rmSync(work, { recursive: true, force: true });

  console.log(`calls: ${calls} in ${seconds.toFixed(1)} s, ${(calls / seconds).toFixed(1)} calls/s`);
  console.log("failures by kind:");
  for (const [kind, n] of [...failures].sort((a, b) => b[1] - a[1])) console.log(`  ${n}\t${kind}`);
  console.log(`resident memory: start ${rssStart} kB, after warm-up ${rssWarm} kB, end ${rssEnd} kB` +
              ` (growth after warm-up ${(100 * (rssEnd - rssWarm) / rssWarm).toFixed(1)} %)`);
  if (historyMax) console.log(`largest history reported: ${historyMax}`);
  if (unprefixed.length) {
    console.log(`failures without a Chinese prefix: ${unprefixed.length}, e.g. ${unprefixed[0]}`);
    process.exitCode = 1;
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
