// Browser tests of the push settings and the backend history: the channel form per kind, secrets
// that never come back to the page, test buttons and the delivery log; alerts handed to
// push_alert and history_add, the one-time import, paging, filters, export and clearing.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness");

const env = h.useBrowser();

const { STATE_KEY } = h;
const SECRET = "SECverysecret0123456789";
const TOKEN_URL = "https://oapi.dingtalk.com/robot/send?access_token=tok9876543210";

function mask(value) {
  return value ? `••••${value.slice(-4)}` : "";
}

// A stand-in for the backend's push commands: channels kept with their secrets, answered masked.
function fakePush() {
  const channels = [];
  const log = [];
  let next = 1;
  const masked = (c) => ({ ...c, label: c.kind === "dingtalk" ? "钉钉" : c.kind, url: c.url ? `https://oapi.dingtalk.com/${mask(c.url)}` : "",
    secret: mask(c.secret), token: mask(c.token), password: mask(c.password), proxy: mask(c.proxy) });
  return {
    channels,
    handlers: {
      push_channels: () => channels.map(masked),
      save_push_channel: (a) => {
        if (!a.id && !a.url) throw "保存推送通道失败: 缺少 Webhook 地址";
        let c = channels.find((x) => x.id === a.id);
        if (!c) {
          c = { id: `ch-${next++}`, secret: "", url: "" };
          channels.push(c);
        }
        Object.assign(c, { kind: a.kind, name: a.name || "钉钉", enabled: a.enabled, min_level: a.minLevel, codes: a.codes,
          quiet_start: a.quietStart, quiet_end: a.quietEnd });
        if ("url" in a) c.url = a.url;
        if ("secret" in a) c.secret = a.secret;
        return masked(c);
      },
      delete_push_channel: (a) => {
        const at = channels.findIndex((c) => c.id === a.id);
        if (at >= 0) channels.splice(at, 1);
        return { deleted: at >= 0 };
      },
      test_push_channel: (a) => {
        const c = channels.find((x) => x.id === a.id);
        const ok = c.secret === SECRET;
        log.unshift({ time_ms: Date.now(), channel_id: c.id, channel_name: c.name, kind: c.kind, keys: ["测试消息"], digest: false,
          outcome: ok ? "sent" : "failed", http_status: 200, code: ok ? "0" : "310000", detail: ok ? "ok" : "sign not match", attempt: 1 });
        if (!ok) throw "推送测试失败: 310000 sign not match";
        return { delivered: true, http_status: 200, code: "0", answer: "ok" };
      },
      push_log: () => log,
    },
  };
}

// A stand-in for the backend's history: rows kept in order, paged and filtered as the commands do.
function fakeHistory(initial = []) {
  const rows = initial.slice();
  const seen = { imports: [], exports: [] };
  return {
    rows,
    seen,
    handlers: {
      history_import: (a) => {
        seen.imports.push(a.rows.length);
        for (const r of a.rows.slice().reverse()) rows.unshift({ detect_time: r.detectTime, name: r.name, code: r.code, alert_time: r.alertTime,
          score: r.score, vol_ratio: r.volRatio, level: r.level, level_label: r.levelLabel, direction: r.direction, reasons: r.reasons });
        return { imported: a.rows.length };
      },
      history_query: (a) => {
        const matching = rows.filter((r) => (!a.code || r.code === a.code) && (!a.level || r.level === a.level));
        const start = (a.page - 1) * a.pageSize;
        return { total: matching.length, page: a.page, page_size: a.pageSize, rows: matching.slice(start, start + a.pageSize) };
      },
      history_add: (a) => {
        rows.unshift({ detect_time: a.detectTime, name: a.name, code: a.code, alert_time: a.alertTime, score: a.score, vol_ratio: a.volRatio,
          level: a.level, level_label: a.levelLabel, direction: a.direction, reasons: a.reasons, key: a.key });
        return { id: rows.length, added: true };
      },
      history_export: (a) => {
        seen.exports.push(a);
        if (a.code === "000000") throw "导出预警历史失败: 磁盘已满";
        return a.level === "L1" ? { path: null, rows: 0 } : { path: "/home/u/下载/预警历史.csv", rows: rows.length };
      },
      history_clear: () => {
        const n = rows.length;
        rows.length = 0;
        return { removed: n };
      },
    },
  };
}

function storedRow(i, code = "600519", level = "L2") {
  return { detect_time: `2026/1/5 10:${String(i % 60).padStart(2, "0")}:00`, name: `股票${i}`, code, alert_time: "10:32", score: 60 + (i % 10),
    vol_ratio: 3, level, level_label: "明显放量", direction: "UP", reasons: "放量" };
}

async function openPush(page) {
  await page.click('.tab[data-tab="setup"]');
  await page.click('.sub-tab[data-subtab="push"]');
}

test("a channel is saved with its secret, edited without it, tested and deleted; the page never holds the secret", async () => {
  const push = fakePush();
  const s = await h.openPage(env.browser, env.server.url, { handlers: { ...push.handlers, ...fakeHistory().handlers } });
  const { page, calls } = s;
  try {
    await openPush(page);
    assert.deepEqual(await h.rows(page, "pushChannelsBody"), [["尚未配置推送通道"]]);
    assert.equal(calls.some((c) => c.command === "history_import"), false, "no rows of its own: nothing to import");
    assert.equal(await page.evaluate(() => localStorage.getItem("velmora-history-imported-v1")), null);
    // The form shows the fields of the kind chosen.
    const visibleFields = () => page.evaluate(() => Array.from(document.querySelectorAll(".push-field[data-field]"))
      .filter((f) => !f.hidden).map((f) => f.dataset.field));
    assert.deepEqual(await visibleFields(), ["url", "secret"]);
    await page.selectOption("#pushKind", "telegram");
    assert.deepEqual(await visibleFields(), ["url", "token", "topic", "proxy"]);
    assert.equal(await page.getAttribute("#pushToken", "type"), "password");
    await page.selectOption("#pushKind", "dingtalk");

    await page.click("#pushSaveBtn");
    assert.equal(await h.text(page, "#pushStatus"), "保存推送通道失败: 缺少 Webhook 地址");
    assert.equal(await page.getAttribute("#pushStatus", "data-type"), "error");

    await page.fill("#pushName", "交易群");
    await page.fill("#pushUrl", TOKEN_URL);
    await page.fill("#pushSecret", SECRET);
    await page.selectOption("#pushMinLevel", "L3");
    await page.fill("#pushCodes", "600519, 000001");
    await page.fill("#pushQuietStart", "22:00");
    await page.fill("#pushQuietEnd", "07:30");
    await page.click("#pushSaveBtn");
    await h.waitFor(page, () => document.getElementById("pushChannelsBody").rows[0].cells.length === 7);
    const save = calls.filter((c) => c.command === "save_push_channel").at(-1).args;
    assert.deepEqual(save, { kind: "dingtalk", name: "交易群", enabled: true, minLevel: "L3", codes: ["600519", "000001"],
      quietStart: "22:00", quietEnd: "07:30", url: TOKEN_URL, secret: SECRET });
    assert.deepEqual((await h.rows(page, "pushChannelsBody"))[0].slice(0, 6), ["交易群", "钉钉", "L3 及以上", "600519, 000001", "22:00–07:30", "启用"]);
    assert.equal(await page.inputValue("#pushSecret"), "", "the form is cleared after a save");

    await page.click('#pushChannelsBody button[data-action="edit"]');
    assert.equal(await h.text(page, "#pushFormTitle"), "编辑推送通道：交易群");
    assert.equal(await page.inputValue("#pushSecret"), "");
    assert.equal(await page.getAttribute("#pushSecret", "placeholder"), "已设置 ••••6789（留空不变）");
    assert.equal(await page.isDisabled("#pushKind"), true);
    await page.fill("#pushName", "新名字");
    await page.click("#pushSaveBtn");
    await h.waitFor(page, () => document.getElementById("pushChannelsBody").rows[0].cells[0].textContent === "新名字");
    const edit = calls.filter((c) => c.command === "save_push_channel").at(-1).args;
    assert.equal(edit.id, "ch-1");
    assert.equal("secret" in edit || "url" in edit, false, "untouched secrets are not sent back");
    assert.equal(push.channels[0].secret, SECRET);

    await page.click('#pushChannelsBody button[data-action="test"]');
    await h.waitFor(page, () => document.getElementById("pushStatus").dataset.type === "ok");
    assert.equal(await h.text(page, "#pushStatus"), "测试消息已送达「新名字」，服务返回 0：ok");
    await h.waitFor(page, () => document.getElementById("pushLogBody").rows[0].cells.length === 6);
    assert.deepEqual((await h.rows(page, "pushLogBody"))[0].slice(1), ["新名字", "测试消息", "已送达", "0 / HTTP 200", "ok"]);

    push.channels[0].secret = "SECwrong";
    await page.click('#pushChannelsBody button[data-action="test"]');
    await h.waitFor(page, () => document.getElementById("pushStatus").dataset.type === "error");
    assert.equal(await h.text(page, "#pushStatus"), "推送测试失败: 310000 sign not match");
    await h.waitFor(page, () => document.getElementById("pushLogBody").rows.length === 2);
    assert.equal((await h.rows(page, "pushLogBody"))[0][3], "失败");

    const everything = await page.evaluate(() => JSON.stringify(localStorage) + document.documentElement.outerHTML
      + Array.from(document.querySelectorAll("input")).map((i) => i.value).join("|"));
    assert.equal(everything.includes(SECRET), false);
    assert.equal(everything.includes("tok9876543210"), false);

    await page.click('#pushChannelsBody button[data-action="delete"]');
    await h.waitFor(page, () => document.getElementById("pushChannelsBody").rows[0].cells.length === 1);
    assert.equal(await h.text(page, "#pushStatus"), "已删除推送通道：新名字");
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test("an alert goes to push_alert and history_add; the table pages through the backend's history", async () => {
  const local = [{ detectTime: "2026/1/4 14:00:00", name: "旧行", code: "000002", alertTime: "13:59", score: 55, volRatio: 2.5, level: "L1",
    levelLabel: "温和放量", direction: "DOWN", reasons: "-" }];
  const history = fakeHistory(Array.from({ length: 120 }, (_, i) => storedRow(i)));
  const stored = JSON.stringify({ settings: { preset: "balanced", monitorSec: "60", monitorMode: "smart", compareInterval: "30" },
    watchlist: [{ code: "600519", name: "贵州茅台" }], alertHistory: local, monitoringOn: false });
  const latest = { triggered: true, date: "10:32", score: 67.5, vol_ratio: 5.2, level: "L3", level_label: "爆量", direction: "UP",
    change_pct: 2.4, reasons: ["r1", "r2"] };
  const handlers = {
    ...history.handlers,
    ...fakePush().handlers,
    push_alert: () => ({ channels: 1 }),
    detect_track: (a) => ({ stock: { code: a.code, name: a.name }, latest }),
  };
  let s = await h.openPage(env.browser, env.server.url, { storage: { [STATE_KEY]: stored }, handlers });
  try {
    const { page, calls } = s;
    await h.waitFor(page, () => document.getElementById("historyTotal").textContent === "共 121 条");
    assert.deepEqual(history.seen.imports, [1], "the page's own rows are imported at the first start");
    assert.equal((await h.rows(page, "historyBody")).length, 50);
    assert.equal((await h.rows(page, "historyBody"))[0][1], "旧行");
    await page.click('.sub-tab[data-subtab="history"]');
    assert.equal(await h.text(page, "#historyPager .page-info"), "第 1 / 3 页");
    await page.click('#historyPager button[data-page="2"]');
    await h.waitFor(page, () => document.querySelector("#historyPager .page-info").textContent === "第 2 / 3 页");
    assert.equal(calls.filter((c) => c.command === "history_query").at(-1).args.page, 2);

    await page.fill("#historyCode", "600519");
    await page.selectOption("#historyLevel", "L2");
    await page.fill("#historyFrom", "2026-01-05");
    await page.click("#historySearchBtn");
    await h.waitFor(page, () => document.getElementById("historyTotal").textContent === "共 120 条");
    assert.deepEqual(calls.filter((c) => c.command === "history_query").at(-1).args,
      { page: 1, pageSize: 50, code: "600519", from: "2026-01-05", level: "L2" });
    await page.fill("#historyCode", "");
    await page.selectOption("#historyLevel", "");
    await page.fill("#historyFrom", "");
    await page.click("#historySearchBtn");
    await h.waitFor(page, () => document.getElementById("historyTotal").textContent === "共 121 条");

    await page.click("#scanNowBtn");
    await h.waitFor(page, () => document.getElementById("historyTotal").textContent === "共 122 条");
    const pushed = calls.find((c) => c.command === "push_alert").args;
    assert.deepEqual(pushed, { key: "10:32-67.5-L3", code: "600519", name: "贵州茅台", level: "L3", levelLabel: "爆量", alertTime: "10:32",
      direction: "UP", score: 67.5, volRatio: 5.2, changePct: 2.4, reasons: ["r1", "r2"] });
    const added = calls.find((c) => c.command === "history_add").args;
    assert.equal(added.key, "10:32-67.5-L3");
    assert.equal(typeof added.detectAt, "number");
    assert.deepEqual((await h.rows(page, "historyBody"))[0].slice(1), ["贵州茅台", "600519", "10:32", "爆量 ↑涨", "67.5", "5.2", "", "", "", "", "r1 | r2"]);
    assert.equal((await h.savedState(page)).alertHistory.length, 2, "the page keeps its own rows too");

    await page.click("#exportHistoryBtn");
    await h.waitFor(page, () => document.getElementById("historyNote").dataset.type === "ok");
    assert.equal(await h.text(page, "#historyNote"), "已导出 122 条到 /home/u/下载/预警历史.csv");
    await page.selectOption("#historyLevel", "L1");
    await page.click("#exportHistoryBtn");
    await h.waitFor(page, () => document.getElementById("historyNote").textContent === "已取消导出");
    await page.fill("#historyCode", "000000");
    await page.click("#exportHistoryBtn");
    await h.waitFor(page, () => document.getElementById("historyNote").dataset.type === "error");
    assert.equal(await h.text(page, "#historyNote"), "导出失败：导出预警历史失败: 磁盘已满");
    assert.deepEqual(history.seen.exports[0], {}, "an export has no page");

    // One click clears the page's own rows only; the stored history needs a second click.
    await page.click("#clearHistoryBtn");
    assert.equal(await h.text(page, "#historyNote"), "历史库中的预警仍保留；5 秒内再次点击「清空历史日志」将永久删除全部历史");
    assert.deepEqual((await h.savedState(page)).alertHistory, []);
    assert.notEqual(await h.text(page, "#historyTotal"), "共 0 条");
    await page.click("#clearHistoryBtn");
    await h.waitFor(page, () => document.getElementById("historyTotal").textContent === "共 0 条");
    assert.deepEqual(await h.rows(page, "historyBody"), [["暂无预警历史"]]);
    assert.equal(await h.text(page, "#status"), "已清空预警历史");
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }

  // The next start (same storage) imports nothing again.
  s = await h.openPage(env.browser, env.server.url, { storage: { [STATE_KEY]: stored, "velmora-history-imported-v1": "1" }, handlers });
  try {
    await h.waitFor(s.page, () => document.getElementById("historyTotal").textContent.startsWith("共"));
    assert.deepEqual(history.seen.imports, [1]);
  } finally {
    await s.close();
  }
});

test("without the backend's history the page's own rows are shown, and the note says why", async () => {
  const local = [{ detectTime: "2026/1/4 14:00:00", name: "本地", code: "000002", alertTime: "13:59", score: 55, volRatio: 2.5, level: "L1",
    levelLabel: "温和放量", direction: "UP", reasons: "-" }];
  const stored = JSON.stringify({ settings: {}, watchlist: [], alertHistory: local, monitoringOn: false });
  const s = await h.openPage(env.browser, env.server.url, {
    storage: { [STATE_KEY]: stored },
    handlers: { history_query: () => { throw "读取预警历史失败: database is locked"; } },
  });
  try {
    await h.waitFor(s.page, () => document.getElementById("historyNote").dataset.type === "error");
    assert.equal(await h.text(s.page, "#historyNote"), "历史库暂不可用，显示本页保存的记录：读取预警历史失败: database is locked");
    assert.deepEqual((await h.rows(s.page, "historyBody"))[0].slice(1, 3), ["本地", "000002"]);
    assert.equal(await h.text(s.page, "#historyTotal"), "本页保存的最近 1 条");
    assert.equal(await s.page.evaluate(() => localStorage.getItem("velmora-history-imported-v1")), null, "the import is tried again later");
  } finally {
    await s.close();
  }
});
