// Browser tests of the monitor's sensitivity on the set-up tab: a preset or custom values applied
// with one click reach the next detect_track call and are saved; a wrong custom value is refused
// with its message.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness");

const env = h.useBrowser();
const { STATE_KEY } = h;

const WATCH = [{ code: "600519", name: "贵州茅台" }, { code: "000001", name: "平安银行" }];

function stateWith(extra = {}) {
  const settings = { preset: "balanced", monitorSec: "60", monitorMode: "smart", compareInterval: "30", ...extra };
  return JSON.stringify({ settings, watchlist: WATCH, alertHistory: [], monitoringOn: false });
}

const quiet = (a) => ({ stock: { code: a.code, name: a.name }, latest: { triggered: false, date: "10:05", score: 10, vol_ratio: 1,
  level: "NONE", level_label: "", direction: "UP", reasons: [] } });

async function openSetup(options = {}) {
  const s = await h.openPage(env.browser, env.server.url, {
    storage: { [STATE_KEY]: options.state || stateWith() },
    handlers: { detect_track: quiet, ...(options.handlers || {}) },
  });
  await s.page.click('.tab[data-tab="setup"]');
  await s.page.click('#tab-setup .sub-tab[data-subtab="params"]');
  return s;
}

// The sensitivity keys of each detect_track call after the `from`-th.
const sentKeys = (s, from = 0) => s.calls.filter((c) => c.command === "detect_track").slice(from).map((c) => {
  const { code, name, compareInterval, volumeWindow, ...rest } = c.args;
  return rest;
});

async function scan(s) {
  await s.page.evaluate(() => { document.getElementById("scanStatus").className = "scan-status"; });
  await s.page.evaluate(() => document.getElementById("scanNowBtn").click());
  await h.waitFor(s.page, () => document.getElementById("scanStatus").classList.contains("done"));
}

test("sensitivity: 平衡 sends what it always did; a click applies a preset to the next scan and saves it", async () => {
  const s = await openSetup();
  try {
    const { page } = s;
    assert.equal(await page.getAttribute('.sensitivity-btn[data-sensitivity="balanced"]', "aria-pressed"), "true");
    assert.match(await h.text(page, "#sensitivityHint"), /平衡：量比 3 \/ 5 倍/);
    await scan(s);
    assert.deepEqual(sentKeys(s), [{}, {}], "the default adds no key to detect_track");
    assert.equal((await h.savedState(page)).settings.sensitivity, undefined, "the default is not written");

    await page.click('.sensitivity-btn[data-sensitivity="strict"]');
    assert.equal(await page.getAttribute('.sensitivity-btn[data-sensitivity="strict"]', "aria-pressed"), "true");
    assert.equal(await page.getAttribute('.sensitivity-btn[data-sensitivity="balanced"]', "aria-pressed"), "false");
    assert.equal(await h.text(page, "#customStatus"), "已应用严格灵敏度，下一次扫描生效");
    assert.equal((await h.savedState(page)).settings.sensitivity.preset, "strict");
    await scan(s);
    assert.deepEqual(sentKeys(s, 2), [{ sensitivity: "strict" }, { sensitivity: "strict" }]);

    // A reload keeps the choice.
    await page.reload();
    await h.waitFor(page, () => document.querySelector('.sensitivity-btn[data-sensitivity="strict"]').classList.contains("active"));
    await scan(s);
    assert.deepEqual(sentKeys(s, 4), [{ sensitivity: "strict" }, { sensitivity: "strict" }]);
  } finally {
    await s.close();
  }
});

test("custom thresholds: a wrong value is refused with its message and changes nothing; right ones are sent", async () => {
  const s = await openSetup({ state: stateWith({ sensitivity: { preset: "loose" } }) });
  try {
    const { page } = s;
    assert.equal(await page.inputValue("#customVolumeRatio"), "3", "the custom fields start at 平衡's values");
    await page.fill("#customVolumeRatioHigh", "2");
    await page.click("#applyCustomBtn");
    assert.equal(await h.text(page, "#customStatus"), "爆量量比不能小于放量量比");
    assert.equal(await page.getAttribute("#customStatus", "data-type"), "error");
    await page.fill("#customVolumeRatioHigh", "");
    await page.click('.sensitivity-btn[data-sensitivity="custom"]');
    assert.equal(await h.text(page, "#customStatus"), "爆量量比须为大于 0 的数字");
    assert.equal((await h.savedState(page)).settings.sensitivity.preset, "loose", "a refused value changes nothing");

    await page.fill("#customVolumeRatio", "2");
    await page.fill("#customVolumeRatioHigh", "4.5");
    await page.click("#applyCustomBtn");
    assert.equal(await page.getAttribute('.sensitivity-btn[data-sensitivity="custom"]', "aria-pressed"), "true");
    assert.match(await h.text(page, "#sensitivityHint"), /自定义：量比 2 \/ 4\.5 倍/);
    await scan(s);
    const custom = { volumeRatio: 2, volumeRatioHigh: 4.5, priceMove: 0.8, priceMoveHigh: 1.5, changeShift: 1, dropFromHigh: 3 };
    assert.deepEqual(sentKeys(s), [custom, custom]);
    assert.deepEqual((await h.savedState(page)).settings.sensitivity, { preset: "custom", custom });
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

const LABELS = { L1: "温和放量", L2: "明显放量", L3: "爆量" };
const alert = (time, level, reason, extra = {}) => ({ time, level, level_label: LABELS[level], score: 70, reasons: [reason], ...extra });
const entry = (preset, label, stocks) => ({
  preset, label, thresholds: {}, total: stocks.reduce((n, s) => n + (s.alerts ? s.alerts.length : 0), 0),
  stocks: stocks.map((s) => (s.alerts ? { ...s, count: s.alerts.length } : s)),
});

// A day of the two watched stocks: 宽松 3, 平衡 2, 严格 1.
function replayAnswer({ outcomes } = {}) {
  return [
    entry("loose", "宽松", [{ code: "600519", alerts: [alert("09:45", "L1", "量比 2.6"), alert("10:42", "L2", "放量")] },
      { code: "000001", alerts: [alert("13:10", "L1", "<b>急拉</b>")] }]),
    entry("balanced", "平衡", [{ code: "600519", alerts: [alert("10:42", "L2", "放量", outcomes ? { outcomes } : {})] },
      { code: "000001", alerts: [alert("13:10", "L1", "<b>急拉</b>")] }]),
    entry("strict", "严格", [{ code: "600519", alerts: [alert("10:43", "L3", "爆量")] }, { code: "000001", alerts: [] }]),
  ];
}

const replayCalls = (s) => s.calls.filter((c) => c.command === "replay_sensitivity");
const counts = (page) => page.evaluate(() => Array.from(document.querySelectorAll(".sensitivity-count"), (e) => e.textContent));

test("replay: opening the sub-tab replays today's watched stocks as the monitor runs them; the list and one click to apply", async () => {
  const s = await openSetup({ handlers: { replay_sensitivity: () => replayAnswer() } });
  try {
    const { page } = s;
    await h.waitFor(page, () => document.getElementById("replayLine").textContent.startsWith("今日"));
    assert.equal(await h.text(page, "#replayLine .failure-line"), "今日自选股：宽松 3 次 · 平衡 2 次 · 严格 1 次");
    assert.match(await h.text(page, "#replayLine .failure-sub"), /^回放于 \d\d:\d\d:\d\d$/);
    assert.deepEqual(replayCalls(s).map((c) => c.args), [{ codes: ["600519", "000001"], monitorSec: 60, episodes: true,
      repeatMinutes: 30, compareInterval: 30, volumeWindow: "fresh", names: ["贵州茅台", "平安银行"] }]);
    assert.deepEqual(await counts(page), ["今日 3 次", "今日 2 次", "今日 1 次", ""]);
    // The live sensitivity's alerts in time order; a reason is text, never markup; no outcome column without outcomes.
    assert.deepEqual(await h.rows(page, "replayBody"), [
      ["10:42", "贵州茅台 600519", "明显放量", "放量"],
      ["13:10", "平安银行 000001", "温和放量", "<b>急拉</b>"],
    ]);
    assert.equal(await page.evaluate(() => document.querySelector("#replayBody b")), null);
    assert.equal(await page.isHidden("#replayOutcomeHead"), true);
    assert.equal(await page.isDisabled("#replayApplyBtn"), true, "the live sensitivity needs no applying");

    await page.selectOption("#replayView", "strict");
    assert.deepEqual(await h.rows(page, "replayBody"), [["10:43", "贵州茅台 600519", "爆量", "爆量"]]);
    assert.equal(await h.text(page, "#replayApplyBtn"), "按严格实时监控");
    await page.click("#replayApplyBtn");
    assert.equal((await h.savedState(page)).settings.sensitivity.preset, "strict");
    assert.equal(await page.getAttribute('.sensitivity-btn[data-sensitivity="strict"]', "aria-pressed"), "true");
    await scan(s);
    assert.deepEqual(sentKeys(s), [{ sensitivity: "strict" }, { sensitivity: "strict" }], "the next scan uses it");

    // Applied custom values are replayed with the presets.
    await page.fill("#customVolumeRatio", "2");
    await page.click("#applyCustomBtn");
    await h.waitUntil(() => replayCalls(s).length === 2);
    assert.equal(replayCalls(s)[1].args.volumeRatio, 2);
    assert.equal(replayCalls(s)[1].args.volumeRatioHigh, 5);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

test("replay: how the alerts fared is shown only where the answer has it", async () => {
  const withOutcomes = () => {
    const answer = replayAnswer({ outcomes: { move_5: 0.84, move_15: -0.3, move_30: 1.25, move_close: 2 } });
    answer[1].outcomes = { count: 2, horizons: { move_15: { samples: 1, hits: 0, hit_rate: null, mean_move: null } } };
    return answer;
  };
  const s = await openSetup({ handlers: { replay_sensitivity: withOutcomes } });
  try {
    const { page } = s;
    await h.waitFor(page, () => document.querySelectorAll("#replayBody tr").length === 2);
    assert.equal(await page.isHidden("#replayOutcomeHead"), false);
    assert.deepEqual((await h.rows(page, "replayBody")).map((r) => r[4]), ["+5分 +0.8% · +15分 -0.3% · +30分 +1.3% · 收盘 +2.0%", "-"]);
    assert.equal(await page.textContent("#replayOutcomeLine"), "平衡：预警 2 次 · 样本不足");
  } finally {
    await s.close();
  }
});

test("replay: a failure is shown as a failure, never as zeros; a partial one names the stocks left out", async () => {
  const refused = "请求分时数据失败: Couldn't connect to server";
  let answer = () => { throw refused; };
  const s = await openSetup({ handlers: { replay_sensitivity: () => answer() } });
  try {
    const { page } = s;
    await h.waitFor(page, () => document.getElementById("replayLine").dataset.type === "error");
    assert.match(await h.text(page, "#replayLine .failure-line"), /^回放失败：无法连接行情服务/);
    assert.equal(await h.text(page, "#replayLine .failure-raw"), refused);
    assert.deepEqual(await counts(page), ["", "", "", ""]);
    assert.deepEqual(await h.rows(page, "replayBody"), [["回放失败，没有结果"]]);

    // Every stock's minutes failed: still a failure, not "宽松 0 次".
    const failed = (code) => ({ code, error: refused });
    answer = () => ["loose", "balanced", "strict"].map((p) => entry(p, p, [failed("600519"), failed("000001")]));
    await page.click("#replayBtn");
    await h.waitUntil(() => replayCalls(s).length === 2);
    await h.settled(s);
    assert.match(await h.text(page, "#replayLine .failure-line"), /^回放失败：2 只股票的分时数据均未取到/);
    assert.doesNotMatch(await h.text(page, "#replayLine"), /0 次/);

    // One of two failed: the counts of the other, the failed one named.
    answer = () => replayAnswer().map((e) => ({ ...e, stocks: [e.stocks[0], failed("000001")] }));
    await page.click("#replayBtn");
    await h.waitUntil(() => replayCalls(s).length === 3);
    await h.waitFor(page, () => document.getElementById("replayLine").textContent.startsWith("今日"));
    assert.match(await h.text(page, "#replayLine .failure-line"), /^今日自选股：宽松 3 次 · 平衡 2 次 · 严格 1 次（1 只未取到数据，未计入）$/);
    assert.equal(await page.getAttribute("#replayLine", "data-type"), "error");
  } finally {
    await s.close();
  }
});

test("episodes as the replay counts them: a scan of no new data keeps the episode, the repeat time is in market minutes", async () => {
  const l2 = (date) => ({ triggered: true, date, score: 70, vol_ratio: 4, level: "L2", level_label: "明显放量", direction: "UP", reasons: [`${date} 放量`] });
  const same = (date) => ({ triggered: false, date, score: 0, vol_ratio: 0, level: "NONE", level_label: "", direction: "UP", reasons: [`数据未更新，当前 ${date}`] });
  const results = [l2("10:05"), same("10:05"), l2("10:06"), same("10:06"), { ...l2("10:07"), triggered: false, level: "NONE", reasons: [] }, l2("10:08"),
    l2("10:37"), l2("10:38")];
  let next = null;
  const s = await openSetup({
    state: JSON.stringify({ settings: { preset: "balanced", monitorSec: "10", monitorMode: "always", compareInterval: "30" },
      watchlist: WATCH.slice(0, 1), alertHistory: [], monitoringOn: false }),
    handlers: { detect_track: (a) => ({ stock: { code: a.code, name: a.name }, latest: next }), history_add: () => ({ id: 1, added: true }),
      history_query: () => ({ rows: [], total: 0, page: 1 }), push_alert: () => ({ queued: true }), replay_sensitivity: () => [] },
  });
  try {
    for (const latest of results) {
      next = latest;
      await scan(s);
    }
    await h.settled(s);
    // 10:05 starts an episode; only the quiet 10:07 ends it, so 10:08 starts the next; the repeat
    // time counts the market's minutes (the page's clock moved a few seconds), so 10:38 repeats.
    assert.deepEqual(s.calls.filter((c) => c.command === "history_add").map((c) => c.args.alertTime), ["10:05", "10:08", "10:38"]);
  } finally {
    await s.close();
  }
});
