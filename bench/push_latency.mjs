// Alert-to-request delay on loopback: ferrant-cli (JSON lines) pushes alerts to ferrant-sim's push
// receiver through three channels (钉钉 with its signature, 飞书 with its signature, ntfy), and the
// receiver's arrival time of each alert's request is set against the moment push_alert was sent.
//   node bench/push_latency.mjs BUILD_DIR
// Two runs: a trading day's pace (a few alerts per scan cycle, within every limit), and a burst of
// 50 alerts in one cycle, which the 20-a-minute bots turn into single messages and one digest.
// Prints p50, p95 and the largest delay per run; exit status 1 when a p95 is above 3 s, an alert
// never arrives, or a service answered "too fast".
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";

const build = process.argv[2] || "build";
const work = mkdtempSync(join(tmpdir(), "tidewell-push-latency-"));
const children = [];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function startSim() {
  const sim = spawn(`${build}/ferrant-sim`, ["--port=0", `--port-file=${work}/port`], { stdio: ["ignore", "ignore", "inherit"] });
  children.push(sim);
  for (let i = 0; i < 100; i++) {
    try { const port = readFileSync(`${work}/port`, "utf8").trim(); if (port) return `http://127.0.0.1:${port}`; } catch {}
    await sleep(100);
  }
  throw new Error("ferrant-sim did not start");
}

function startCli() {
  const child = spawn(`${build}/ferrant-cli`, [], {
    stdio: ["pipe", "pipe", "inherit"],
    env: { ...process.env, XDG_DATA_HOME: join(work, "data"), XDG_CONFIG_HOME: join(work, "config") },
  });
  children.push(child);
  const pending = [];
  createInterface({ input: child.stdout }).on("line", (line) => {
    const msg = JSON.parse(line);
    if ("event" in msg) return;
    pending.shift()(msg);
  });
  return (command, args) => new Promise((resolve) => {
    pending.push(resolve);
    child.stdin.write(JSON.stringify({ command, args }) + "\n");
  });
}

async function received(base) {
  return (await fetch(`${base}/sim/push/received`)).json();
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

// Sends `plan` (a list of [delay before, count] cycles) and measures, per channel and alert, the
// delay until the receiver had a request carrying the alert's stock code.
async function run(name, base, call, plan, prefix) {
  await fetch(`${base}/sim/push/reset`, { method: "POST" });
  const sent = new Map();  // code → time push_alert was written
  let n = 0;
  for (const [pause, count] of plan) {
    await sleep(pause);
    for (let i = 0; i < count; i++, n++) {
      const code = `${prefix}${String(n).padStart(4, "0")}`;
      sent.set(code, Date.now());
      const answer = await call("push_alert", { key: `10:${String(n % 60).padStart(2, "0")}-70-L3`, code, name: `股票${n}`,
        level: "L3", levelLabel: "爆量", alertTime: "10:32", score: 70, volRatio: 5.1, reasons: ["放量"] });
      if (!answer.ok || answer.ok.channels !== 3) throw new Error(`push_alert: ${JSON.stringify(answer)}`);
    }
  }
  const want = sent.size * 3;
  const deadline = Date.now() + 30000;
  let got = [];
  for (;;) {
    got = await received(base);
    const arrived = new Set();
    for (const r of got) for (const code of sent.keys()) if (r.accepted && r.text.includes(code)) arrived.add(`${r.channel}:${code}`);
    if (arrived.size >= want || Date.now() > deadline) break;
    await sleep(200);
  }
  const delays = [];
  let throttled = 0;
  for (const r of got) {
    if (r.throttled) throttled++;
    if (!r.accepted) continue;
    for (const [code, at] of sent) if (r.text.includes(code)) delays.push(r.time_ms - at);
  }
  delays.sort((a, b) => a - b);
  const result = { name, alerts: sent.size, requests: got.length, deliveries: delays.length, expected: want, throttled,
    p50: percentile(delays, 50), p95: percentile(delays, 95), max: delays.at(-1) };
  console.log(`${name}: ${result.alerts} alerts x 3 channels, ${result.requests} requests, ` +
    `${result.deliveries}/${want} deliveries, ${throttled} throttled; delay p50 ${result.p50} ms, p95 ${result.p95} ms, max ${result.max} ms`);
  return result;
}

let failed = false;
try {
  const base = await startSim();
  const call = startCli();
  const channels = [
    { kind: "dingtalk", name: "钉钉", url: `${base}/push/dingtalk/robot/send?access_token=latency`, secret: "SECtidewell-demo" },
    { kind: "feishu", name: "飞书", url: `${base}/push/feishu/open-apis/bot/v2/hook/latency`, secret: "SECtidewell-demo" },
    { kind: "ntfy", name: "ntfy", url: `${base}/push/ntfy`, topic: "latency" },
  ];
  for (const c of channels) {
    const answer = await call("save_push_channel", c);
    if (!answer.ok) throw new Error(`save_push_channel: ${JSON.stringify(answer)}`);
  }
  // A trading day's pace: 2 or 3 alerts per 10-second cycle for two minutes (15 a minute).
  const day = Array.from({ length: 12 }, (_, i) => [i === 0 ? 0 : 10000, 2 + (i % 2)]);
  const results = [await run("steady", base, call, day, "1")];
  await sleep(61000);  // a fresh minute for the 20-a-minute bots
  results.push(await run("burst", base, call, [[0, 50]], "2"));
  for (const r of results) {
    if (r.p95 > 3000 || r.deliveries < r.expected || r.throttled > 0) {
      console.error(`${r.name}: goal missed (p95 ≤ 3000 ms, every alert delivered, nothing throttled)`);
      failed = true;
    }
  }
} catch (err) {
  console.error(String(err && err.stack ? err.stack : err));
  failed = true;
} finally {
  for (const c of children) c.kill("SIGTERM");
  await sleep(200);
  rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
