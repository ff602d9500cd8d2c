// Browser tests of the login flows against the simulator's real account service (ferrant-sim):
// a real QR image, a simulated scan, random tokens, a nickname change, a blocked account, expired
// tokens and an expired QR id.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const h = require("./harness");

const SIM = process.env.FERRANT_SIM || path.join(__dirname, "..", "..", "build", "ferrant-sim");
const haveSim = fs.existsSync(SIM);
const START = "2026-01-05T10:00:00+08:00";

let browser;
let server;
let sim;

async function control(name) {
  const res = await fetch(`${sim.url}/sim/account/${name}`, { method: "POST", signal: AbortSignal.timeout(5000) });
  return { status: res.status, json: await res.json() };
}

test.before(async () => {
  if (!haveSim) return;
  browser = await h.launchBrowser();
  server = await h.startStaticServer();
  sim = await h.startListening(SIM, ["--port=0"]);
});
test.after(async () => {
  if (!haveSim) return;
  await browser.close();
  await server.close();
  sim.child.kill();
});

const skip = haveSim ? false : `ferrant-sim not built at ${SIM}`;

async function loginThroughSim(page) {
  await page.clock.runFor(100);
  await h.waitFor(page, () => {
    const img = document.getElementById("qrImageGate");
    return img.classList.contains("loaded") && img.naturalWidth > 0;
  });
  assert.equal(await h.text(page, "#loginStatusGate"), "等待扫码...");
  assert.equal((await control("scan")).status, 200);
  await page.clock.runFor(3100);
  await h.waitFor(page, () => document.getElementById("loginStatusGate").textContent === "登录成功！");
  await page.clock.runFor(1100);
  await h.waitFor(page, () => !document.querySelector("main").hidden);
}

test("simulator: QR login, nickname change, then expired tokens send the user back to a fresh QR", { skip }, async () => {
  const s = await h.openPage(browser, server.url, { loggedIn: false, clock: START, pauseClock: true, authBase: sim.url });
  try {
    const { page } = s;
    await loginThroughSim(page);
    const [token, user] = await page.evaluate(() => [localStorage.getItem("auth_token"), JSON.parse(localStorage.getItem("auth_user"))]);
    assert.match(token, /^[0-9a-f]{32,}$/);
    assert.equal(user.status, "active");
    assert.equal(await h.text(page, "#nicknameText"), user.nickname);
    await h.waitFor(page, () => document.querySelector("#userBar img").naturalWidth > 0);

    await page.click("#editNicknameBtn");
    await page.fill("#nicknameInput", "  盯盘小王 ");
    await page.press("#nicknameInput", "Enter");
    await h.waitFor(page, () => document.getElementById("nicknameText") && document.getElementById("nicknameText").textContent === "盯盘小王");
    const profile = await fetch(`${sim.url}/api/user/profile`, { headers: { Authorization: `Bearer ${token}` }, signal: AbortSignal.timeout(5000) });
    assert.equal((await profile.json()).nickname, "盯盘小王", "the service stored the new name");

    await control("expire-tokens");
    await page.clock.runFor(300000);
    await h.waitFor(page, () => !document.getElementById("loginGate").hidden);
    await page.clock.runFor(200);
    await h.waitFor(page, () => document.getElementById("loginStatusGate").textContent === "等待扫码...");
    assert.deepEqual(await page.evaluate(() => [localStorage.getItem("auth_token"), localStorage.getItem("auth_user")]), [null, null]);
  } finally {
    await s.close();
  }
});

test("simulator: a blocked account is locked out by the account watch; an expired QR asks for a refresh", { skip }, async () => {
  const s = await h.openPage(browser, server.url, { loggedIn: false, clock: START, pauseClock: true, authBase: sim.url });
  try {
    const { page } = s;
    await loginThroughSim(page);
    await control("block");
    await page.clock.runFor(300000);
    await h.waitFor(page, () => !document.getElementById("loginGate").hidden);
    assert.deepEqual(await page.evaluate(() => [
      document.getElementById("loginStatusGate").textContent,
      document.getElementById("loginStatusGate").className,
      document.getElementById("qrImageGate").hidden,
    ]), ["您的账号已被禁用，无法使用系统", "login-status blocked", true]);

    await control("unblock");
    await page.click("#refreshQrBtn");
    await h.waitFor(page, () => document.getElementById("loginStatusGate").textContent === "等待扫码...");
    await control("expire-qr");
    await page.clock.runFor(3100);
    await h.waitFor(page, () => document.getElementById("loginStatusGate").textContent === "二维码已过期，请点击刷新");
  } finally {
    await s.close();
  }
});
