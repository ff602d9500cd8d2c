// Browser tests of the login gate, the login modal, the user bar and the account watch, against a
// fake account service; Playwright's clock drives the polls.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness");

const env = h.useBrowser({ auth: true });

const { STATE_KEY } = h;
const QR = "/api/auth/qr-login";
const STATUS = "/api/auth/qr-login/status";
const PROFILE = "/api/user/profile";
const START = "2026-01-05T10:00:00+08:00";

function stateWith(watchlist, monitoringOn) {
  return JSON.stringify({
    settings: { preset: "balanced", monitorSec: "60", monitorMode: "always", compareInterval: "30" },
    watchlist,
    alertHistory: [],
    monitoringOn,
  });
}

function gate(page) {
  return page.evaluate(() => {
    const status = document.getElementById("loginStatusGate");
    return {
      gate: !document.getElementById("loginGate").hidden,
      main: !document.querySelector("main").hidden,
      text: status.textContent,
      cls: status.className,
      image: !document.getElementById("qrImageGate").hidden,
    };
  });
}

function stored(page) {
  return page.evaluate(() => [localStorage.getItem("auth_token"), localStorage.getItem("auth_user")]);
}

const statusPolls = (uuid) => env.auth.requests.filter((r) => r.path === STATUS && (uuid === undefined || r.query.uuid === uuid));

async function openLoggedOut(options = {}) {
  return h.openPage(env.browser, env.server.url, { loggedIn: false, clock: START, pauseClock: true, authBase: env.auth.url, ...options });
}

// The clock is paused: the gate's QR flow starts one frame and 50 ms after the login check.
async function waitForQr(page, n = 1) {
  await page.clock.runFor(100);
  await h.waitUntil(() => env.auth.count(QR) === n);
  await h.waitFor(page, () => document.getElementById("loginStatusGate").textContent === "等待扫码...");
}

test("gate login: QR, poll, confirmation, stored login, main area and resume of the saved monitor", async () => {
  env.auth.routes[QR] = () => h.qrAnswer("u-1");
  env.auth.routes[STATUS] = () => ({ json: { status: "confirmed", token: "tok-9", user: { nickname: "<b>张三</b>", status: "active", avatarUrl: "" } } });
  const s = await openLoggedOut({
    storage: { [STATE_KEY]: stateWith([{ code: "000001", name: "平安银行" }], true) },
    handlers: { detect_track: (a) => ({ stock: { code: a.code, name: a.name }, latest: { triggered: false, date: "10:00", score: 1, vol_ratio: 1, level: "NONE", level_label: "", reasons: [] } }) },
  });
  try {
    const { page, calls } = s;
    assert.deepEqual(await gate(page), { gate: true, main: false, text: "正在加载...", cls: "login-status", image: true });
    await waitForQr(page);
    assert.deepEqual(env.auth.requests[0].query, { app_id: "brisvane" });
    await h.waitFor(page, () => document.getElementById("qrImageGate").classList.contains("loaded"));

    await page.clock.runFor(2000);
    await h.settled(s);
    assert.equal(statusPolls().length, 0, "the first poll comes 3000 ms after the QR");
    await page.clock.runFor(1100);
    await h.waitFor(page, () => document.getElementById("loginStatusGate").textContent === "登录成功！");
    assert.deepEqual(statusPolls().map((r) => r.query), [{ uuid: "u-1" }]);
    assert.equal((await gate(page)).cls, "login-status confirmed");
    assert.deepEqual(await stored(page), ["tok-9", JSON.stringify({ nickname: "<b>张三</b>", status: "active", avatarUrl: "" })]);
    assert.equal(await h.text(page, "#nicknameText"), "<b>张三</b>");
    assert.equal(calls.filter((c) => c.command === "detect_track").length, 0);

    await page.clock.runFor(1100);
    await h.waitFor(page, () => !document.querySelector("main").hidden && document.getElementById("loginGate").hidden);
    await page.clock.runFor(100);
    await h.waitUntil(() => calls.filter((c) => c.command === "detect_track").length === 1);
    assert.equal(await h.text(page, "#toggleMonitorBtn"), "停止监控");
    await page.clock.runFor(9000);
    assert.equal(statusPolls().length, 1, "polling stopped at the confirmation");
    assert.ok(env.auth.requests.every((r) => !JSON.stringify(r.query).includes("tok-9")), "the token is never put in a URL");
  } finally {
    await s.close();
  }
});

test("resume after login leaves monitoring off when the watchlist is empty", async () => {
  env.auth.routes[QR] = () => h.qrAnswer("u-1");
  env.auth.routes[STATUS] = () => ({ json: { status: "confirmed", token: "t", user: { nickname: "a" } } });
  const s = await openLoggedOut({ storage: { [STATE_KEY]: stateWith([], true) } });
  try {
    await waitForQr(s.page);
    await s.page.clock.runFor(3100);
    await h.waitFor(s.page, () => document.getElementById("loginStatusGate").textContent === "登录成功！");
    await s.page.clock.runFor(1100);
    await h.waitFor(s.page, () => !document.querySelector("main").hidden);
    await s.page.clock.runFor(100);
    assert.equal(await h.text(s.page, "#toggleMonitorBtn"), "开始监控");
    assert.deepEqual(s.calls.filter((c) => c.command === "detect_track"), []);
  } finally {
    await s.close();
  }
});

test("a confirmation that arrives after 刷新二维码 is dropped", async () => {
  let n = 0;
  const held = h.deferred();
  env.auth.routes[QR] = () => h.qrAnswer(`u-${(n += 1)}`);
  env.auth.routes[STATUS] = (r) => (r.query.uuid === "u-1" ? held.promise : { json: { status: "waiting" } });
  const s = await openLoggedOut();
  try {
    const { page } = s;
    await waitForQr(page);
    await page.clock.runFor(3100);
    await h.waitUntil(() => statusPolls("u-1").length === 1);
    await page.click("#refreshQrBtn");
    await waitForQr(page, 2);
    held.resolve({ json: { status: "confirmed", token: "stale", user: { nickname: "旧" } } });
    await page.clock.runFor(3000);
    await h.waitUntil(() => statusPolls("u-2").length === 1);
    await h.settled(s);
    assert.deepEqual(await gate(page), { gate: true, main: false, text: "等待扫码...", cls: "login-status", image: true });
    assert.deepEqual(await stored(page), [null, null]);
  } finally {
    await s.close();
  }
});

test("an error answer that arrives after the confirmation of the same QR is ignored", async () => {
  const held = h.deferred();
  let polls = 0;
  env.auth.routes[QR] = () => h.qrAnswer("u-1");
  env.auth.routes[STATUS] = () => {
    polls += 1;
    return polls === 1 ? held.promise : { json: { status: "confirmed", token: "tok", user: { nickname: "李四" } } };
  };
  const s = await openLoggedOut();
  try {
    const { page } = s;
    await waitForQr(page);
    await page.clock.runFor(3100);
    await h.waitUntil(() => polls === 1);
    await page.clock.runFor(3000);
    await h.waitFor(page, () => document.getElementById("loginStatusGate").textContent === "登录成功！");
    held.resolve({ json: { error: "uuid expired" } });
    await h.settled(s);
    assert.equal((await gate(page)).text, "登录成功！");
    await page.clock.runFor(1100);
    await h.waitFor(page, () => !document.querySelector("main").hidden);
  } finally {
    await s.close();
  }
});

test("QR id headers: the raw login code is the fallback; without either header nothing is polled", async () => {
  const cases = [
    { name: "raw code only", answer: h.qrAnswer("abc", { uuidHeader: false }), text: "等待扫码...", polled: ["abc"] },
    { name: "neither header", answer: h.qrAnswer("abc", { uuidHeader: false, rawHeader: false }), text: "获取二维码失败：无法读取会话ID，请重试", polled: [] },
  ];
  for (const c of cases) {
    env.auth.reset();
    env.auth.routes[QR] = () => c.answer;
    env.auth.routes[STATUS] = () => ({ json: { status: "waiting" } });
    const s = await openLoggedOut();
    try {
      await s.page.clock.runFor(100);
      await h.waitUntil(() => env.auth.count(QR) === 1);
      await h.waitFor(s.page, (t) => document.getElementById("loginStatusGate").textContent === t, c.text);
      await s.page.clock.runFor(3100);
      await h.settled(s);
      assert.deepEqual(statusPolls().map((r) => r.query.uuid), c.polled, c.name);
    } finally {
      await s.close();
    }
  }
});

test("a status answer with HTTP 404 ends polling with the expired text; a 'blocked' status shows the blocked text", async () => {
  const cases = [
    { name: "404", answer: { status: 404, json: { message: "gone" } }, text: "二维码已过期，请点击刷新", cls: "login-status" },
    { name: "blocked", answer: { json: { status: "blocked" } }, text: "您的账号已被禁用，无法使用系统", cls: "login-status blocked" },
    { name: "error without stored login", answer: { json: { error: "invalid uuid" } }, text: "二维码已过期，请点击刷新", cls: "login-status" },
  ];
  for (const c of cases) {
    env.auth.reset();
    env.auth.routes[QR] = () => h.qrAnswer("u-1");
    env.auth.routes[STATUS] = () => c.answer;
    const s = await openLoggedOut();
    try {
      await waitForQr(s.page);
      await s.page.clock.runFor(3100);
      await h.waitFor(s.page, (t) => document.getElementById("loginStatusGate").textContent === t, c.text);
      assert.equal((await gate(s.page)).cls, c.cls, c.name);
      await s.page.clock.runFor(9000);
      await h.settled(s);
      assert.equal(statusPolls().length, 1, `${c.name}: polling stopped`);
    } finally {
      await s.close();
    }
  }
});

test("a stored blocked user meets the blocked gate with no QR; 刷新二维码 fetches one but keeps the image hidden", async () => {
  env.auth.routes[QR] = () => h.qrAnswer("u-1");
  const s = await h.openPage(env.browser, env.server.url, {
    clock: START,
    authBase: env.auth.url,
    storage: { auth_user: JSON.stringify({ nickname: "x", status: "blocked" }), auth_token: "tok-b" },
  });
  try {
    const { page } = s;
    assert.deepEqual(await gate(page), { gate: true, main: false, text: "您的账号已被禁用，无法使用系统", cls: "login-status blocked", image: false });
    assert.deepEqual(await stored(page), [null, null]);
    await page.clock.runFor(1000);
    assert.equal(env.auth.count(QR), 0);
    await page.click("#refreshQrBtn");
    await waitForQr(page);
    assert.equal((await gate(page)).image, false);
  } finally {
    await s.close();
  }
});

test("account watch: HTTP 500 changes nothing, HTTP 401 logs out to a fresh QR, 'blocked' locks without QR", async () => {
  let profile = { status: 500, json: { message: "oops" } };
  env.auth.routes[PROFILE] = () => profile;
  env.auth.routes[QR] = () => h.qrAnswer("u-1");
  const s = await h.openPage(env.browser, env.server.url, { clock: START, pauseClock: true, authBase: env.auth.url });
  try {
    const { page } = s;
    await page.clock.runFor(297000);
    await h.settled(s);
    assert.equal(env.auth.count(PROFILE), 0);
    await page.clock.runFor(3000);
    await h.waitUntil(() => env.auth.count(PROFILE) === 1);
    assert.equal(env.auth.requests[0].headers.authorization, "Bearer tok-1");
    await h.settled(s);
    assert.deepEqual(await gate(page), { gate: false, main: true, text: "等待扫码...", cls: "login-status", image: true });
    assert.equal(await h.text(page, "#nicknameText"), "测试用户");

    profile = { status: 401, json: { message: "token expired" } };
    await page.clock.runFor(300000);
    await h.waitFor(page, () => !document.getElementById("loginGate").hidden);
    await page.clock.runFor(200);
    await waitForQr(page);
    assert.deepEqual(await gate(page), { gate: true, main: false, text: "等待扫码...", cls: "login-status", image: true });
    assert.deepEqual(await stored(page), [null, null]);
    await page.clock.runFor(300000);
    assert.equal(env.auth.count(PROFILE), 2, "no watch while logged out");
  } finally {
    await s.close();
  }

  env.auth.reset();
  env.auth.routes[PROFILE] = () => ({ json: { nickname: "x", status: "blocked" } });
  const b = await h.openPage(env.browser, env.server.url, { clock: START, pauseClock: true, authBase: env.auth.url });
  try {
    await b.page.clock.runFor(300000);
    await h.waitFor(b.page, () => !document.getElementById("loginGate").hidden);
    assert.deepEqual(await gate(b.page), { gate: true, main: false, text: "您的账号已被禁用，无法使用系统", cls: "login-status blocked", image: false });
    assert.deepEqual(await stored(b.page), [null, null]);
    assert.equal(env.auth.count(QR), 0);
  } finally {
    await b.close();
  }
});

test("nickname: spaces only send nothing, Escape cancels, a saved name is stored as the service answers", async () => {
  env.auth.routes[PROFILE] = (r) => ({ json: { nickname: `${JSON.parse(r.body).nickname}✔` } });
  const s = await h.openPage(env.browser, env.server.url, { authBase: env.auth.url });
  try {
    const { page } = s;
    await page.click("#editNicknameBtn");
    assert.deepEqual(await page.evaluate(() => {
      const input = document.getElementById("nicknameInput");
      const button = document.getElementById("editNicknameBtn");
      return [input.value, document.activeElement === input, button.textContent, button.title, button.className.includes("saving")];
    }), ["测试用户", true, "✓", "保存", true]);
    await page.fill("#nicknameInput", "   ");
    await page.press("#nicknameInput", "Enter");
    assert.equal(await h.text(page, "#nicknameText"), "测试用户");
    await page.click("#editNicknameBtn");
    await page.press("#nicknameInput", "Escape");
    assert.equal(await h.text(page, "#nicknameText"), "测试用户");
    await h.settled(s);
    assert.equal(env.auth.count(PROFILE), 0);

    await page.click("#editNicknameBtn");
    await page.fill("#nicknameInput", "  新名字 ");
    await page.click("#editNicknameBtn");
    await h.waitFor(page, () => document.getElementById("nicknameText") && document.getElementById("nicknameText").textContent === "新名字✔");
    const put = env.auth.requests.find((r) => r.path === PROFILE);
    assert.deepEqual([put.method, put.headers.authorization, put.headers["content-type"], JSON.parse(put.body)],
      ["PUT", "Bearer tok-1", "application/json", { nickname: "新名字" }]);
    assert.equal(JSON.parse((await stored(page))[1]).nickname, "新名字✔");
  } finally {
    await s.close();
  }
});

test("a confirmation without a user record keeps the token only and offers the login modal", async () => {
  let modalQrs = 0;
  env.auth.routes[QR] = () => {
    if (env.auth.count(QR) === 1) return h.qrAnswer("g-1");
    if (env.auth.count(QR) === 2) return { status: 503, headers: { "X-QR-UUID": "m-0" }, body: "busy", type: "text/plain" };
    return h.qrAnswer(`m-${(modalQrs += 1)}`);
  };
  env.auth.routes[STATUS] = (r) => ({
    json: r.query.uuid === "g-1" ? { status: "confirmed", token: "tok-nouser" } : { status: "confirmed", token: "tok-m", user: { nickname: "王五" } },
  });
  const s = await openLoggedOut();
  try {
    const { page } = s;
    await waitForQr(page);
    await page.clock.runFor(3100);
    await h.waitFor(page, () => document.getElementById("loginStatusGate").textContent === "登录成功！");
    assert.deepEqual(await stored(page), ["tok-nouser", null]);
    await page.clock.runFor(1100);
    await h.waitFor(page, () => !document.querySelector("main").hidden);
    assert.equal(await page.locator("#userBar #loginBtn").count(), 1);
    assert.deepEqual(s.errors, []);

    await page.click("#loginBtn");
    await h.waitFor(page, () => document.getElementById("loginStatus").textContent === "获取二维码失败: HTTP 503");
    await page.click("#refreshModalQrBtn");
    await h.waitFor(page, () => document.getElementById("loginStatus").textContent === "等待扫码...");
    assert.equal(await h.text(page, "#loginCodeText"), "发送 login brisvane m-1 到公众号");
    await page.clock.runFor(2100);
    await h.waitFor(page, () => document.getElementById("loginStatus").textContent === "登录成功！");
    await page.clock.runFor(1100);
    await h.waitFor(page, () => document.getElementById("nicknameText") && document.getElementById("nicknameText").textContent === "王五");
    assert.equal(await page.isVisible("#loginModal"), true, "the modal stays open");
    assert.deepEqual(await stored(page), ["tok-m", JSON.stringify({ nickname: "王五" })]);
    await page.click("#closeModalBtn");
    assert.equal(await page.isVisible("#loginModal"), false);
  } finally {
    await s.close();
  }
});

test("modal: the id comes from X-QR-UUID only; failed polls are ignored and the HTTP status is not tested", async () => {
  env.auth.routes[QR] = () => {
    if (env.auth.count(QR) === 1) return h.qrAnswer("g-1");
    if (env.auth.count(QR) === 2) return h.qrAnswer("m-raw", { uuidHeader: false });
    return h.qrAnswer("m-1");
  };
  const modalAnswers = [
    { status: 404, json: { status: "waiting" } },
    { status: 500, body: "oops", type: "text/plain" },
    { status: 500, json: { status: "confirmed", token: "tok-m", user: { nickname: "赵六" } } },
  ];
  env.auth.routes[STATUS] = (r) => (r.query.uuid === "g-1" ? { json: { status: "confirmed", token: "tok-nouser" } }
    : modalAnswers[statusPolls("m-1").length - 1]);
  const s = await openLoggedOut();
  try {
    const { page } = s;
    await waitForQr(page);
    await page.clock.runFor(3100);
    await h.waitFor(page, () => document.getElementById("loginStatusGate").textContent === "登录成功！");
    await page.clock.runFor(1100);
    await h.waitFor(page, () => !document.querySelector("main").hidden);

    await page.click("#loginBtn");
    await h.waitFor(page, () => document.getElementById("loginStatus").textContent === "获取二维码失败：无法读取会话ID，请重试");
    await page.clock.runFor(4100);
    assert.equal(statusPolls("m-raw").length, 0, "no poll without X-QR-UUID");

    await page.click("#refreshModalQrBtn");
    await h.waitFor(page, () => document.getElementById("loginStatus").textContent === "等待扫码...");
    for (let n = 1; n <= 2; n += 1) {
      await page.clock.runFor(2000);
      await h.waitUntil(() => statusPolls("m-1").length === n);
      await page.clock.runFor(50);
      assert.equal(await h.text(page, "#loginStatus"), "等待扫码...", `after failed poll ${n}`);
    }
    await page.clock.runFor(2000);
    await h.waitFor(page, () => document.getElementById("loginStatus").textContent === "登录成功！");
    assert.deepEqual(await stored(page), ["tok-m", JSON.stringify({ nickname: "赵六" })]);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test("logout clears the login and shows the gate with a fresh QR", async () => {
  env.auth.routes[QR] = () => h.qrAnswer("u-1");
  const s = await h.openPage(env.browser, env.server.url, { authBase: env.auth.url });
  try {
    await s.page.click("#logoutBtn");
    await waitForQr(s.page);
    assert.deepEqual(await gate(s.page), { gate: true, main: false, text: "等待扫码...", cls: "login-status", image: true });
    assert.deepEqual(await stored(s.page), [null, null]);
  } finally {
    await s.close();
  }
});

test("an error answer with a login stored meanwhile falls back to that login", async () => {
  env.auth.routes[QR] = () => h.qrAnswer("u-1");
  env.auth.routes[STATUS] = () => ({ json: { error: "uuid not found" } });
  const s = await openLoggedOut();
  try {
    const { page } = s;
    await waitForQr(page);
    await page.evaluate(() => {
      localStorage.setItem("auth_token", "tok-other");
      localStorage.setItem("auth_user", JSON.stringify({ nickname: "别处登录", status: "active" }));
    });
    await page.clock.runFor(3100);
    await h.waitFor(page, () => document.getElementById("loginStatusGate").textContent === "登录成功！");
    assert.equal((await gate(page)).cls, "login-status confirmed");
    await page.clock.runFor(400);
    assert.equal((await gate(page)).main, false);
    await page.clock.runFor(200);
    await h.waitFor(page, () => !document.querySelector("main").hidden);
    assert.equal(await h.text(page, "#nicknameText"), "别处登录");
  } finally {
    await s.close();
  }
});
