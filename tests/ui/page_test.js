// Browser tests of the layout, navigation, bridge, watchlist, search, automatic pick and saved state.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness");

const env = h.useBrowser();

function stock(code, name) {
  return { code, name, price: 10, pct: 1, amount: 1e8, vol_ratio: 1.2 };
}

function stateWith(watchlist, extra = {}) {
  return JSON.stringify({
    settings: { preset: "balanced", monitorSec: "60", monitorMode: "smart", compareInterval: "30" },
    watchlist,
    alertHistory: [],
    monitoringOn: false,
    ...extra,
  });
}

test("layout: ids, initial values and texts at load", async () => {
  const s = await h.openPage(env.browser, env.server.url);
  try {
    const { page } = s;
    const snapshot = await page.evaluate(() => {
      const $ = (id) => document.getElementById(id);
      return {
        title: document.title,
        lang: document.documentElement.lang,
        monitorSec: [$("monitorSec").value, $("monitorSec").min, $("monitorSec").max, $("monitorSec").step],
        compareInterval: [$("compareInterval").value, $("compareInterval").min, $("compareInterval").max, $("compareInterval").step],
        mode: $("monitorMode").value,
        hint: $("monitorHint").textContent,
        hitRate: $("hitRate").textContent,
        version: $("currentVersionLabel").textContent,
        toggle: $("toggleMonitorBtn").textContent,
        latest: $("latestAlerts").textContent.trim(),
        history: $("historyBody").textContent.trim(),
        watch: $("monitorBody").textContent.trim(),
        presetHint: $("presetHint").textContent,
        activePreset: document.querySelector(".preset-btn.active").dataset.preset,
        hidden: ["loginGate", "updateModal", "loginModal", "updateBadgeDot"].map((id) => $(id).hidden),
        mainShown: !document.querySelector("main.app-shell").hidden,
        activeTabs: Array.from(document.querySelectorAll(".tab.active, .sub-tab.active")).map((b) => b.dataset.tab || b.dataset.subtab),
        activePanels: Array.from(document.querySelectorAll(".tab-panel.active, .subtab-panel.active")).map((p) => p.id),
        tips: Array.from(document.querySelectorAll(".help-tip")).length,
      };
    });
    assert.deepEqual(snapshot, {
      title: "Tidewell - 专业量化盯盘终端",
      lang: "zh-CN",
      monitorSec: ["60", "10", "3600", "10"],
      compareInterval: ["30", "5", "120", "5"],
      mode: "smart",
      hint: "智能扫描：交易时段正常频率，非交易时段自动降频",
      hitRate: "回测命中率 --",
      version: "v1.0.1",
      toggle: "开始监控",
      latest: "暂无预警信号",
      history: "暂无预警历史",
      watch: "暂无监控股票，请先搜索添加",
      presetHint: "平衡模式：量比 2x 起报，5x 以上为爆量",
      activePreset: "balanced",
      hidden: [true, true, true, true],
      mainShown: true,
      activeTabs: ["monitor", "latest", "stocks"],
      activePanels: ["tab-monitor", "subtab-latest", "subtab-stocks"],
      tips: 4,
    });
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test("tabs: sub-tab choices are kept per main panel; clicking the active tab changes nothing", async () => {
  const s = await h.openPage(env.browser, env.server.url);
  try {
    const { page } = s;
    const active = () => page.evaluate(() => Array.from(document.querySelectorAll(".tab-panel.active, .subtab-panel.active")).map((p) => p.id));
    await page.click('.sub-tab[data-subtab="history"]');
    await page.click('.tab[data-tab="setup"]');
    assert.deepEqual(await active(), ["subtab-history", "tab-setup", "subtab-stocks"]);
    await page.click('.sub-tab[data-subtab="params"]');
    await page.click('.tab[data-tab="setup"]');
    assert.deepEqual(await active(), ["subtab-history", "tab-setup", "subtab-params"]);
    await page.click('.tab[data-tab="monitor"]');
    assert.deepEqual(await active(), ["tab-monitor", "subtab-history", "subtab-params"]);
    assert.equal(await page.isVisible("#historyBody"), true);
  } finally {
    await s.close();
  }
});

test("search shows chips with markup as text, a click adds the stock, and the watchlist survives a reload", async () => {
  const s = await h.openPage(env.browser, env.server.url, {
    handlers: { search_stocks: () => [stock("000001", "平安银行"), stock("600000", "<b>浦发</b><img src=x onerror=window.__xss=1>")] },
  });
  try {
    const { page, calls } = s;
    await page.click('.tab[data-tab="setup"]');
    await page.click("#searchBtn");
    assert.equal(await h.text(page, "#status"), "请输入股票名或代码");
    assert.equal(await page.getAttribute("#status", "data-type"), "error");
    assert.equal(calls.filter((c) => c.command === "search_stocks").length, 0);

    await page.fill("#keyword", "  平安 ");
    await page.click("#searchBtn");
    await h.waitFor(page, () => document.getElementById("status").textContent === "搜索完成，点击条目可加入监控");
    assert.deepEqual(calls.find((c) => c.command === "search_stocks").args, { keyword: "平安", limit: 20 });
    const chips = await page.$$eval("#searchResults .chip.add-stock", (els) => els.map((e) => [e.textContent, e.dataset.code, e.dataset.name]));
    assert.deepEqual(chips, [
      ["平安银行 (000001)", "000001", "平安银行"],
      ["<b>浦发</b><img src=x onerror=window.__xss=1> (600000)", "600000", "<b>浦发</b><img src=x onerror=window.__xss=1>"],
    ]);

    await page.click('.chip[data-code="600000"]');
    await page.click('.chip[data-code="000001"]');
    await page.click('.chip[data-code="600000"]');
    assert.equal(await h.text(page, "#status"), "已加入监控: <b>浦发</b><img src=x onerror=window.__xss=1>(600000)");
    assert.equal(await page.getAttribute("#status", "data-type"), "ok");
    // The columns after the quote's three (现价, 涨跌幅, 成交额).
    const listed = async () => (await h.rows(page, "monitorBody")).map((r) => [r[0], ...r.slice(4, 9)]);
    const want = [
      ["<b>浦发</b><img src=x onerror=window.__xss=1> (600000)", "未扫描", "-", "-", "-", "-"],
      ["平安银行 (000001)", "未扫描", "-", "-", "-", "-"],
    ];
    assert.deepEqual(await listed(), want);
    assert.equal(await h.text(page, "#watchlistCount"), "2 只");
    assert.equal(await page.evaluate(() => document.querySelectorAll("#monitorBody img, #searchResults b").length), 0);
    assert.equal(await page.evaluate(() => window.__xss), undefined);

    await page.reload();
    assert.deepEqual(await listed(), want);
    assert.deepEqual((await h.savedState(page)).watchlist, [
      { code: "600000", name: "<b>浦发</b><img src=x onerror=window.__xss=1>", lastAlertKey: "" },
      { code: "000001", name: "平安银行", lastAlertKey: "" },
    ]);
  } finally {
    await s.close();
  }
});

test("search failures keep the chips; a non-array answer shows the no-match chip", async () => {
  let answer = () => [stock("000001", "平安银行")];
  const s = await h.openPage(env.browser, env.server.url, { handlers: { search_stocks: () => answer() } });
  try {
    const { page } = s;
    await page.click('.tab[data-tab="setup"]');
    await page.fill("#keyword", "平安");
    await page.click("#searchBtn");
    await h.waitFor(page, () => document.querySelectorAll("#searchResults .add-stock").length === 1);
    answer = () => { throw "搜索股票失败: 连接超时"; };
    await page.click("#searchBtn");
    // A network failure in Chinese with what to do; the service's own text behind 详情.
    await h.waitFor(page, () => document.querySelector("#status .failure-line")?.textContent === "搜索失败 · 行情服务响应超时：网络较慢或服务繁忙，请稍后重试");
    assert.equal(await h.text(page, "#status .failure-raw"), "搜索股票失败: 连接超时");
    assert.equal(await h.text(page, "#status summary"), "详情");
    assert.equal(await page.getAttribute("#status", "data-type"), "error");
    assert.equal(await page.locator("#searchResults .add-stock").count(), 1);
    answer = () => ({ data: "unexpected" });
    await page.click("#searchBtn");
    await h.waitFor(page, () => document.getElementById("searchResults").textContent === "未找到匹配股票");
    assert.equal(await page.locator("#searchResults .add-stock").count(), 0);
  } finally {
    await s.close();
  }
});

test("watchlist paging: ten rows need no pager, eleven make two pages, removing the last page's row goes back", async () => {
  const eleven = Array.from({ length: 11 }, (_, i) => ({ code: `6000${String(i).padStart(2, "0")}`, name: `股票${i}` }));
  const s = await h.openPage(env.browser, env.server.url, { storage: { [h.STATE_KEY]: stateWith(eleven) } });
  try {
    const { page } = s;
    await page.click('.tab[data-tab="setup"]');
    const pager = () => page.$$eval("#pagination .page-btn", (els) => els.map((e) => [e.textContent, e.disabled, e.classList.contains("active")]));
    assert.equal(await page.locator("#monitorBody tr").count(), 10);
    assert.deepEqual(await pager(), [["上一页", true, false], ["1", false, true], ["2", false, false], ["下一页", false, false]]);
    await page.click('#pagination .page-btn:has-text("下一页")');
    assert.deepEqual(await pager(), [["上一页", false, false], ["1", false, false], ["2", false, true], ["下一页", true, false]]);
    assert.deepEqual(await h.rows(page, "monitorBody").then((r) => r.map((c) => c[0])), ["股票10 (600010)"]);

    await page.click('#monitorBody .rm-btn[data-code="600010"]');
    assert.equal(await page.locator("#monitorBody tr").count(), 10);
    assert.equal(await page.locator("#pagination .page-btn").count(), 0);
    assert.equal(await h.text(page, "#monitorBody tr:first-child td:first-child"), "股票0 (600000)");
    assert.equal((await h.savedState(page)).watchlist.length, 10);
    assert.equal(await h.text(page, "#watchlistCount"), "10 只");
  } finally {
    await s.close();
  }
});

test("restore: older format gets the balanced preset, broken elements are skipped one by one", async () => {
  const stored = JSON.stringify({
    settings: { levelL1: 2.2, levelL2: 3.3, monitorSec: 120, monitorMode: "always", compareInterval: "15" },
    watchlist: [{ code: "000001", name: "平安银行", lastAlertKey: "10:31-70-L2" }, "garbage", { name: "无代码" }, { code: "600519", name: "贵州茅台" }],
    alertHistory: [{ detectTime: "2026/1/5 10:31:00", name: "平安银行", code: "000001", alertTime: "10:31", score: 70, volRatio: 3.1,
      level: "L2", levelLabel: "明显放量", direction: "DOWN", reasons: "放量 | 急跌" }, 17, { name: "<i>x</i>", code: "1" }],
    monitoringOn: true,
  });
  const s = await h.openPage(env.browser, env.server.url, { storage: { [h.STATE_KEY]: stored } });
  try {
    const { page } = s;
    const fields = await page.evaluate(() => ["monitorSec", "monitorMode", "compareInterval"].map((id) => document.getElementById(id).value));
    assert.deepEqual(fields, ["120", "always", "15"]);
    assert.equal(await page.getAttribute(".preset-btn.active", "data-preset"), "balanced");
    assert.equal(await h.text(page, "#presetHint"), "平衡模式：量比 2x 起报，5x 以上为爆量，有效兼顾灵敏度与噪音过滤");
    assert.equal(await h.text(page, "#toggleMonitorBtn"), "开始监控", "monitoring is off at every start");
    assert.deepEqual((await h.rows(page, "monitorBody")).map((r) => r[0]), ["平安银行 (000001)", "贵州茅台 (600519)"]);
    assert.deepEqual(await h.rows(page, "historyBody"), [
      ["2026/1/5 10:31:00", "平安银行", "000001", "10:31", "明显放量 ↓跌", "70", "3.1", "", "", "", "", "放量 | 急跌"],
      ["-", "<i>x</i>", "1", "-", "- ↑涨", "-", "-", "", "", "", "", ""],
    ]);
    assert.equal(await page.getAttribute("#historyBody tr:first-child .level-badge", "class"), "level-badge level-l2 dir-down");

    await page.click('.tab[data-tab="setup"]');
    await page.click('.sub-tab[data-subtab="params"]');
    await page.click('.preset-btn[data-preset="strict"]');
    const saved = await h.savedState(page);
    assert.deepEqual(saved.settings, { preset: "strict", monitorSec: "120", monitorMode: "always", compareInterval: "15" });
    assert.deepEqual(saved.watchlist.map((e) => e.lastAlertKey), ["10:31-70-L2", ""]);
    assert.equal(saved.alertHistory.length, 2);
    assert.equal(saved.monitoringOn, false);
    assert.equal(await h.text(page, "#presetHint"), "严格模式：量比 2.5x 起报，6x 以上为爆量，仅聚焦主升浪强庄大单");

    await page.click("#saveParamsBtn");
    assert.equal(await h.text(page, "#saveParamsStatus"), "设置已保存");
    await h.waitFor(page, () => document.getElementById("saveParamsStatus").textContent === "", null, 4000);
  } finally {
    await s.close();
  }
});

test("settings: a stored value its field cannot hold is dropped with it; an edit counts before it is committed", async () => {
  const stored = JSON.stringify({
    settings: { preset: "balanced", monitorSec: "abc", monitorMode: "bogus", compareInterval: "30" },
    watchlist: [{ code: "000001", name: "平安银行" }],
  });
  const s = await h.openPage(env.browser, env.server.url, {
    storage: { [h.STATE_KEY]: stored },
    handlers: { detect_track: () => ({ latest: { triggered: false, date: "10:31", score: 10, vol_ratio: 1, level: "NONE", level_label: "", reasons: [] } }) },
  });
  try {
    const { page, calls } = s;
    const fields = () => page.evaluate(() => ["monitorSec", "monitorMode", "compareInterval"].map((id) => document.getElementById(id).value));
    assert.deepEqual(await fields(), ["", "", "30"]);

    await page.fill("#compareInterval", "7.5");  // typed, not yet committed: the field keeps focus
    await page.evaluate(() => document.getElementById("scanNowBtn").click());
    await h.waitFor(page, () => document.getElementById("scanStatus").classList.contains("done"));
    assert.deepEqual(calls.filter((c) => c.command === "detect_track").map((c) => c.args.compareInterval), [7.5]);
    assert.deepEqual((await h.savedState(page)).settings, { preset: "balanced", monitorSec: "", monitorMode: "", compareInterval: "7.5" });
  } finally {
    await s.close();
  }
});

test("broken stored JSON starts empty and the next save overwrites it", async () => {
  const s = await h.openPage(env.browser, env.server.url, { storage: { [h.STATE_KEY]: "{broken" } });
  try {
    const { page } = s;
    assert.equal(await h.text(page, "#monitorBody"), "暂无监控股票，请先搜索添加");
    await page.selectOption("#monitorMode", "always");
    assert.equal((await h.savedState(page)).settings.monitorMode, "always");
  } finally {
    await s.close();
  }
});

test("a full local storage: the failed save is shown, not confirmed, and the next save writes everything", async () => {
  const s = await h.openPage(env.browser, env.server.url, {
    storage: { [h.STATE_KEY]: stateWith([stock("000001", "平安银行")]) },
    handlers: { search_stocks: () => [stock("600000", "浦发银行")] },
  });
  try {
    const { page } = s;
    // Another key takes every character of room the origin has left.
    await page.evaluate(() => {
      let [fits, tooLong] = [0, 6 * 1024 * 1024];
      while (tooLong - fits > 1) {
        const n = Math.floor((fits + tooLong) / 2);
        try {
          localStorage.setItem("filler", "x".repeat(n));
          fits = n;
        } catch (_) {
          tooLong = n;
        }
      }
      localStorage.setItem("filler", "x".repeat(fits));
    });
    await page.click('.tab[data-tab="setup"]');
    await page.fill("#keyword", "浦发");
    await page.click("#searchBtn");
    await h.waitFor(page, () => document.getElementById("status").dataset.type === "ok");
    await page.click('.chip[data-code="600000"]');
    assert.deepEqual([await h.text(page, "#status"), await page.getAttribute("#status", "data-type")], ["保存失败：本地存储空间不足", "error"]);
    assert.deepEqual((await h.savedState(page)).watchlist.map((e) => e.code), ["000001"]);

    await page.click('.sub-tab[data-subtab="params"]');
    await page.click('.preset-btn[data-preset="strict"]');
    await page.click("#saveParamsBtn");
    assert.deepEqual([await h.text(page, "#saveParamsStatus"), await page.getAttribute("#saveParamsStatus", "data-type")], ["保存失败：本地存储空间不足", "error"]);
    assert.equal((await h.savedState(page)).settings.preset, "balanced");

    await page.evaluate(() => localStorage.removeItem("filler"));
    await page.click('.sub-tab[data-subtab="stocks"]');
    await page.click('.rm-btn[data-code="000001"]');
    const saved = await h.savedState(page);
    assert.deepEqual([saved.settings.preset, saved.watchlist.map((e) => e.code)], ["strict", ["600000"]]);
  } finally {
    await s.close();
  }
});

test("automatic pick sends the preset, adds the picks in order and re-enables its button", async () => {
  const gate = h.deferred();
  let pick = async () => {
    await gate.promise;
    return [{ code: "300750", name: "宁德时代", score: 80, vol_ratio: 3, reasons: ["日线放量 3.0 倍", "收盘接近最高"] },
      { code: "000001", name: "新名字", score: 70.25, vol_ratio: 2, reasons: [] }];
  };
  const s = await h.openPage(env.browser, env.server.url, {
    storage: { [h.STATE_KEY]: stateWith([{ code: "000001", name: "平安银行" }]) },
    handlers: { auto_pick: () => pick() },
  });
  try {
    const { page, calls } = s;
    await page.click('.tab[data-tab="setup"]');
    await page.click('.sub-tab[data-subtab="params"]');
    await page.click('.preset-btn[data-preset="loose"]');
    await page.click('.sub-tab[data-subtab="stocks"]');
    await page.click("#autoPickBtn");
    await h.waitFor(page, () => document.getElementById("autoPickBtn").disabled && document.getElementById("status").textContent === "自动选股中，约需 2 分钟...");
    gate.resolve();
    await h.waitFor(page, () => document.getElementById("status").textContent === "自动选股完成，已加入 2 只（新增 1 只）");
    assert.equal(await page.isDisabled("#autoPickBtn"), false);
    assert.deepEqual(calls.find((c) => c.command === "auto_pick").args, {
      preset: "loose", scoreThreshold: null, majorSpikeRatio: null, confirmWindow: null,
      universeLimit: 50, pickTop: 8, levelL1: null, levelL2: null, levelL3: null,
    });
    assert.deepEqual((await h.rows(page, "monitorBody")).map((r) => r[0]), ["平安银行 (000001)", "宁德时代 (300750)"]);
    // Each pick's chip: name and code, its score and its own strongest reason (here the first).
    assert.deepEqual(await page.$$eval("#searchResults .add-stock", (els) => els.map((e) => Array.from(e.children, (c) => c.textContent))),
      [["宁德时代 (300750)", "评分 80.0", "日线放量 3.0 倍"], ["新名字 (000001)", "评分 70.3"]]);

    pick = async () => { throw "自动选股失败: 请求市场列表失败: timeout"; };
    await page.click("#autoPickBtn");
    await h.waitFor(page, () => document.querySelector("#status .failure-line")?.textContent === "自动选股失败 · 行情服务响应超时：网络较慢或服务繁忙，请稍后重试");
    assert.equal(await h.text(page, "#status .failure-raw"), "自动选股失败: 请求市场列表失败: timeout");
    assert.equal(await page.isDisabled("#autoPickBtn"), false);
  } finally {
    await s.close();
  }
});

test("a desktopApi that exists before the page loads is kept", async () => {
  const s = await h.openPage(env.browser, env.server.url, { presetApi: true });
  try {
    const { page, calls } = s;
    await page.click('.tab[data-tab="setup"]');
    await page.fill("#keyword", "x");
    await page.click("#searchBtn");
    await h.waitFor(page, () => document.getElementById("searchResults").textContent === "宿主接口 (HOST01)");
    assert.equal(calls.filter((c) => c.command === "search_stocks").length, 0);
  } finally {
    await s.close();
  }
});

test("without a shell, commands fail with the not-ready text and call nothing", async () => {
  const s = await h.openPage(env.browser, env.server.url, { shell: false });
  try {
    const { page, calls } = s;
    await page.click('.tab[data-tab="setup"]');
    await page.fill("#keyword", "平安");
    await page.click("#searchBtn");
    await h.waitFor(page, () => document.getElementById("status").textContent.startsWith("搜索失败: 桌面命令通道未就绪"));
    assert.deepEqual(calls, []);
  } finally {
    await s.close();
  }
});

test("the internal shell interface is used when the public one is missing", async () => {
  const s = await h.openPage(env.browser, env.server.url, { shell: "internal", handlers: { search_stocks: () => [stock("000001", "平安银行")] } });
  try {
    const { page } = s;
    await page.click('.tab[data-tab="setup"]');
    await page.fill("#keyword", "平安");
    await page.click("#searchBtn");
    await h.waitFor(page, () => document.querySelectorAll("#searchResults .add-stock").length === 1);
  } finally {
    await s.close();
  }
});

test("first day: the empty monitor says to add stocks and leads there; messages show on the tab in view; a new stock's quote comes at once", async () => {
  const quote = { code: "600519", name: "贵州茅台", price: 1625.1, change_pct: -1.42, amount: 56789000, date: "2026-01-05", time: "10:31:05" };
  const s = await h.openPage(env.browser, env.server.url, {
    clock: "2026-01-05T10:30:00+08:00",
    handlers: { search_stocks: () => [stock("600519", "贵州茅台")], get_quotes: (a) => [quote].filter((q) => a.codes.includes(q.code)) },
  });
  try {
    const { page, calls } = s;
    const hint = () => page.evaluate(() => {
      const e = document.getElementById("monitorEmptyHint");
      return { shown: !e.hidden && e.offsetHeight > 0, text: e.textContent.replace(/\s+/g, " ").trim(), attention: e.classList.contains("attention") };
    });
    assert.deepEqual(await hint(), { shown: true, text: "先添加自选股 在「系统配置 › 股票池管理」按名称或代码搜索，或一键全市场智能扫描，然后开始监控。 去添加", attention: false });

    // 开始监控 on the empty list: its messages where the user is, the monitor tab, and the hint lit.
    await page.click("#toggleMonitorBtn");
    await h.waitFor(page, () => document.getElementById("monitorStatus").textContent === "请先添加要监控的股票");
    assert.equal(await page.getAttribute("#monitorStatus", "data-type"), "error");
    assert.equal((await hint()).attention, true);
    assert.equal(await h.text(page, "#status"), "请先添加要监控的股票", "the set-up tab's line says it too");
    await page.click("#toggleMonitorBtn");
    await page.clock.runFor(10000);
    assert.equal(await h.text(page, "#monitorStatus"), "", "the monitor's line clears itself, giving the table its room back");
    assert.equal(await h.text(page, "#status"), "监控已停止");

    await page.click("#goAddStocksBtn");
    assert.deepEqual(await page.evaluate(() => [document.getElementById("tab-setup").classList.contains("active"),
      document.getElementById("subtab-stocks").classList.contains("active"), document.activeElement.id]), [true, true, "keyword"]);
    await page.fill("#keyword", "茅台");
    await page.click("#searchBtn");
    await page.click('.chip[data-code="600519"]');
    assert.equal(await h.text(page, "#monitorStatus"), "", "a message given on the other tab stays there");
    await h.waitFor(page, () => document.querySelector("#monitorBody tr[data-code='600519']").cells[1].textContent === "1625.10");
    assert.deepEqual(calls.filter((c) => c.command === "get_quotes").map((c) => c.args.codes), [["600519"]], "no scan needed");
    assert.equal((await hint()).shown, false);

    // The push form's empty quiet hours read 未设置.
    await page.click('.sub-tab[data-subtab="push"]');
    assert.deepEqual(await page.evaluate(() => ["pushQuietStart", "pushQuietEnd"].map((id) => {
      const e = document.getElementById(id);
      return [e.value, e.placeholder];
    })), [["", "未设置"], ["", "未设置"]]);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});
