// Browser tests of the login gate against the real account service in local mode
// (build/ferrant-account serve --local, or $FERRANT_ACCOUNT): the QR image it draws, the login it
// confirms by itself, a nickname it stores, and a block made with its admin command. Skipped when
// it has not been built.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const h = require("./harness");

const ACCOUNT = process.env.FERRANT_ACCOUNT || path.join(__dirname, "..", "..", "build", "ferrant-account");
const haveAccount = fs.existsSync(ACCOUNT);
const skip = haveAccount ? false : `ferrant-account not built at ${ACCOUNT}`;
const START = "2026-01-05T10:00:00+08:00";

let browser;
let server;
let service;

async function startService(origin) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "ferrant-account-ui-"));
  const database = `sqlite:${path.join(dir, "account.sqlite3")}`;
  const started = await h.startListening(ACCOUNT, ["serve", "--local", "--listen", "127.0.0.1:0", "--database", database,
    "--allow-origin", origin]);
  return { ...started, database, dir };
}

test.before(async () => {
  if (!haveAccount) return;
  browser = await h.launchBrowser();
  server = await h.startStaticServer();
  service = await startService(server.url);
});
test.after(async () => {
  if (!haveAccount) return;
  await browser.close();
  await server.close();
  service.child.kill();
  fs.rmSync(service.dir, { recursive: true, force: true });
});

// The service confirms a login two seconds after it handed out the code (on its own clock, which
// is real time); the gate's first poll comes after three, and the main area opens a second after
// the confirmation.
const CONFIRM_MS = 2000;

async function passGate(page, issuedAt) {
  await h.waitUntil(() => Date.now() >= issuedAt + CONFIRM_MS);
  await page.clock.runFor(3000);
  await h.waitFor(page, () => document.getElementById("loginStatusGate").textContent === "登录成功！");
  await page.clock.runFor(1100);
  await h.waitFor(page, () => !document.querySelector("main").hidden && document.getElementById("loginGate").hidden);
}

// When (real time) the service handed out each QR code a page asked for.
const issued = new WeakMap();
function watchCodes(page) {
  const times = [];
  issued.set(page, times);
  page.on("response", (r) => { if (new URL(r.url()).pathname === "/api/auth/qr-login") times.push(Date.now()); });
}

// Waits for the gate's `n`th QR code; returns when the service answered with it.
async function waitForCode(page, n) {
  const times = issued.get(page);
  await page.clock.runFor(100);
  await h.waitUntil(() => times.length >= n);
  await h.waitFor(page, () => {
    const img = document.getElementById("qrImageGate");
    return img.classList.contains("loaded") && img.naturalWidth > 0;
  });
  assert.equal(await h.text(page, "#loginStatusGate"), "等待扫码...");
  return times[n - 1];
}

async function openGate() {
  const s = await h.openPage(browser, server.url, { loggedIn: false, clock: START, pauseClock: true, authBase: service.url });
  watchCodes(s.page);
  return s;
}

test("local account service: the gate logs the local user in by itself; the nickname is stored; a block locks the app",
  { skip }, async () => {
    const s = await openGate();
    try {
      const { page } = s;
      const issuedAt = await waitForCode(page, 1);
      const size = await page.evaluate(() => {
        const img = document.getElementById("qrImageGate");
        return [img.naturalWidth, img.naturalHeight];
      });
      assert.deepEqual(size, [360, 360], "a square image: the QR code with the code beneath");

      await passGate(page, issuedAt);
      assert.equal(await h.text(page, "#nicknameText"), "本机用户");
      const token = await page.evaluate(() => localStorage.getItem("auth_token"));
      assert.match(token, /^[0-9a-f]{64}$/);

      await page.click("#editNicknameBtn");
      await page.fill("#nicknameInput", "  盯盘小王 ");
      await page.press("#nicknameInput", "Enter");
      await h.waitFor(page, () => {
        const shown = document.getElementById("nicknameText");
        return shown && shown.textContent === "盯盘小王";
      });
      const profile = await fetch(`${service.url}/api/user/profile`, {
        headers: { Authorization: `Bearer ${token}` }, signal: AbortSignal.timeout(5000),
      });
      assert.equal((await profile.json()).nickname, "盯盘小王", "the service stored the new name");

      // A name the service refuses leaves the old one, without a message.
      await page.click("#editNicknameBtn");
      await page.fill("#nicknameInput", "名".repeat(40));
      await page.press("#nicknameInput", "Enter");
      await h.waitFor(page, () => document.getElementById("nicknameText") !== null);
      assert.equal(await h.text(page, "#nicknameText"), "盯盘小王");

      execFileSync(ACCOUNT, ["admin", "--database", service.database, "block", "local"], { timeout: 10000 });
      await page.clock.runFor(300000);
      await h.waitFor(page, () => !document.getElementById("loginGate").hidden);
      assert.deepEqual(await page.evaluate(() => [
        document.getElementById("loginStatusGate").textContent,
        document.getElementById("qrImageGate").hidden,
        localStorage.getItem("auth_token"),
      ]), ["您的账号已被禁用，无法使用系统", true, null]);
      execFileSync(ACCOUNT, ["admin", "--database", service.database, "unblock", "local"], { timeout: 10000 });
    } finally {
      await s.close();
    }
  });

test("local account service: after logout the gate shows a new code, and the next login gets a token of its own", { skip }, async () => {
  const s = await openGate();
  try {
    const { page } = s;
    await passGate(page, await waitForCode(page, 1));
    const first = await page.evaluate(() => localStorage.getItem("auth_token"));
    await page.click("#logoutBtn");
    assert.equal(await page.evaluate(() => localStorage.getItem("auth_token")), null);
    await passGate(page, await waitForCode(page, 2));
    const second = await page.evaluate(() => localStorage.getItem("auth_token"));
    assert.match(second, /^[0-9a-f]{64}$/);
    assert.notEqual(second, first, "a login of its own");
    const profile = await fetch(`${service.url}/api/user/profile`, {
      headers: { Authorization: `Bearer ${second}` }, signal: AbortSignal.timeout(5000),
    });
    assert.equal(await h.text(page, "#nicknameText"), (await profile.json()).nickname);
  } finally {
    await s.close();
  }
});
