// The pure rules of the market context, the feed-health banner and the alert controls.
import test from "node:test";
import assert from "node:assert/strict";

import * as qv from "../../../ui/app/market/quote-view.js";
import * as ms from "../../../ui/app/market/market-state.js";
import * as fh from "../../../ui/app/market/feed-health.js";
import * as ac from "../../../ui/app/alerts/alert-controls.js";

const MONITOR = { DEFAULT_INTERVAL_SEC: 60, MIN_INTERVAL_SEC: 10 };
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
});

test("the smart timetable follows the status and China's clock, whatever the machine's zone", () => {
  const lunch = status({ state: "午间休市", trading_time: false });
  const cases = [
    // [field, mode, status, now, delay seconds, hint]
    ["60", "smart", status(), "2026-01-05T10:00:00+08:00", 60, "交易时段：每 60 秒"],
    ["5", "smart", status(), "2026-01-05T10:00:00+08:00", 10, "交易时段：每 10 秒"],
    ["", "always", lunch, "2026-01-05T11:45:00+08:00", 60, "固定频率扫描：每 60 秒"],
    ["60", "smart", lunch, "2026-01-05T11:31:40+08:00", 89 * 60, "非交易时段，13:00 自动恢复扫描"],
    ["60", "smart", status({ state: "盘前", trading_time: false, next_open: "2026-01-05T09:30:00+08:00" }),
      "2026-01-05T09:28:00+08:00", 300, "非交易时段，9:33 自动恢复扫描"],
    ["60", "smart", status({ state: "已收盘", trading_time: false, next_open: "2026-01-12T09:30:00+08:00" }),
      "2026-01-09T15:01:00+08:00", (3 * 1440 - 901 + 570) * 60, "非交易时段，9:30 自动恢复扫描"],
    // The same moment as a New York machine writes it.
    ["60", "smart", lunch, "2026-01-04T22:31:40-05:00", 89 * 60, "非交易时段，13:00 自动恢复扫描"],
    ["60", "smart", null, "2026-01-05T11:31:40+08:00", 60, "固定频率扫描：每 60 秒"],
  ];
  for (const [field, mode, s, now, sec, hint] of cases) {
    assert.deepEqual(ms.computeNextDelayMs(field, mode, s, at(now), MONITOR), { delayMs: sec * 1000, hint }, `${now} ${mode}`);
  }
  assert.equal(ms.isTradingSession(status()), true);
  assert.equal(ms.isTradingSession(lunch), false);
  assert.equal(ms.isTradingSession(undefined), false);
  assert.deepEqual(ms.chinaClock(at("2026-01-04T22:31:40-05:00")), { date: "2026-01-05", hour: 11, minute: 31, second: 40 });
});

test("feed failures: the kind in Chinese, the banner's text and its tip", () => {
  const kinds = [
    ["请求腾讯分时失败: Failed to connect to 127.0.0.1 port 9: Connection refused", "无法连接行情服务"],
    ["请求批量行情失败: Could not resolve host: push2.eastmoney.com", "无法连接行情服务"],
    ["请求腾讯分时失败: Operation timed out after 10001 milliseconds with 0 bytes received", "行情服务响应超时"],
    ["请求腾讯分时失败: transfer closed with 4096 bytes remaining to read", "行情服务连接中断"],
    ["解析腾讯分时失败: [json.exception.parse_error.101] parse error", "行情服务返回的不是有效数据"],
    ["invalid args `compareInterval` for command `detect_track`: invalid type", ""],
    [undefined, ""],
  ];
  for (const [text, kind] of kinds) assert.equal(fh.failureKind(text), kind, text);
  assert.equal(fh.feedBanner({ failures: 0, at: "10:31:05" }), null);
  assert.deepEqual(fh.feedBanner({ failures: 5, firstError: kinds[0][0], at: "10:31:05" }), {
    text: "行情连接失败 10:31:05 · 5 只失败", tip: `无法连接行情服务：${kinds[0][0]}`,
  });
  assert.deepEqual(fh.feedBanner({ quoteError: "boom", at: "10:31:05" }), { text: "行情连接失败 10:31:05 · 报价获取失败", tip: "boom" });
});

test("alert settings: defaults as before, saved values read leniently", () => {
  assert.deepEqual(ac.normalizeAlertSettings(undefined), { ...ac.DEFAULT_ALERT_SETTINGS, tones: { ...ac.DEFAULT_ALERT_SETTINGS.tones } });
  const odd = ac.normalizeAlertSettings({ notify: "yes", sound: false, tones: { L1: "urgent", L2: "loud" }, minLevel: "L4",
    quietMinutes: "15.7", quietStart: "22:00", quietEnd: "7:00" });
  assert.deepEqual(odd, { notify: true, sound: false, tones: { L1: "urgent", L2: "standard", L3: "urgent" }, minLevel: "L1",
    quietMinutes: 15, quietStart: "22:00", quietEnd: "" });
  assert.equal(ac.normalizeAlertSettings({ quietMinutes: -3 }).quietMinutes, 0);
  // The default tones are the ones each level always played; other levels play L1's.
  const d = ac.DEFAULT_ALERT_SETTINGS;
  assert.deepEqual([ac.toneFor("L1", d).frequency, ac.toneFor("L2", d).frequency, ac.toneFor("L3", d).frequency, ac.toneFor("X", d).frequency],
    [660, 880, 1100, 660]);
  assert.equal(ac.toneFor("L2", { ...d, tones: { ...d.tones, L2: "urgent" } }).waveform, "sawtooth");
});

test("alert decisions: lowest level, quiet time per stock, quiet hours across midnight", () => {
  const d = ac.normalizeAlertSettings({});
  const now = at("2026-01-05T10:00:00+08:00");
  const loud = { notify: true, sound: true, quiet: "" };
  const silent = (quiet) => ({ notify: false, sound: false, quiet });
  const cases = [
    ["defaults", d, { level: "L1", nowMs: now, lastAnnouncedMs: now - 1000, minuteOfDay: 3 * 60 }, loud],
    ["below the lowest level", { ...d, minLevel: "L2" }, { level: "L1", nowMs: now, minuteOfDay: 600 }, silent("level")],
    ["an unknown level counts as L1", { ...d, minLevel: "L2" }, { level: "NONE", nowMs: now, minuteOfDay: 600 }, silent("level")],
    ["at the lowest level", { ...d, minLevel: "L2" }, { level: "L2", nowMs: now, minuteOfDay: 600 }, loud],
    ["inside the quiet time", { ...d, quietMinutes: 10 }, { level: "L3", nowMs: now, lastAnnouncedMs: now - 599999, minuteOfDay: 600 }, silent("quietTime")],
    ["quiet time over", { ...d, quietMinutes: 10 }, { level: "L3", nowMs: now, lastAnnouncedMs: now - 600000, minuteOfDay: 600 }, loud],
    ["first alert of a stock", { ...d, quietMinutes: 10 }, { level: "L3", nowMs: now, minuteOfDay: 600 }, loud],
    ["quiet hours at night", { ...d, quietStart: "22:00", quietEnd: "07:00" }, { level: "L3", nowMs: now, minuteOfDay: 23 * 60 }, silent("quietHours")],
    ["quiet hours in the morning", { ...d, quietStart: "22:00", quietEnd: "07:00" }, { level: "L3", nowMs: now, minuteOfDay: 6 * 60 + 59 }, silent("quietHours")],
    ["quiet hours end", { ...d, quietStart: "22:00", quietEnd: "07:00" }, { level: "L3", nowMs: now, minuteOfDay: 7 * 60 }, loud],
    ["a daytime range", { ...d, quietStart: "11:30", quietEnd: "13:00" }, { level: "L1", nowMs: now, minuteOfDay: 12 * 60 }, silent("quietHours")],
    ["muted", { ...d, sound: false }, { level: "L3", nowMs: now, minuteOfDay: 600 }, { notify: true, sound: false, quiet: "" }],
  ];
  for (const [name, settings, input, want] of cases) assert.deepEqual(ac.alertDecision(settings, input), want, name);
});

test("delivery: the default settings keep the old permission rules; sound and notifications apart", () => {
  const plan = (notify, sound, permission) => ac.deliveryPlan({ notify, sound }, permission);
  const cases = [
    [true, true, "granted", { show: true, ask: false, tone: true }],
    [true, true, "default", { show: false, ask: true, tone: true }],
    [true, true, "denied", { show: false, ask: false, tone: false }],
    [true, true, undefined, { show: false, ask: false, tone: false }],
    [true, false, "granted", { show: true, ask: false, tone: false }],
    [false, true, "denied", { show: false, ask: false, tone: true }],
    [false, true, undefined, { show: false, ask: false, tone: true }],
    [false, false, "granted", { show: false, ask: false, tone: false }],
  ];
  for (const [notify, sound, permission, want] of cases) assert.deepEqual(plan(notify, sound, permission), want, `${notify} ${sound} ${permission}`);
});
