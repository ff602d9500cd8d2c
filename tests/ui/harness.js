// Browser test harness: the page served from ui/ by a small static server, Debian's chromium
// driven by playwright-core, a fake shell installed before the page's scripts, and a fake account
// service with CORS headers.
"use strict";

const fs = require("node:fs");
const http = require("node:http");
const { spawn } = require("node:child_process");
const path = require("node:path");
const test = require("node:test");
const { chromium } = require("playwright-core");

/** The page's local-storage key of its saved state. */
const STATE_KEY = "velmora-desktop-state-v1";
const UI_DIR = path.join(__dirname, "..", "..", "ui");
const MIME = { ".html": "text/html; charset=utf-8", ".css": "text/css; charset=utf-8", ".js": "text/javascript; charset=utf-8" };

// A 1 x 1 PNG: enough for the page to decode a QR image.
const PNG_1X1 = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
  "base64",
);

function listen(server) {
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => resolve(`http://127.0.0.1:${server.address().port}`));
  });
}

function close(server) {
  return new Promise((resolve) => {
    server.closeAllConnections();
    server.close(() => resolve());
  });
}

/** The page file a request path names, or null (no file there, or a path leaving ui/). */
function pageFile(urlPath) {
  const file = path.join(UI_DIR, urlPath);
  if (!file.startsWith(UI_DIR + path.sep) || !MIME[path.extname(file)]) return null;
  return fs.statSync(file, { throwIfNoEntry: false })?.isFile() ? file : null;
}

/** Serves the page files under ui/; any other path falls back to index.html, as the shell does. */
async function startStaticServer() {
  const server = http.createServer((req, res) => {
    const file = pageFile(decodeURIComponent(new URL(req.url, "http://x").pathname)) || path.join(UI_DIR, "index.html");
    res.writeHead(200, { "Content-Type": MIME[path.extname(file)], "Cache-Control": "no-store" });
    res.end(fs.readFileSync(file));
  });
  const url = await listen(server);
  return { url, close: () => close(server) };
}

const CORS = {
  "Access-Control-Allow-Origin": "*",
  "Access-Control-Allow-Methods": "GET, PUT, POST, OPTIONS",
  "Access-Control-Allow-Headers": "Authorization, Content-Type, If-Match",
  "Access-Control-Expose-Headers": "X-QR-UUID, X-QR-Login-Code-Raw",
};

/**
 * A fake account service. Tests set `routes[path] = (req, url, body) => answer`, where an answer is
 * { status, json | body, headers } or a Promise of one (to hold an answer back).
 */
async function startAuthServer() {
  const requests = [];
  const routes = {};
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    if (req.method === "OPTIONS") {
      res.writeHead(204, CORS);
      res.end();
      return;
    }
    let body = "";
    req.on("data", (chunk) => { body += chunk; });
    req.on("end", async () => {
      const record = { method: req.method, path: url.pathname, query: Object.fromEntries(url.searchParams), headers: req.headers, body };
      requests.push(record);
      const route = routes[url.pathname];
      const answer = route ? await route(record) : { status: 404, json: { message: "not found" } };
      if (answer.drop) {
        // As a service that cannot be reached: the connection ends without an answer.
        req.socket.destroy();
        return;
      }
      const headers = { ...CORS, ...(answer.headers || {}) };
      if (answer.json !== undefined) {
        res.writeHead(answer.status || 200, { ...headers, "Content-Type": "application/json" });
        res.end(JSON.stringify(answer.json));
      } else {
        res.writeHead(answer.status || 200, { ...headers, "Content-Type": answer.type || "image/png" });
        res.end(answer.body === undefined ? PNG_1X1 : answer.body);
      }
    });
  });
  const url = await listen(server);
  return {
    url,
    routes,
    requests,
    reset() {
      requests.length = 0;
      for (const key of Object.keys(routes)) delete routes[key];
    },
    count(pathname) {
      return requests.filter((r) => r.path === pathname).length;
    },
    close: () => close(server),
  };
}

/**
 * The account service's sync routes on a fake service (`auth`), as docs/sync.md gives them: one
 * document with its version and If-Match (412 with the current document), and history rows each
 * once by id, read after a mark. The returned store is the service's data; tests change it as
 * another machine would (`write`), and `offline = true` answers every sync request by dropping
 * the connection.
 */
function serveSync(auth) {
  const store = {
    version: 0,
    state: null,
    rows: [],
    offline: false,
    write(doc) {
      store.version += 1;
      store.state = doc;
    },
  };
  const refusing = (req) => {
    if (req.headers.authorization !== "Bearer tok-1") return { status: 401, json: { error: "unauthorized" } };
    return null;
  };
  auth.routes["/api/user/state"] = (req) => {
    if (store.offline) return { drop: true };
    const refused = refusing(req);
    if (refused) return refused;
    if (req.method === "GET") return { json: { version: store.version, state: store.state }, headers: { ETag: `"${store.version}"` } };
    const match = /^"(\d+)"$/.exec(req.headers["if-match"] || "");
    if (!match) return { status: 428, json: { error: "If-Match required" } };
    if (Number(match[1]) !== store.version) return { status: 412, json: { version: store.version, state: store.state } };
    store.write(JSON.parse(req.body));
    return { json: { version: store.version, state: store.state } };
  };
  auth.routes["/api/user/history"] = (req) => {
    if (store.offline) return { drop: true };
    const refused = refusing(req);
    if (refused) return refused;
    if (req.method === "POST") {
      let stored = 0;
      for (const row of JSON.parse(req.body).rows) {
        if (store.rows.some((r) => r.id === row.id)) continue;
        store.rows.push(row);
        stored += 1;
      }
      return { json: { stored, duplicates: JSON.parse(req.body).rows.length - stored } };
    }
    const since = Number(req.query.since || 0);
    return { json: { rows: store.rows.slice(since), next: store.rows.length, more: false } };
  };
  return store;
}

/** A QR answer with the given headers (both by default). */
function qrAnswer(uuid, { uuidHeader = true, rawHeader = true } = {}) {
  const headers = {};
  if (uuidHeader) headers["X-QR-UUID"] = uuid;
  if (rawHeader) headers["X-QR-Login-Code-Raw"] = `login brisvane ${uuid}`;
  return { status: 200, headers, body: PNG_1X1 };
}

/**
 * Starts one of our servers (`binary` with `args`) that prints "listening on http://127.0.0.1:PORT"
 * when it is ready; resolves to { url, child }. Fails when it exits first or says nothing in 10 s.
 */
function startListening(binary, args) {
  const name = path.basename(binary);
  return new Promise((resolve, reject) => {
    const child = spawn(binary, args, { stdio: ["ignore", "pipe", "inherit"] });
    const timer = setTimeout(() => reject(new Error(`${name} did not report its address in 10 s`)), 10000);
    let out = "";
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const m = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve({ url: m[1], child });
      }
    });
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`${name} exited early (${code})`));
    });
  });
}

/** A promise with its resolve function, to hold a fake answer back until the test releases it. */
function deferred() {
  let resolve;
  const promise = new Promise((r) => { resolve = r; });
  return { promise, resolve };
}

function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH || "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox"],
  });
}

// The backend's market_status for a fake shell, weekdays only (no holidays), in China time:
// enough for the page's scheduler; tests that need a holiday give their own handler.
function fakeMarketStatus(args) {
  const DAY = 86400000;
  const CHINA = 8 * 3600000;
  const parsed = Date.parse(args && args.at);
  const ms = Number.isNaN(parsed) ? Date.now() : parsed;
  const china = new Date(ms + CHINA);
  const weekday = (d) => d >= 1 && d <= 5;
  const day = china.getUTCDay();
  const m = china.getUTCHours() * 60 + china.getUTCMinutes();
  const midnight = ms - ((ms + CHINA) % DAY);
  let next = null;
  for (let d = 0; d < 8 && next === null; d += 1) {
    if (!weekday((day + d) % 7)) continue;
    for (const start of [570, 780]) {
      const t = midnight + d * DAY + start * 60000;
      if (t > ms) { next = t; break; }
    }
  }
  const phase = !weekday(day) ? "周末" : m < 555 ? "盘前" : m < 570 ? "集合竞价" : m < 690 ? "交易中"
    : m < 780 ? "午间休市" : m < 897 ? "交易中" : m < 900 ? "集合竞价" : "已收盘";
  const iso = (t) => new Date(t).toISOString();
  return {
    at: iso(ms), state: phase, holiday: "", trading_day: weekday(day),
    trading_time: weekday(day) && ((m >= 570 && m <= 690) || (m >= 780 && m <= 900)),
    next_open: iso(next), calendar_covered: true, note: "",
  };
}

const DEFAULT_USER = { nickname: "测试用户", status: "active", avatarUrl: "" };
const NO_UPDATE = { available: false, current_version: "1.0.1", version: null, date: null, body: null };

// Runs in the page before config.js: the fake shell, notifications, audio and seeded storage.
function pageInit(opts) {
  if (opts.storage && !sessionStorage.getItem("__seeded")) {
    localStorage.clear();
    for (const [key, value] of Object.entries(opts.storage)) localStorage.setItem(key, value);
    sessionStorage.setItem("__seeded", "1");
  }
  if (opts.authBase) window.FERRANT_AUTH_BASE = opts.authBase;
  window.__alerts = [];
  window.alert = (text) => { window.__alerts.push(String(text)); };

  window.__listeners = {};
  window.__emit = (name, payload) => {
    for (const handler of window.__listeners[name] || []) handler({ event: name, payload });
  };
  if (opts.shell) {
    const invoke = (command, args) => window.__shellCall(command, args).then((answer) => (
      Object.prototype.hasOwnProperty.call(answer, "err") ? Promise.reject(answer.err) : answer.ok));
    const listenFn = (name, handler) => {
      (window.__listeners[name] = window.__listeners[name] || []).push(handler);
      return Promise.resolve(() => {});
    };
    if (opts.shell === "internal") window.__ferrantShellInternals = { invoke, listen: listenFn };
    else window.ferrantShell = { invoke, listen: listenFn };
  }
  if (opts.presetApi) {
    window.desktopApi = {
      searchStocks: async () => ({ items: [{ code: "HOST01", name: "宿主接口" }] }),
      checkForUpdates: async () => ({ available: false, current_version: "9.9.9" }),
    };
  }

  window.__notifications = [];
  window.__permissionRequests = 0;
  function FakeNotification(title, options) {
    window.__notifications.push({ title, body: options && options.body });
  }
  FakeNotification.permission = opts.notificationPermission;
  FakeNotification.requestPermission = () => {
    window.__permissionRequests += 1;
    return Promise.reject(new Error("refused"));
  };
  window.Notification = FakeNotification;

  // Each context is a tone; __endTone(i) ends the oscillator of the i-th as the audio clock would.
  window.__tones = [];
  const oscillators = [];
  window.__endTone = (i) => oscillators[i].onended();
  window.AudioContext = function FakeAudioContext() {
    const tone = { ramps: [], sets: [], closed: false };
    window.__tones.push(tone);
    this.currentTime = 0;
    this.destination = {};
    this.close = () => {
      tone.closed = true;
      return Promise.resolve();
    };
    this.createOscillator = () => {
      const oscillator = {
        onended: null,
        set type(v) { tone.type = v; },
        frequency: { set value(v) { tone.frequency = v; } },
        connect() {},
        start(t) { tone.start = t; },
        stop(t) { tone.stop = t; },
      };
      oscillators.push(oscillator);
      return oscillator;
    };
    this.createGain = () => ({
      gain: {
        setValueAtTime(v, t) { tone.sets.push([v, t]); },
        exponentialRampToValueAtTime(v, t) { tone.ramps.push([v, t]); },
      },
      connect() {},
    });
  };
}

/**
 * Opens the page in a fresh context. Options: handlers (command → fn(args), throw a string to
 * fail), storage (seeded once per test), loggedIn (default true), shell (true, "internal" or
 * false), clock (a time to install Playwright's clock at), pauseClock (keep that clock paused),
 * notificationPermission, authBase, timezoneId and locale of the browser (Asia/Shanghai, zh-CN).
 */
async function openPage(browser, baseUrl, options = {}) {
  const opts = {
    handlers: {},
    loggedIn: true,
    shell: true,
    notificationPermission: "granted",
    ...options,
  };
  const storage = { ...(opts.storage || {}) };
  if (opts.loggedIn) {
    if (!("auth_user" in storage)) storage.auth_user = JSON.stringify(DEFAULT_USER);
    if (!("auth_token" in storage)) storage.auth_token = "tok-1";
  }
  const context = await browser.newContext({
    timezoneId: opts.timezoneId || "Asia/Shanghai", locale: opts.locale || "zh-CN", viewport: { width: 1200, height: 820 },
  });
  // The tests run offline: a request to anywhere but this machine fails at once, as it would
  // without a network, instead of hanging until the browser gives up on it.
  await context.route((url) => url.protocol.startsWith("http") && url.hostname !== "127.0.0.1" && url.hostname !== "localhost",
    (route) => route.abort("internetdisconnected"));
  const page = await context.newPage();
  const calls = [];
  const errors = [];
  // What the page has asked for and not yet had answered (shell calls and HTTP requests), and how
  // many it has asked for in all: `settled` waits on them.
  const traffic = { open: 0, started: 0 };
  const begin = () => { traffic.open += 1; traffic.started += 1; };
  const end = () => { traffic.open -= 1; };
  page.on("pageerror", (err) => errors.push(String(err)));
  page.on("request", begin);
  page.on("requestfinished", end);
  page.on("requestfailed", end);
  await page.exposeFunction("__shellCall", async (command, args) => {
    calls.push({ command, args });
    begin();
    try {
      return await answerCall(command, args);
    } finally {
      end();
    }
  });
  const answerCall = async (command, args) => {
    const handler = opts.handlers[command];
    try {
      if (handler) return { ok: await handler(args, calls) };
      if (command === "check_for_updates") return { ok: NO_UPDATE };
      if (command === "get_quotes") return { ok: [] };
      if (command === "ask_notifications") return { ok: "granted" };
      if (command === "market_status") return { ok: fakeMarketStatus(args) };
      return { err: `unexpected command ${command}` };
    } catch (err) {
      return { err: typeof err === "string" ? err : err.message };
    }
  };
  await page.addInitScript(pageInit, {
    storage,
    authBase: opts.authBase || "",
    shell: opts.shell,
    presetApi: opts.presetApi === true,
    notificationPermission: opts.notificationPermission,
  });
  if (opts.clock) {
    await page.clock.install({ time: opts.clock });
    // A paused clock moves only by runFor, so deadlines do not depend on how busy the machine is.
    // It pauses a little after the installed time: pausing in the past is refused, and the
    // clock runs between the two calls.
    if (opts.pauseClock) await page.clock.pauseAt(new Date(new Date(opts.clock).getTime() + 3000));
  }
  await page.goto(`${baseUrl}/index.html`);
  return { page, context, calls, errors, traffic, close: () => context.close() };
}

// One turn of the page's own event loop (a message task: neither a timer nor a frame, so it comes
// on a paused clock too); every task and answer queued before it has run by then.
function pageTurn(page) {
  return page.evaluate(() => new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve(true);
    channel.port2.postMessage(0);
  }));
}

/**
 * Waits for a sign that nothing more will come of what the page is doing: every shell call and
 * HTTP request answered and handled, and the page idle for a few turns of its event loop with
 * nothing new asked. On a paused clock no timer runs, so after that the page stays as it is until
 * the clock moves. Fails after timeoutMs (a request that never ends is a fault of the test).
 */
async function settled(session, timeoutMs = 5000) {
  const { page, traffic } = session;
  const deadline = Date.now() + timeoutMs;
  let quiet = 0;
  while (quiet < 3) {
    if (Date.now() > deadline) throw new Error(`settled timed out with ${traffic.open} calls or requests open`);
    const before = traffic.started;
    await pageTurn(page);
    quiet = traffic.open === 0 && traffic.started === before ? quiet + 1 : 0;
  }
}

/** Polls fn in the page (real time) until it returns a truthy value; fails after timeoutMs. */
async function waitFor(page, fn, arg, timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await page.evaluate(fn, arg);
    if (last) return last;
    if (Date.now() > deadline) throw new Error(`waitFor timed out (${fn}); last value ${JSON.stringify(last)}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

/** Polls a Node-side condition until true; fails after timeoutMs. */
async function waitUntil(check, timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`waitUntil timed out (${check})`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

function text(page, selector) {
  return page.evaluate((s) => document.querySelector(s).textContent, selector);
}

function rows(page, tbodyId) {
  return page.evaluate((id) => Array.from(document.getElementById(id).rows).map(
    (tr) => Array.from(tr.cells).map((td) => td.textContent)), tbodyId);
}

function savedState(page) {
  return page.evaluate((key) => JSON.parse(localStorage.getItem(key)), STATE_KEY);
}

/**
 * Registers a test file's hooks: one browser and the page's static server for the whole file, and
 * with `auth` a fake account service whose routes and requests are reset before each test. The
 * returned object gets `browser`, `server` (and `auth`) once the hooks have run.
 */
function useBrowser({ auth = false } = {}) {
  const env = {};
  test.before(async () => {
    env.browser = await launchBrowser();
    env.server = await startStaticServer();
    if (auth) env.auth = await startAuthServer();
  });
  test.after(async () => {
    await env.browser?.close();
    await env.server?.close();
    await env.auth?.close();
  });
  if (auth) test.beforeEach(() => env.auth.reset());
  return env;
}

module.exports = {
  fakeMarketStatus,
  PNG_1X1,
  DEFAULT_USER,
  NO_UPDATE,
  startStaticServer,
  startAuthServer,
  qrAnswer,
  serveSync,
  deferred,
  startListening,
  launchBrowser,
  useBrowser,
  STATE_KEY,
  openPage,
  waitFor,
  waitUntil,
  settled,
  pageTurn,
  text,
  rows,
  savedState,
};
