// The bridge: argument keys and defaults, result shapes, rejections, and a shell found late.
import "./page_globals.mjs";

import assert from "node:assert/strict";
import test from "node:test";

import { createDesktopApi } from "../../../ui/app/desktop-api.js";

test("the bridge maps arguments and results and turns rejections into errors", async () => {
  const sent = [];
  const answers = { search_stocks: { not: "an array" }, auto_pick: [{ code: "1", name: "a" }], detect_track: { ok: 1 } };
  const win = {
    ferrantShell: {
      invoke: async (command, args) => {
        sent.push({ command, args });
        if (command === "analyze_stock") throw "分析失败: 数据源异常";
        return answers[command];
      },
    },
  };
  const bridge = createDesktopApi(win);

  assert.deepEqual(await bridge.searchStocks("平安"), { items: [] });
  assert.deepEqual(await bridge.autoPick({}), { items: [{ code: "1", name: "a" }] });
  await bridge.autoPick({ preset: "strict", score_threshold: 45, major_spike_ratio: "", confirm_window: 3,
    universeLimit: 0, pickTop: 4, level_l1: 0, level_l2: 3.5 });
  await bridge.detectTrack("000001", "", "");
  await bridge.detectTrack("000002", "万科A", "7.5");
  await bridge.detectTrack("000003", "X", "abc");
  await bridge.detectTrack("000004", "Y", 0);
  await bridge.detectTrack("000005", "Z", 30, "fresh");
  await bridge.detectTrack("000006", "W", 30, "week");
  await assert.rejects(bridge.analyzeStock({ code: "1" }), (err) => err instanceof Error && err.message === "分析失败: 数据源异常");

  assert.deepEqual(sent.slice(0, 6), [
    { command: "search_stocks", args: { keyword: "平安", limit: 20 } },
    { command: "auto_pick", args: { preset: null, scoreThreshold: null, majorSpikeRatio: null, confirmWindow: null,
      universeLimit: 50, pickTop: 8, levelL1: null, levelL2: null, levelL3: null } },
    { command: "auto_pick", args: { preset: "strict", scoreThreshold: 45, majorSpikeRatio: null, confirmWindow: 3,
      universeLimit: 50, pickTop: 4, levelL1: null, levelL2: 3.5, levelL3: null } },
    { command: "detect_track", args: { code: "000001", name: null, compareInterval: null } },
    { command: "detect_track", args: { code: "000002", name: "万科A", compareInterval: 7.5 } },
    { command: "detect_track", args: { code: "000003", name: "X", compareInterval: null } },
  ]);
  assert.deepEqual(sent[6], { command: "detect_track", args: { code: "000004", name: "Y", compareInterval: null } });
  assert.deepEqual(sent[7], { command: "detect_track", args: { code: "000005", name: "Z", compareInterval: 30, volumeWindow: "fresh" } });
  assert.deepEqual(sent[8], { command: "detect_track", args: { code: "000006", name: "W", compareInterval: 30 } }, "only the two windows go out");
  assert.deepEqual(sent[9], { command: "analyze_stock", args: { code: "1" } });
});

test("the market commands: codes as texts, a non-list answer as no quotes, the moment and data date or null", async () => {
  const sent = [];
  const answers = { get_quotes: { items: [] }, market_status: { state: "交易中" } };
  const bridge = createDesktopApi({
    ferrantShell: { invoke: async (command, args) => { sent.push({ command, args }); return answers[command]; } },
  });
  assert.deepEqual(await bridge.getQuotes(["600519", 1]), []);
  answers.get_quotes = [{ code: "600519" }];
  assert.deepEqual(await bridge.getQuotes(undefined), [{ code: "600519" }]);
  assert.deepEqual(await bridge.marketStatus("2026-01-05T02:00:00.000Z", ""), { state: "交易中" });
  await bridge.marketStatus();
  assert.deepEqual(sent, [
    { command: "get_quotes", args: { codes: ["600519", "1"] } },
    { command: "get_quotes", args: { codes: [] } },
    { command: "market_status", args: { at: "2026-01-05T02:00:00.000Z", dataDate: null } },
    { command: "market_status", args: { at: null, dataDate: null } },
  ]);
});

test("the bridge without a shell fails before calling and finds a shell that arrives later", async () => {
  const win = {};
  const bridge = createDesktopApi(win);
  assert.deepEqual(await bridge.checkForUpdates(), { available: false, current_version: "1.0.0" });
  for (const call of [() => bridge.searchStocks("x"), () => bridge.detectTrack("1"), () => bridge.installLatestUpdate()]) {
    await assert.rejects(call(), (err) => /未就绪/.test(err.message));
  }
  const seen = [];
  win.__ferrantShellInternals = { invoke: async (command) => { seen.push(`internal:${command}`); return []; } };
  await bridge.searchStocks("x");
  win.ferrantShell = { invoke: async (command) => { seen.push(`public:${command}`); return []; } };
  await bridge.searchStocks("x");
  assert.deepEqual(seen, ["internal:search_stocks", "public:search_stocks"]);
});
