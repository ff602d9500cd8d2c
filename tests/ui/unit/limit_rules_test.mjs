// The price-limit events of a watched stock from one quote per scan, and the 逼近 tags.
import assert from "node:assert/strict";
import test from "node:test";

import * as lr from "../../../ui/app/alerts/limit-rules.js";

// A main-board stock closing at 10.00 yesterday: limits 11.00 and 9.00.
const quote = (price, extra = {}) => ({ code: "600000", price, prev_close: 10, limit_up: 11, limit_down: 9,
  limit_state: price >= 11 ? "涨停" : price <= 9 ? "跌停" : "", date: "2027-01-04", time: "10:31:05", ...extra });

// The events of a run of scans' prices, one list per scan (the state carried through JSON, as saved).
function events(prices, first = null) {
  let state = first;
  return prices.map((p) => {
    const step = lr.limitStep(JSON.parse(JSON.stringify(state)), typeof p === "number" ? quote(p) : p);
    state = step.state;
    return step.events.join(",") || "-";
  });
}

test("limit events: 封板 after a whole scan at the limit, then 炸板 and 回封; the same at the down limit", () => {
  const cases = [
    { name: "a touch is no seal", prices: [10.5, 11, 10.9, 11, 10.8], want: ["-", "-", "-", "-", "-"] },
    { name: "seal, break, reseal, break", prices: [10.5, 11, 11, 11, 10.9, 10.95, 11, 11, 10.7],
      want: ["-", "-", "sealUp", "-", "breakUp", "-", "resealUp", "-", "breakUp"] },
    { name: "sealed from the first quote seen", prices: [11, 11], want: ["-", "sealUp"] },
    { name: "down limit and its opening", prices: [9, 9, 9.3, 9.4, 9, 9.5], want: ["-", "sealDown", "openDown", "-", "sealDown", "openDown"] },
    { name: "from sealed up to the down limit", prices: [11, 11, 9, 9], want: ["-", "sealUp", "breakUp", "sealDown"] },
    // Without limit_state the limit prices decide.
    { name: "price beyond the limit price", prices: [quote(11.0, { limit_state: "" }), quote(11.0, { limit_state: "" })],
      want: ["-", "sealUp"] },
    // No price or no date: nothing changes (a suspended stock, a quote that failed to read).
    { name: "a quote without a price or date is skipped",
      prices: [11, quote(null), quote(11, { date: "" }), 11, null, 10.9], want: ["-", "-", "-", "sealUp", "-", "breakUp"] },
  ];
  for (const c of cases) assert.deepEqual(events(c.prices), c.want, c.name);
});

test("limit events: one state per China trading day, kept over a restart", () => {
  const sealed = { day: "2027-01-04", up: "sealed", down: "none" };
  assert.equal(lr.isSealed(sealed), true);
  assert.deepEqual(events([11, 10.9], sealed), ["-", "breakUp"]);  // a restart while sealed: no second 封板
  assert.deepEqual(events([quote(11, { date: "2027-01-05" }), quote(11, { date: "2027-01-05" })], sealed), ["-", "sealUp"]);
  assert.equal(lr.isSealed({ day: "2027-01-04", up: "broke", down: "none" }), false);
  assert.equal(lr.isSealed({ day: "2027-01-04", up: "touch", down: "none" }), false);
  for (const bad of [null, "x", { day: "2027-1-4", up: "sealed" }]) assert.equal(lr.normalizeLimitState(bad), null);
  assert.deepEqual(lr.normalizeLimitState({ day: "2027-01-04", up: "open", down: 3 }), { day: "2027-01-04", up: "none", down: "none" });
});

test("limit events: the alert of each kind and the settings", () => {
  const s = lr.normalizeLimitSettings({ breakUp: { on: false, level: "L3" }, sealUp: { level: "L9" }, openDown: "off" });
  assert.deepEqual(s.breakUp, { on: false, level: "L3" });
  assert.deepEqual(s.sealUp, { on: true, level: "L1" });
  assert.deepEqual([s.resealUp.level, s.sealDown.level, s.openDown.level], ["L2", "L1", "L2"]);
  const cases = [
    ["sealUp", 11, "封板", "L1", "UP", "10:31 封涨停 11.00"],
    ["breakUp", 10.9, "炸板", "L3", "DOWN", "10:31 涨停打开 10.90"],
    ["resealUp", 11, "回封", "L2", "UP", "10:31 重新封涨停 11.00"],
    ["sealDown", 9, "跌停", "L1", "DOWN", "10:31 封跌停 9.00"],
    ["openDown", 9.2, "跌停打开", "L2", "UP", "10:31 跌停打开 9.20"],
  ];
  for (const [kind, price, label, level, direction, reason] of cases) {
    const a = lr.limitAlert(kind, quote(price), s);
    assert.deepEqual([a.triggered, a.date, a.level_label, a.level, a.direction, a.reasons], [true, "10:31", label, level, direction, [reason]], kind);
  }
  assert.equal(lr.limitAlertKey("breakUp", quote(10.9)), "2027-01-04-breakUp-10:31");
});

test("逼近涨停 / 逼近跌停 within 1 % of the previous close from the limit, not at it", () => {
  const cases = [
    [10.89, null], [10.9, "逼近涨停"], [10.99, "逼近涨停"], [11, null], [9.11, null], [9.1, "逼近跌停"], [9.01, "逼近跌停"], [9, null],
  ];
  for (const [price, want] of cases) {
    const tag = lr.nearLimitTag(quote(price));
    assert.equal(tag ? tag.text : null, want, String(price));
  }
  // A ChiNext stock: 20 % limits, 1 % of the close is still 0.10.
  assert.equal(lr.nearLimitTag({ price: 11.9, prev_close: 10, limit_up: 12, limit_down: 8, limit_state: "" }).text, "逼近涨停");
  for (const q of [null, { price: 10.95, prev_close: 10 }, { price: null, prev_close: 10, limit_up: 11 },
    { code: "600001", name: "N新股", price: 10.95, change_pct: 9.5 }]) {
    assert.equal(lr.nearLimitTag(q), null, JSON.stringify(q));
  }
  // A radar row has no limit prices: they follow from its price, its change and its board.
  const radar = [
    [{ code: "600000", name: "浦发银行", price: 10.95, change_pct: 9.5 }, "逼近涨停"],
    [{ code: "600000", name: "浦发银行", price: 10.85, change_pct: 8.5 }, null],
    [{ code: "600000", name: "浦发银行", price: 11, change_pct: 10, limit_state: "涨停" }, null],
    [{ code: "300750", name: "宁德时代", price: 11.95, change_pct: 19.5 }, "逼近涨停"],
    [{ code: "300750", name: "宁德时代", price: 10.95, change_pct: 9.5 }, null],
    [{ code: "920001", name: "北交样本", price: 7.05, change_pct: -29.5 }, "逼近跌停"],
  ];
  for (const [row, want] of radar) {
    const tag = lr.nearLimitTag(row);
    assert.equal(tag ? tag.text : null, want, JSON.stringify(row));
  }
  assert.deepEqual([["688001", ""], ["830001", ""], ["000001", "ST平安"], ["600000", "C中芯"], ["600000", "CATL"]]
    .map(([c, n]) => lr.limitPercent(c, n)), [20, 30, 10, 0, 10]);
});
