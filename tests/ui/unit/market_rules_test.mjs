// The market context's rules: quote figures and colours, quotes by code, the China clock and the
// market line.
import "./page_globals.mjs";

import assert from "node:assert/strict";
import test from "node:test";

import * as qv from "../../../ui/app/market/rules.js";

const ms = qv;
const at = (text) => Date.parse(text);

test("quote figures: prices, signed day change, amounts in 亿 / 万, red up and green down", () => {
  const cases = [
    [qv.formatPrice(1688.5), "1688.50"], [qv.formatPrice(null), "-"], [qv.formatPrice(NaN), "-"],
    [qv.formatChangePct(2.431), "+2.43%"], [qv.formatChangePct(-1.2), "-1.20%"], [qv.formatChangePct(0), "0.00%"],
    [qv.formatChangePct(-0.001), "0.00%"], [qv.formatChangePct(undefined), "-"],
    [qv.formatAmount(5.27e9), "52.70亿"], [qv.formatAmount(1e8), "1.00亿"], [qv.formatAmount(56789000), "5678.9万"],
    [qv.formatAmount(8000), "8000"], [qv.formatAmount("12"), "-"],
    [qv.trend(2.43), "rise"], [qv.trend(-0.5), "fall"], [qv.trend(0.004), "flat"], [qv.trend(null), "flat"],
  ];
  for (const [got, want] of cases) assert.equal(got, want);
  assert.deepEqual(qv.quoteView({ price: 11.06, change_pct: 10.05, amount: 2e8, limit_state: "涨停", time: "10:31:05" }), {
    price: "11.06", changePct: "+10.05%", amount: "2.00亿", trendClass: "quote-rise",
    limit: { text: "涨停", className: "limit-tag limit-up" }, time: "10:31:05",
  });
  assert.deepEqual(qv.quoteView(undefined), { price: "-", changePct: "-", amount: "-", trendClass: "quote-flat", limit: null, time: "-" });
  assert.equal(qv.limitTag({ limit_state: "跌停" }).className, "limit-tag limit-down");
});

test("quotes by code, the newest quote moment and the notification title", () => {
  const list = [{ code: "600519", date: "2026-01-05", time: "10:31:05", change_pct: 2.43 },
    { code: "000001", date: "2026-01-05", time: "10:31:07" }, { code: "000002", date: "", time: "" }, null, { name: "x" }];
  assert.deepEqual([...qv.quotesByCode(list).keys()], ["600519", "000001", "000002"]);
  assert.equal(qv.quotesByCode({ items: [] }).size, 0);
  assert.deepEqual(qv.newestQuoteMoment(list), { date: "2026-01-05", time: "10:31:07" });
  assert.equal(qv.newestQuoteMoment([]), null);
  assert.equal(qv.titleWithChange("爆量: 贵州茅台(600519)", list[0]), "爆量: 贵州茅台(600519) +2.43%");
  assert.equal(qv.titleWithChange("爆量: 贵州茅台(600519)", undefined), "爆量: 贵州茅台(600519)");
});

const status = (overrides) => ({
  state: "交易中", holiday: "", trading_day: true, trading_time: true,
  next_open: "2026-01-05T13:00:00+08:00", calendar_covered: true, ...overrides,
});

test("the market line: quote time and state, the next opening outside trading, an outdated calendar", () => {
  const moment = { date: "2026-01-05", time: "10:31:05" };
  assert.equal(ms.marketLine(status(), moment), "行情时间 10:31:05 · 交易中");
  assert.equal(ms.marketLine(status({ state: "已收盘", trading_time: false, next_open: "2026-01-06T09:30:00+08:00" }), moment),
    "行情时间 10:31:05 · 已收盘 · 下次开盘 01-06 09:30");
  assert.equal(ms.marketLine(status({ state: "休市", holiday: "春节", next_open: "2026-02-24T09:30:00+08:00" }), null),
    "行情时间 - · 休市（春节） · 下次开盘 02-24 09:30");
  assert.equal(ms.marketLine(status({ calendar_covered: false }), moment), "行情时间 10:31:05 · 交易中 · 交易日历未更新");
  assert.equal(ms.marketLine(null, moment), "行情时间 10:31:05");
  assert.equal(ms.marketLine({ state: "交易中", trading_time: true, next_open: "later" }, moment), "行情时间 10:31:05");
  assert.deepEqual(ms.chinaClock(at("2026-01-04T22:31:40-05:00")), { date: "2026-01-05", hour: 11, minute: 31, second: 40 });
});
