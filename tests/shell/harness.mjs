// Drives the real desktop app through WebKitWebDriver's W3C HTTP interface (plain fetch).
// Every wait has a time limit; stop() ends the driver's whole process group, app included.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const REQUEST_MS = 30000;
export const BUILD_DIR = path.resolve(process.env.FERRANT_BUILD_DIR || 'build');
export const APP = path.join(BUILD_DIR, 'ferrant');
export const SIM = path.join(BUILD_DIR, 'ferrant-sim');

const running = new Set();
process.on('exit', () => { for (const child of running) killGroup(child); });
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, () => { for (const child of running) killGroup(child); process.exit(1); });
}

function killGroup(child) {
  try { process.kill(-child.pid, 'SIGKILL'); } catch { /* already gone */ }
  running.delete(child);
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export function sleep(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); }

/// Polls `probe` until it returns a truthy value; throws `what` after `ms`.
export async function waitFor(what, probe, ms = 15000, every = 100) {
  const deadline = Date.now() + ms;
  let last;
  while (Date.now() < deadline) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (e) { last = e; }
    await sleep(every);
  }
  throw new Error(`timed out after ${ms} ms waiting for ${what}${last ? ': ' + last.message : ''}`);
}

/// The process `rootPid` and all its descendants, each {pid, ppid, comm}, read from /proc.
export function processTree(rootPid) {
  const all = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      all.push({ pid: Number(name), ppid, comm: readFileSync(`/proc/${name}/comm`, 'utf8').trim() });
    } catch { /* gone */ }
  }
  const found = all.filter((p) => p.pid === rootPid);
  for (let grew = true; grew;) {
    grew = false;
    for (const p of all) if (!found.includes(p) && found.some((t) => t.pid === p.ppid)) { found.push(p); grew = true; }
  }
  return found;
}

/// A fresh per-user data folder (XDG_DATA_HOME) for one test; remove() deletes it.
export function freshDataHome() {
  const dir = mkdtempSync(path.join(tmpdir(), 'ferrant-e2e-'));
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

async function call(base, method, route, body) {
  const response = await fetch(base + route, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(REQUEST_MS),
  });
  const answer = await response.json();
  if (!response.ok || (answer.value && answer.value.error)) {
    const v = answer.value || {};
    throw new Error(`WebDriver ${method} ${route}: ${v.error || response.status}: ${v.message || ''}`);
  }
  return answer.value;
}

/// Starts ferrant-sim on a free loopback port with `options` ({name: value} → --name=value).
/// Returns {base, pubkey, env, log, stop}; `env` points the app at every simulated service.
export async function startSim(options = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), 'ferrant-sim-'));
  const portFile = path.join(dir, 'port');
  const keyFile = path.join(dir, 'update.pub');
  // Port 0: a kernel-chosen port of its own. The simulator's default is a fixed port, and its
  // server socket takes SO_REUSEPORT, so two simulators on it would share (and mix) connections.
  const args = ['--port=0', `--port-file=${portFile}`, `--update-pubkey-file=${keyFile}`,
    ...Object.entries(options).map(([name, value]) => (value === true ? `--${name}` : `--${name}=${value}`))];
  const sim = spawn(SIM, args, { detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  running.add(sim);
  const log = [];
  sim.stdout.on('data', (chunk) => log.push(String(chunk)));
  sim.stderr.on('data', (chunk) => log.push(String(chunk)));
  const stop = () => { killGroup(sim); rmSync(dir, { recursive: true, force: true }); };
  try {
    const port = await waitFor('ferrant-sim to listen', () => existsSync(portFile) && readFileSync(portFile, 'utf8').trim(), 10000);
    const base = `http://127.0.0.1:${port}`;
    const pubkey = existsSync(keyFile) ? readFileSync(keyFile, 'utf8').trim() : '';
    const env = { FERRANT_QUOTE_BASE: base, FERRANT_AUTH_BASE: base, FERRANT_UPDATE_ENDPOINT: `${base}/updates/latest.json` };
    if (pubkey) env.FERRANT_UPDATE_PUBKEY = pubkey;
    return { base, pubkey, env, log, stop };
  } catch (e) {
    stop();
    e.message += `\n--- simulator output ---\n${log.join('')}`;
    throw e;
  }
}

const ACCOUNT = path.join(BUILD_DIR, 'ferrant-account');

/// The account service in local mode on a free loopback port, its database in `dataDir`:
/// { base, log, stop }.
export async function startAccount(dataDir) {
  const dir = mkdtempSync(path.join(tmpdir(), 'ferrant-account-'));
  const portFile = path.join(dir, 'port');
  const child = spawn(ACCOUNT, ['serve', '--local', '--listen', '127.0.0.1:0', '--port-file', portFile,
    '--database', `sqlite:${path.join(dataDir, 'account.sqlite3')}`], { stdio: ['ignore', 'pipe', 'pipe'] });
  const log = [];
  child.stdout.on('data', (chunk) => log.push(String(chunk)));
  child.stderr.on('data', (chunk) => log.push(String(chunk)));
  const stop = () => { child.kill(); rmSync(dir, { recursive: true, force: true }); };
  try {
    const port = await waitFor('ferrant-account to listen', () => existsSync(portFile) && readFileSync(portFile, 'utf8').trim(), 10000);
    return { base: `http://127.0.0.1:${port}`, log, stop };
  } catch (e) {
    stop();
    e.message += `\n--- ferrant-account output ---\n${log.join('')}`;
    throw e;
  }
}

/// Starts WebKitWebDriver and, through a new session, the app with --automation.
/// `dataHome` is the XDG_DATA_HOME the app sees; `env` adds variables (e.g. FERRANT_QUOTE_BASE);
/// `binary` runs another copy of the app (default: the build's).
export async function startApp({ dataHome, env = {}, args = [], binary = APP } = {}) {
  const port = await freePort();
  const driverLog = [];
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    detached: true,
    stdio: ['ignore', 'pipe', 'pipe'],
    // The configuration folder (push.json, the XDG user folders) lives beside the data, so no test
    // reads or writes the machine user's own.
    env: { ...process.env, XDG_DATA_HOME: dataHome, XDG_CONFIG_HOME: path.join(dataHome, 'config'), ...env },
  });
  running.add(driver);
  const keep = (chunk) => { driverLog.push(String(chunk)); if (driverLog.length > 200) driverLog.shift(); };
  driver.stdout.on('data', keep);
  driver.stderr.on('data', keep);
  const base = `http://127.0.0.1:${port}`;
  try {
    await waitFor('WebKitWebDriver to listen', async () => (await call(base, 'GET', '/status')).ready, 10000);
    const session = await call(base, 'POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] } } },
    });
    const app = new App(base, session.sessionId, driver, driverLog, { dataHome, env, args, binary });
    await app.waitForLoad();
    return app;
  } catch (e) {
    killGroup(driver);
    e.message += `\n--- driver and app output ---\n${driverLog.join('')}`;
    throw e;
  }
}

export class App {
  constructor(base, sessionId, driver, log, options) {
    this.base = base;
    this.session = `/session/${sessionId}`;
    this.driver = driver;
    this.log = log;
    this.options = options;
  }

  request(method, route, body) { return call(this.base, method, this.session + route, body); }

  /// Runs `script` (a function body) in the page with `args`; returns its value.
  execute(script, ...args) { return this.request('POST', '/execute/sync', { script, args }); }

  /// Like execute, but awaits the Promise that `script` returns.
  executeAsync(script, ...args) {
    const body = `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => (async function () { ${script} }).apply(null, Array.from(arguments).slice(0, -1)))
        .then((value) => done({ ok: true, value }), (reason) => done({ ok: false, reason: String(reason) }));`;
    return this.request('POST', '/execute/async', { script: body, args }).then((out) => {
      if (!out.ok) throw new Error(`page script failed: ${out.reason}`);
      return out.value;
    });
  }

  title() { return this.request('GET', '/title'); }
  /// The page as shown, a PNG in a Buffer.
  async screenshot() { return Buffer.from(await this.request('GET', '/screenshot'), 'base64'); }
  url() { return this.request('GET', '/url'); }
  navigate(url) { return this.request('POST', '/url', { url }); }

  async find(css) {
    const found = await this.request('POST', '/element', { using: 'css selector', value: css });
    return found[ELEMENT];
  }
  text(element) { return this.request('GET', `/element/${element}/text`); }
  click(element) { return this.request('POST', `/element/${element}/click`, {}); }
  /// Empties an input field, as a user selecting its text and deleting it.
  clear(element) { return this.request('POST', `/element/${element}/clear`, {}); }
  /// Types `text` into an element as key strokes ("\uE007" is Enter).
  type(element, text) { return this.request('POST', `/element/${element}/value`, { text }); }

  waitForLoad(ms = 15000) {
    return waitFor('the page to load', () => this.execute('return document.readyState === "complete";'), ms);
  }

  /// Ends this app and starts it again with the same data folder and settings.
  async restart() {
    await this.stop({ keepData: true });
    return startApp(this.options);
  }

  /// Closes the session (which ends the app), then ends the driver's process group.
  async stop() {
    try { await this.request('DELETE', ''); } catch { /* the app may be gone already */ }
    await waitFor('the driver to end', () => this.driver.exitCode !== null || this.driver.signalCode !== null, 3000)
      .catch(() => {});
    killGroup(this.driver);
  }
}
