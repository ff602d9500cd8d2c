// The shell's bridge script (src/shell/bridge.js) in a page that has window.chrome.webview, as the
// Windows shell's WebView2 gives it, instead of WebKit's message handler: a fake chrome.webview
// that behaves as WebView2 documents it, and a fake host that reads and answers the messages as
// the Windows shell does (src/shell/win/win_shell.cpp, src/shell/bridge.cpp).
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const h = require("./harness");

const SOURCE = path.join(__dirname, "..", "..");
const BRIDGE = fs.readFileSync(path.join(SOURCE, "src", "shell", "bridge.js"), "utf8");
const ORIGIN = "https://app.ferrant.example";
const TYPES = { ".html": "text/html; charset=utf-8", ".css": "text/css; charset=utf-8", ".js": "text/javascript; charset=utf-8" };

let browser;
test.before(async () => { browser = await h.launchBrowser(); });
test.after(async () => { await browser?.close(); });

// Runs in the page before the bridge. window.chrome.webview as WebView2 documents it:
// postMessage(message) takes a JSON-able value (the host gets its JSON, and a string also as a
// string), throwing for one that is not; the host's messages (PostWebMessageAsJson) arrive as
// `message` events whose `data` is the parsed JSON, for the listeners of addEventListener, until
// removeEventListener.
function installFakeWebView() {
  const target = new EventTarget();
  const webview = {
    postMessage(message) {
      const json = JSON.stringify(message);
      if (json === undefined) throw new TypeError("the message is not JSON-able");
      window.__toHost(json);
    },
    addEventListener: (type, listener, options) => target.addEventListener(type, listener, options),
    removeEventListener: (type, listener, options) => target.removeEventListener(type, listener, options),
  };
  window.__fromHost = (json) => {
    target.dispatchEvent(new MessageEvent("message", { data: JSON.parse(json) }));
  };
  window.chrome = window.chrome || {};
  window.chrome.webview = webview;
}

/**
 * A fake Windows shell: the page's files on the shell's https origin (as WebResourceRequested
 * serves them: a path that names no file gets index.html), chrome.webview, and a host that takes
 * each posted message as the shell does (a text {"id","command","args"}; anything else dropped)
 * and answers with the shell's web messages. `handlers[command](args)` gives an answer, or throws
 * a text to fail; `page` is about:blank-like (an empty document) unless `file` is given.
 */
async function openShellPage({ handlers = {}, file = null, storage = {} } = {}) {
  const context = await browser.newContext({ timezoneId: "Asia/Shanghai", locale: "zh-CN", viewport: { width: 1200, height: 820 } });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (err) => errors.push(String(err)));
  await context.route(`${ORIGIN}/**`, (route) => {
    const pathname = new URL(route.request().url()).pathname;
    if (!file) return route.fulfill({ status: 200, contentType: TYPES[".html"], body: "<!doctype html><title>bridge</title>" });
    const wanted = path.join(SOURCE, "ui", pathname);
    const found = wanted.startsWith(path.join(SOURCE, "ui") + path.sep) && TYPES[path.extname(wanted)] && fs.existsSync(wanted)
      ? wanted : path.join(SOURCE, "ui", "index.html");
    return route.fulfill({ status: 200, contentType: TYPES[path.extname(found)], body: fs.readFileSync(found) });
  });
  const host = { posted: [], calls: [] };
  const send = (message) => page.evaluate((json) => window.__fromHost(json), JSON.stringify(message)).catch(() => {});
  host.answer = (id, ok, text) => send({ kind: "answer", id, ok, text });
  host.emit = (event, payload) => send({ kind: "event", event, payload });
  host.send = send;
  await page.exposeFunction("__toHost", async (json) => {
    host.posted.push(json);
    const value = JSON.parse(json);
    if (typeof value !== "string") return;  // TryGetWebMessageAsString fails: not the bridge's
    let call;
    try { call = JSON.parse(value); } catch { return; }
    if (!call || typeof call.id !== "string" || typeof call.command !== "string") return;
    const args = call.args && typeof call.args === "object" && !Array.isArray(call.args) ? call.args : {};
    host.calls.push({ command: call.command, args });
    const handler = handlers[call.command];
    if (!handler) return host.answer(call.id, false, `unexpected command ${call.command}`);
    try {
      host.answer(call.id, true, JSON.stringify(await handler(args)));
    } catch (err) {
      host.answer(call.id, false, typeof err === "string" ? err : err.message);
    }
  });
  await page.addInitScript((seed) => {
    if (sessionStorage.getItem("__seeded")) return;
    for (const [key, value] of Object.entries(seed)) localStorage.setItem(key, value);
    sessionStorage.setItem("__seeded", "1");
  }, storage);
  await page.addInitScript(installFakeWebView);
  await page.addInitScript(BRIDGE);
  await page.goto(`${ORIGIN}/${file || "blank.html"}`);
  return { page, host, errors, close: () => context.close() };
}

test("calls go out as one JSON text each; answers settle them by id, once", async () => {
  const s = await openShellPage({
    handlers: {
      search_stocks: (args) => [{ code: "000001", name: `平安 ${args.keyword}` }],
      fails: () => { throw "行情服务暂时不可用"; },
      hold: () => new Promise(() => {}),
    },
  });
  try {
    const results = await s.page.evaluate(async () => {
      const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e }));
      return Promise.all([
        settle(window.ferrantShell.invoke("search_stocks", { keyword: "</script>\"\u2028" })),
        settle(window.ferrantShell.invoke("fails")),
        settle(window.__ferrantShellInternals.invoke("missing", null)),
      ]);
    });
    assert.deepEqual(results, [
      { ok: [{ code: "000001", name: "平安 </script>\"\u2028" }] },
      { err: "行情服务暂时不可用" },
      { err: "unexpected command missing" },
    ]);
    // Each message is a JSON text (a string for TryGetWebMessageAsString), args {} when absent.
    const posted = s.host.posted.map((json) => JSON.parse(json));
    assert.ok(posted.every((m) => typeof m === "string"));
    assert.deepEqual(posted.map((m) => JSON.parse(m)), [
      { id: "1", command: "search_stocks", args: { keyword: "</script>\"\u2028" } },
      { id: "2", command: "fails", args: {} },
      { id: "3", command: "missing", args: {} },
    ]);

    // A call the host holds back: an answer for another id settles nothing, the first answer for
    // its id settles it, a second one is ignored.
    await s.page.evaluate(() => {
      window.__held = [];
      window.ferrantShell.invoke("hold").then((v) => window.__held.push(["ok", v]), (e) => window.__held.push(["err", e]));
    });
    await h.waitUntil(() => s.host.calls.some((c) => c.command === "hold"));
    await s.host.answer("99", true, "1");
    await s.host.answer("4", true, '{"first":true}');
    await s.host.answer("4", false, "second");
    await h.waitFor(s.page, () => window.__held.length > 0);
    assert.deepEqual(await s.page.evaluate(() => window.__held), [["ok", { first: true }]]);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test("an answer that is not JSON rejects; a message that cannot be posted rejects and leaves nothing pending", async () => {
  const s = await openShellPage({ handlers: { hold: () => new Promise(() => {}) } });
  try {
    await s.page.evaluate(() => {
      window.__result = window.ferrantShell.invoke("hold").then((v) => ["ok", v], (e) => ["err", e]);
    });
    await h.waitUntil(() => s.host.calls.length === 1);
    await s.host.answer("1", true, "{not json");
    const result = await s.page.evaluate(() => window.__result);
    assert.equal(result[0], "err");
    assert.match(result[1], /^invalid answer: SyntaxError/);

    const failed = await s.page.evaluate(async () => {
      const real = window.chrome.webview.postMessage;
      window.chrome.webview.postMessage = () => { throw new Error("the host is gone"); };
      try {
        return await window.ferrantShell.invoke("hold").then(() => "resolved", (e) => e);
      } finally {
        window.chrome.webview.postMessage = real;
      }
    });
    assert.equal(failed, "the host is gone");
    assert.equal(s.host.calls.length, 1);
    // A late answer for the failed call's id settles nothing and throws nothing.
    await s.host.answer("2", true, "1");
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test("events reach their listeners until they unlisten; messages that are not the shell's are ignored", async () => {
  const s = await openShellPage();
  try {
    await s.page.evaluate(async () => {
      window.__got = [];
      window.__unlisten = await window.ferrantShell.listen("update-progress", (e) => window.__got.push(["a", e]));
      await window.ferrantShell.listen("update-progress", (e) => window.__got.push(["b", e.payload]));
      await window.ferrantShell.listen("other", (e) => window.__got.push(["other", e.payload]));
    });
    await s.host.emit("update-progress", '{"percent":12.5,"name":"<b>x</b>"}');
    await s.page.evaluate(() => window.__unlisten());
    await s.host.emit("update-progress", '{"percent":100}');
    // Not the shell's messages: plain values, unknown kinds, missing or non-text fields, a
    // payload that is not JSON. None reaches a listener, none throws.
    for (const junk of ["text", 7, null, [], { kind: "event", event: "other" }, { kind: "event", event: "other", payload: { a: 1 } },
      { kind: "event", event: "other", payload: "{broken" }, { kind: "call", event: "other", payload: "1" },
      { kind: "answer", id: 1, ok: true, text: "1" }])
      await s.host.send(junk);
    assert.deepEqual(await s.page.evaluate(() => window.__got), [
      ["a", { event: "update-progress", payload: { percent: 12.5, name: "<b>x</b>" } }],
      ["b", { percent: 12.5, name: "<b>x</b>" }],
      ["b", { percent: 100 }],
    ]);
    assert.deepEqual(s.errors, []);
    // The bridge's own functions cannot be replaced by a page script.
    const replaced = await s.page.evaluate(() => {
      try { window.ferrantShell = null; } catch { /* strict code would throw */ }
      try { window.ferrantShell.invoke = null; } catch { /* frozen */ }
      return typeof window.ferrantShell.invoke;
    });
    assert.equal(replaced, "function");
  } finally {
    await s.close();
  }
});

test("the page itself runs over chrome.webview: a search's call and its answer, markup shown as text", async () => {
  const s = await openShellPage({
    file: "index.html",
    storage: { auth_user: JSON.stringify(h.DEFAULT_USER), auth_token: "tok-1" },
    handlers: {
      check_for_updates: () => h.NO_UPDATE,
      get_quotes: () => [],
      market_status: (args) => h.fakeMarketStatus(args),
      search_stocks: () => [{ code: "600000", name: "<b>浦发</b>", price: 10, pct: 1, amount: 1e8, vol_ratio: 1.2 }],
    },
  });
  try {
    const { page, host } = s;
    await page.click('.tab[data-tab="setup"]');
    await page.fill("#keyword", "浦发");
    await page.click("#searchBtn");
    await h.waitFor(page, () => document.getElementById("status").textContent === "搜索完成，点击条目可加入监控");
    assert.deepEqual(host.calls.find((c) => c.command === "search_stocks").args, { keyword: "浦发", limit: 20 });
    assert.deepEqual(await page.$$eval("#searchResults .chip.add-stock", (els) => els.map((e) => e.textContent)),
      ["<b>浦发</b> (600000)"]);
    assert.equal(await page.evaluate(() => document.querySelectorAll("#searchResults b").length), 0);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});
