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
