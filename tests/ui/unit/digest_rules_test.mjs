// The session reviews: when one is due, the page's memory of them, how one reads; and the radar's
// entrants a review carries.
import "./page_globals.mjs";

import assert from "node:assert/strict";
import test from "node:test";

import {
  deliveryText, digestKey, digestView, dueDigest, normalizeDigestMemory, remember, sessionClock,
} from "../../../ui/app/digest/rules.js";
import { DEFAULT_RADAR_SETTINGS, recordEntrants, sessionEntrants } from "../../../ui/app/radar/rules.js";

const status = (time, trading, extra = {}) => ({ date: "2026-01-05", time, trading_day: true, trading_time: trading, ...extra });
const quote = (time, date = "2026-01-05") => ({ date, time });

test("a review is due once its session is over, until it goes stale, and only once", () => {
  const cases = [
    ["morning trading, quotes at 11:29", status("11:29:40", true), quote("11:29:58"), [], null],
    ["the quotes reach 11:30 while the clock still says trading", status("11:30:02", true), quote("11:30:00"), [], "midday"],
    ["lunch by the clock, no quotes at all", status("11:31:00", false), null, [], "midday"],
    ["opened at 12:40", status("12:40:00", false), quote("11:30:00"), [], "midday"],
    ["opened after the afternoon opened: the midday one is stale", status("13:20:00", true), quote("13:19:57"), [], null],
    ["the close by its quotes", status("15:00:01", true), quote("15:00:00"), [], "close"],
    ["opened at 15:20", status("15:20:00", false), null, [], "close"],
    ["the midday one made, the close not yet over", status("12:00:00", false), null, ["2026-01-05/midday"], null],
    ["the close made", status("16:00:00", false), null, ["2026-01-05/close"], null],
    ["the next morning: yesterday's quotes do not count", status("09:10:00", false, { date: "2026-01-06" }), quote("15:00:00"), [], null],
    ["a holiday", status("15:20:00", false, { trading_day: false }), null, [], null],
    ["a simulated session: trading at every hour, its quotes decide", status("03:10:00", true), quote("11:30:00"), [], "midday"],
    ["no market status", null, quote("15:00:00"), [], null],
  ];
  for (const [name, s, q, done, want] of cases) {
    const due = dueDigest(s, q, done);
    assert.deepEqual(due, want ? { date: s.date, session: want } : null, name);
  }
  assert.equal(sessionClock(status("10:00:00", true), quote("10:00:03", "2026-01-02")), "", "quotes of another day");
  assert.equal(digestKey("2026-01-05", "close"), "2026-01-05/close");
});

test("the memory is read leniently and keeps the newest entries", () => {
  assert.deepEqual(normalizeDigestMemory({ done: ["2026-01-05/midday", "x", 3], dismissed: [4, -1, "5", 2.5] }),
    { done: ["2026-01-05/midday"], dismissed: [4] });
  assert.deepEqual(normalizeDigestMemory("nonsense"), { done: [], dismissed: [] });
  let m = normalizeDigestMemory(null);
  for (let i = 1; i <= 25; i += 1) m = remember(m, "dismissed", i);
  m = remember(m, "dismissed", 25);
  assert.deepEqual([m.dismissed.length, m.dismissed[0], m.dismissed.at(-1)], [20, 6, 25]);
});

test("a review reads as its lines, headers apart, moves coloured red up and green down", () => {
  const view = digestView({ id: 7, date: "2026-01-05", session: "close", title: "Tidewell 收盘复盘 01-05", lines: [
    { text: "【预警】", section: "", trend: "" },
    { text: "10:32 L3 爆量 贵州茅台(600519) ↑ 100.00 → 15:00 101.50 +1.50%", section: "【预警】", trend: "rise" },
    { text: "<b>x</b> -0.50%", section: "【预警】", trend: "fall" },
    "not a line",
  ] });
  assert.deepEqual(view, { id: 7, title: "Tidewell 收盘复盘 01-05", when: "2026-01-05 收盘复盘", lines: [
    { text: "【预警】", header: true, className: "" },
    { text: "10:32 L3 爆量 贵州茅台(600519) ↑ 100.00 → 15:00 101.50 +1.50%", header: false, className: "quote-rise" },
    { text: "<b>x</b> -0.50%", header: false, className: "quote-fall" },
  ] });
  assert.equal(deliveryText({ channels: 2, parts: 3, created: true }), "已推送到 2 个通道，共 3 条");
  assert.equal(deliveryText({ channels: 0, parts: 0, created: false }), "本场复盘此前已生成，不重复推送");
  assert.equal(deliveryText({ channels: 0, parts: 0, created: true }), "未推送：没有开启复盘推送的通道，或正处静默时段");
});

test("the radar's entrants: each stock once at its first minute, by session, as the filters show them", () => {
  const row = (code, level, extra = {}) => ({ code, name: `股${code}`, level, amount: 2e8, change_pct: 2.5, ...extra });
  let seen = recordEntrants(null, [row("600001", "L2")], "2026-01-05", "09:31:05");
  seen = recordEntrants(seen, [row("600002", "L3")], "2026-01-05", "10:40:00");  // 600001 left
  seen = recordEntrants(seen, [row("600001", "L3"), row("600003", "L1")], "2026-01-05", "13:05:00");
  assert.deepEqual(sessionEntrants(seen, "2026-01-05", "11:30", DEFAULT_RADAR_SETTINGS), [
    { code: "600001", name: "股600001", time: "09:31", level: "L2", changePct: 2.5 },
    { code: "600002", name: "股600002", time: "10:40", level: "L3", changePct: 2.5 },
  ]);
  assert.deepEqual(sessionEntrants(seen, "2026-01-05", "", { ...DEFAULT_RADAR_SETTINGS, minLevel: "L2" }).map((e) => e.code),
    ["600001", "600002"], "the filters apply");
  assert.equal(sessionEntrants(seen, "2026-01-05", "", DEFAULT_RADAR_SETTINGS).length, 3);
  assert.deepEqual(sessionEntrants(seen, "2026-01-06", "", DEFAULT_RADAR_SETTINGS), [], "another day");
  assert.equal(recordEntrants(seen, [], "2026-01-06", "09:31:00").rows.size, 0, "a new day starts afresh");
});
