// Soak run: ferrant-cli in JSON-lines mode against ferrant-sim, which spoils one quote request in
// ten (a slow answer, an HTML error page, or a connection dropped mid-answer). Tencent's daily
// service, the fallback of the daily bars, is a port that refuses connections, and every 100th
// detect_track goes to a second ferrant-cli whose services all refuse. Prints calls per second,
// failures by kind and the main CLI's resident memory at the start, after warm-up and at the end.
//   node bench/soak.mjs BUILD_DIR [DETECT_CALLS=10000] [PICK_RUNS=50]
// Exit status 1 when a goal is missed: a CLI died or an answer never came, a failure without its
// Chinese prefix, or resident memory grew by 5 % or more after warm-up.
import { spawn } from "node:child_process";
import { readFileSync, mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";

const build = process.argv[2] || "build";
const detectCalls = Number(process.argv[3] || 10000);
const pickRuns = Number(process.argv[4] || 50);
const codeCount = 50;
const callTimeoutMs = 120000;  // an auto_pick of 50 stocks with slow answers stays far below this
const work = mkdtempSync(join(tmpdir(), "tidewell-soak-"));
const children = [];  // ended by us if the run stops early

function rssKb(pid) {
  const m = readFileSync(`/proc/${pid}/status`, "utf8").match(/VmRSS:\s+(\d+)/);
  return m ? Number(m[1]) : NaN;
}

// A loopback port that nothing listens on: bound once to learn a free number, then closed.
async function refusedBase() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return `http://127.0.0.1:${port}`;
}

async function startSim() {
  // 0.05 s per simulated minute: every round over the 50 codes brings new minutes, so each code's
  // snapshot history grows on every call and reaches the store's cap well before the end.
  const sim = spawn(`${build}/ferrant-sim`, [
    "--port=0", `--port-file=${work}/port`, "--quote-fault-rate=0.1", "--slow-ms=300", "--minute-seconds=0.05",
  ], { stdio: ["ignore", "ignore", "inherit"] });
  children.push(sim);
  for (let i = 0; i < 100; i++) {
    try { const port = readFileSync(`${work}/port`, "utf8").trim(); if (port) return { sim, port }; } catch {}
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("ferrant-sim did not start");
}

// One ferrant-cli child in JSON-lines mode; call() resolves with its answer object.
function startCli(name, env) {
  const child = spawn(`${build}/ferrant-cli`, [], {
    stdio: ["pipe", "pipe", "inherit"],
    env: { ...process.env, ...env, XDG_DATA_HOME: join(work, `data-${name}`) },
  });
  children.push(child);
  const pending = [];
  let exited = null;
  child.on("exit", (code, signal) => {
    exited = { code, signal };
    for (const p of pending.splice(0)) p.reject(new Error(`${name} ferrant-cli ended (code ${code}, signal ${signal})`));
  });
  createInterface({ input: child.stdout }).on("line", (line) => {
    let msg;
    try { msg = JSON.parse(line); } catch { msg = { err: `unreadable answer line: ${line.slice(0, 80)}` }; }
    if ("event" in msg) return;
    const p = pending.shift();
    if (p) { clearTimeout(p.timer); p.resolve(msg); }
  });
  const call = (command, args) => new Promise((resolve, reject) => {
    if (exited) return reject(new Error(`${name} ferrant-cli is gone`));
    const timer = setTimeout(() => reject(new Error(`${name}: no answer to ${command} in ${callTimeoutMs} ms`)), callTimeoutMs);
    pending.push({ resolve, reject, timer });
    child.stdin.write(JSON.stringify({ command, args }) + "\n");
  });
  const stop = () => new Promise((resolve) => {
    if (exited) return resolve(exited);
    child.on("exit", () => resolve(exited));
    child.stdin.end();
  });
  return { child, call, stop, get exited() { return exited; } };
}

async function main() {
  const { sim, port } = await startSim();
  const base = `http://127.0.0.1:${port}`;
  const list = await (await fetch(`${base}/api/qt/clist/get?pn=1&pz=${codeCount}&po=1&np=1&fltt=2&invt=2&fid=f6&fields=f12`)).json();
  const codes = list.data.diff.map((row) => row.f12).slice(0, codeCount);
  const refused = await refusedBase();
  const cli = startCli("main", { FERRANT_QUOTE_BASE: base, FERRANT_TX_KLINE_BASE: refused });
  const refusedCli = startCli("refused", { FERRANT_QUOTE_BASE: refused });

  const failures = new Map();         // prefix -> count
  const descriptions = new Map();     // "prefix: description" with digits folded -> count
  const unprefixed = [];
  const stored = new Map();           // code -> snapshots the detector stored
  let calls = 0, pickItemsMax = 0, badPicks = 0;
  const record = (msg) => {
    calls++;
    if ("err" in msg) {
      const colon = msg.err.indexOf(": ");
      const prefix = colon < 0 ? msg.err : msg.err.slice(0, colon);
      if (!/[\u4e00-\u9fff]/.test(prefix)) unprefixed.push(msg.err);
      failures.set(prefix, (failures.get(prefix) || 0) + 1);
      const folded = msg.err.replace(/\d+/g, "#").slice(0, 90);
      descriptions.set(folded, (descriptions.get(folded) || 0) + 1);
    }
    return msg;
  };

  const started = Date.now();
  const rssStart = rssKb(cli.child.pid);
  let rssWarm = NaN, rssPeak = rssStart;
  const warmUpCalls = Math.floor(detectCalls / 10);
  const picksEvery = Math.max(1, Math.floor(detectCalls / Math.max(1, pickRuns)));
  let picks = 0;
  for (let i = 0; i < detectCalls; i++) {
    const code = codes[i % codes.length];
    const target = i % 100 === 99 ? refusedCli : cli;
    const msg = record(await target.call("detect_track", { code, compareInterval: 5 }));
    const reasons = msg.ok?.latest?.reasons;
    if (target === cli && Array.isArray(reasons) &&
        !reasons.some((r) => r === "数据不足" || r.startsWith("数据未更新"))) {
      stored.set(code, (stored.get(code) || 0) + 1);
    }
    if (pickRuns > 0 && picks < pickRuns && i % picksEvery === picksEvery - 1) {
      const pick = record(await cli.call("auto_pick", {}));
      picks++;
      if ("ok" in pick) {
        if (!Array.isArray(pick.ok) || pick.ok.length > 8) badPicks++;
        else pickItemsMax = Math.max(pickItemsMax, pick.ok.length);
      }
    }
    if (i % 250 === 0) rssPeak = Math.max(rssPeak, rssKb(cli.child.pid));
    if (i === warmUpCalls) rssWarm = rssKb(cli.child.pid);
  }
  const seconds = (Date.now() - started) / 1000;
  const rssEnd = rssKb(cli.child.pid);
  rssPeak = Math.max(rssPeak, rssEnd);
  const mainExit = await cli.stop();
  const refusedExit = await refusedCli.stop();
  sim.kill();
  rmSync(work, { recursive: true, force: true });

  const growth = 100 * (rssEnd - rssWarm) / rssWarm;
  const perCode = [...stored.values()];
  console.log(`calls: ${calls} (${detectCalls} detect_track over ${codes.length} codes, ${picks} auto_pick) ` +
              `in ${seconds.toFixed(1)} s, ${(calls / seconds).toFixed(1)} calls/s`);
  let failed = 0;
  for (const n of failures.values()) failed += n;
  console.log(`failures: ${failed} (${(100 * failed / calls).toFixed(1)} % of calls), by kind:`);
  for (const [kind, n] of [...failures].sort((a, b) => b[1] - a[1])) console.log(`  ${n}\t${kind}`);
  console.log("  in detail:");
  for (const [text, n] of [...descriptions].sort((a, b) => b[1] - a[1]).slice(0, 12)) console.log(`    ${n}\t${text}`);
  console.log(`resident memory of the main CLI: start ${rssStart} kB, after warm-up (${warmUpCalls} calls) ` +
              `${rssWarm} kB, end ${rssEnd} kB, peak ${rssPeak} kB (growth after warm-up ${growth.toFixed(1)} %)`);
  if (perCode.length)
    console.log(`snapshots stored per code: min ${Math.min(...perCode)}, max ${Math.max(...perCode)} ` +
                `(the store keeps the newest 120 of each)`);
  console.log(`auto_pick: largest answer ${pickItemsMax} items, ${badPicks} answers not an array of at most 8`);
  console.log(`CLI exits: main ${JSON.stringify(mainExit)}, refused ${JSON.stringify(refusedExit)}`);

  const crashed = [mainExit, refusedExit].some((e) => e.signal || e.code !== 0);
  if (crashed) console.log("goal missed: a CLI did not end cleanly");
  if (unprefixed.length) console.log(`goal missed: ${unprefixed.length} failures without a Chinese prefix, e.g. ${unprefixed[0]}`);
  if (!(growth < 5)) console.log("goal missed: resident memory grew by 5 % or more after warm-up");
  if (badPicks) console.log("goal missed: auto_pick answered something other than at most 8 items");
  if (crashed || unprefixed.length || !(growth < 5) || badPicks) process.exitCode = 1;
}

main().catch((e) => {
  console.error(`soak run stopped: ${e.message}`);
  for (const c of children) if (c.exitCode === null && c.signalCode === null) c.kill();
  rmSync(work, { recursive: true, force: true });
  process.exit(1);
});
