// Browser tests of the update check and the update dialog with "update-progress" events.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness");

const env = h.useBrowser();

const START = "2026-01-05T10:00:00+08:00";
const MiB = 1048576;
const OFFER = { available: true, current_version: "1.0.1", version: "1.2.0", date: "2026-01-04 8:00:00.0 +00:00:00", body: "" };

function dialog(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    return {
      open: !$("updateModal").hidden,
      dot: !$("updateBadgeDot").hidden,
      version: $("updateNewVersion").textContent,
      notes: $("updateNotesContent").textContent,
      progressShown: !$("updateProgressWrap").hidden,
      width: $("updateProgressBar").style.width,
      percent: $("updateProgressPercent").textContent,
      text: $("updateProgressText").textContent,
      button: [$("startUpdateBtn").textContent, $("startUpdateBtn").disabled],
    };
  });
}

const installs = (calls) => calls.filter((c) => c.command === "install_latest_update").length;

test("the automatic check 3 s after start offers the update: dot, dialog and default notes", async () => {
  const s = await h.openPage(env.browser, env.server.url, { clock: START, pauseClock: true, handlers: { check_for_updates: () => OFFER } });
  try {
    const { page, calls } = s;
    await page.clock.runFor(1500);
    await h.settled(s);
    assert.equal(calls.filter((c) => c.command === "check_for_updates").length, 0);
    await page.clock.runFor(1600);
    await h.waitFor(page, () => !document.getElementById("updateModal").hidden);
    const d = await dialog(page);
    assert.deepEqual([d.dot, d.version, d.notes, d.progressShown, d.button], [true, "v1.2.0", "常规功能优化与性能稳定性提升。", false, ["立即更新并重启", false]]);
    assert.equal(await h.text(page, "#currentVersionLabel"), "v1.0.1");
    await page.click("#updateLaterBtn");
    assert.equal((await dialog(page)).open, false);
    assert.equal((await dialog(page)).dot, true, "the dot stays");
  } finally {
    await s.close();
  }
});

test("install: progress events, locked dialog, failure with retry, and a second installation", async () => {
  let install = h.deferred();
  const s = await h.openPage(env.browser, env.server.url, {
    handlers: {
      check_for_updates: () => ({ ...OFFER, body: "1. 新增<b>分时</b>预警\n2. 修复问题" }),
      install_latest_update: () => install.promise.then((outcome) => { if (outcome.err !== undefined) throw outcome.err; return outcome.ok; }),
    },
  });
  try {
    const { page, calls } = s;
    await page.click("#checkUpdateBtn");
    await h.waitFor(page, () => !document.getElementById("updateModal").hidden);
    assert.equal((await dialog(page)).notes, "1. 新增<b>分时</b>预警\n2. 修复问题");
    assert.equal(await page.locator("#updateNotesContent b").count(), 0);

    await page.click("#startUpdateBtn");
    await h.waitUntil(() => installs(calls) === 1);
    let d = await dialog(page);
    assert.deepEqual([d.progressShown, d.width, d.percent, d.text, d.button], [true, "5%", "0%", "连接下载节点中...", ["正在准备更新...", true]]);

    await page.evaluate(() => window.__emit("update-progress", { downloaded_bytes: 4096, total_bytes: null, percent: 0 }));
    d = await dialog(page);
    assert.deepEqual([d.width, d.percent, d.text], ["5%", "0%", "连接下载节点中..."], "no total: ignored");
    await page.evaluate((m) => window.__emit("update-progress", { downloaded_bytes: 5 * m, total_bytes: 20 * m, percent: 25 }), MiB);
    d = await dialog(page);
    assert.deepEqual([d.width, d.percent, d.text], ["25%", "25%", "正在下载更新包 (5.0MB / 20.0MB)..."]);

    await page.click("#updateLaterBtn");
    await page.click("#closeUpdateModalBtn");
    await page.mouse.click(5, 5);
    assert.equal((await dialog(page)).open, true, "the dialog cannot be closed while installing");
    await page.click("#startUpdateBtn", { force: true });
    assert.equal(installs(calls), 1);

    install.resolve({ err: "下载更新失败: connection reset" });
    await h.waitFor(page, () => document.getElementById("startUpdateBtn").textContent === "重试更新");
    assert.deepEqual((await dialog(page)).button, ["重试更新", false]);
    assert.deepEqual(await page.evaluate(() => window.__alerts), ["更新失败: 下载更新失败: connection reset"]);

    install = h.deferred();
    await page.click("#startUpdateBtn");
    await h.waitUntil(() => installs(calls) === 2);
    install.resolve({ err: "" });
    await h.waitFor(page, () => window.__alerts.length === 2);
    assert.equal(await page.evaluate(() => window.__alerts[1]), "更新失败: 网络异常");
    await page.click("#updateLaterBtn");
    assert.equal((await dialog(page)).open, false, "closable again after the failure");
  } finally {
    await s.close();
  }
});

test("an install answer of null says nothing was found and hands the dialog back", async () => {
  const s = await h.openPage(env.browser, env.server.url, {
    handlers: { check_for_updates: () => OFFER, install_latest_update: () => null },
  });
  try {
    const { page } = s;
    await page.click("#checkUpdateBtn");
    await h.waitFor(page, () => !document.getElementById("updateModal").hidden);
    await page.click("#startUpdateBtn");
    await h.waitFor(page, () => document.getElementById("updateProgressText").textContent === "未检测到可用的更新包");
    assert.deepEqual((await dialog(page)).button, ["立即更新并重启", false]);
    await page.click("#closeUpdateModalBtn");
    assert.equal((await dialog(page)).open, false);
  } finally {
    await s.close();
  }
});

test("manual checks: up to date, failure, and without a shell", async () => {
  const cases = [
    { name: "up to date", options: {}, alert: "当前已是最新版本 (v1.0.1)", label: "v1.0.1" },
    { name: "failure", options: { handlers: { check_for_updates: () => { throw "检查更新失败: 无法连接更新服务器"; } } },
      alert: "检查更新失败: 检查更新失败: 无法连接更新服务器", label: "v1.0.1" },
    { name: "no shell", options: { shell: false }, alert: "当前已是最新版本 (v1.0.0)", label: "v1.0.0" },
  ];
  for (const c of cases) {
    const s = await h.openPage(env.browser, env.server.url, c.options);
    try {
      const { page } = s;
      await page.click("#checkUpdateBtn");
      await h.waitFor(page, () => window.__alerts.length === 1);
      assert.deepEqual(await page.evaluate(() => window.__alerts), [c.alert], c.name);
      assert.equal(await h.text(page, "#currentVersionLabel"), c.label, c.name);
      assert.equal(await page.evaluate(() => document.getElementById("checkUpdateBtn").style.opacity), "", c.name);
      assert.equal((await dialog(page)).dot, false, c.name);
    } finally {
      await s.close();
    }
  }
});
