// The monitor's timetable and waits (China time, from market_status), start check, scan badge and
// feed-health banner.
import "./page_globals.mjs";

import assert from "node:assert/strict";
import test from "node:test";

import {
  computeNextDelayMs, failureKind, feedBanner, feedState, isFeedFailure, isTradingSession, scanBadgeText, staleNote, validStartSeconds,
} from "../../../ui/app/monitor/rules.js";
import { failureMessage } from "../../../ui/app/failure.js";

const at = (text) => Date.parse(text);

const status = (overrides) => ({
  state: "交易中", holiday: "", trading_day: true, trading_time: true,
  next_open: "2026-01-05T13:00:00+08:00", calendar_covered: true, ...overrides,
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
    ["60", "bogus", lunch, "2026-01-05T11:31:40+08:00", 89 * 60, "非交易时段，13:00 自动恢复扫描"],  // unknown mode is smart
    ["9.5", "smart", status(), "2026-01-05T10:00:00+08:00", 10, "交易时段：每 10 秒"],
    ["abc", "smart", status(), "2026-01-05T10:00:00+08:00", 60, "交易时段：每 60 秒"],
    ["7200", "always", status(), "2026-01-05T10:00:00+08:00", 7200, "固定频率扫描：每 7200 秒"],  // no upper bound
    // A status whose next opening does not read is no status: the interval applies.
    ["60", "smart", status({ trading_time: false, next_open: "soon" }), "2026-01-05T11:40:00+08:00", 60, "固定频率扫描：每 60 秒"],
  ];
  for (const [field, mode, s, now, sec, hint] of cases) {
    assert.deepEqual(computeNextDelayMs(field, mode, s, at(now)), { delayMs: sec * 1000, hint }, `${now} ${mode}`);
  }
  assert.equal(isTradingSession(status()), true);
  assert.equal(isTradingSession(lunch), false);
  assert.equal(isTradingSession(undefined), false);
});

test("validStartSeconds refuses anything under 10 or not a number", () => {
  for (const bad of ["5", "9.5", "", "  ", "abc", "Infinity"]) assert.equal(validStartSeconds(bad), null, bad);
  assert.equal(validStartSeconds("10"), 10);
  assert.equal(validStartSeconds("12.5"), 12.5);
});

test("scan badge", () => {
  assert.equal(scanBadgeText(3, 0, 0), "3 只完成");
  assert.equal(scanBadgeText(2, 1, 1), "2 只完成 | 1 只失败 | 1 只预警");
  assert.equal(scanBadgeText(0, 0, 2), "0 只完成 | 2 只预警");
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
  for (const [text, kind] of kinds) assert.equal(failureKind(text), kind, text);
  assert.equal(feedBanner({ failures: 0, at: "10:31:05" }), null);
  assert.deepEqual(feedBanner({ failures: 5, firstError: kinds[0][0], at: "10:31:05", retrySec: 60 }), {
    headline: "无法连接行情服务：请检查网络或代理，60 秒后重试", detail: kinds[0][0],
    text: "行情连接失败 10:31:05 · 5 只失败", tip: `无法连接行情服务：${kinds[0][0]}`,
  });
  assert.deepEqual(feedBanner({ quoteError: "boom", at: "10:31:05" }), { headline: "行情请求失败：可点「立即执行扫描」重试", detail: "boom",
    text: "行情连接失败 10:31:05 · 报价获取失败", tip: "boom" });
  // The words every view uses: the kind, its next step and when it is tried again.
  const messages = [
    [kinds[2][0], 30, "行情服务响应超时：网络较慢或服务繁忙，30 秒后重试"],
    [kinds[3][0], undefined, "行情服务连接中断：连接被中途断开，请稍后重试"],
    [kinds[4][0], "请稍后再搜索", "行情服务返回的不是有效数据：服务暂时异常，请稍后再搜索"],
    [kinds[1][0], 0, "无法连接行情服务：请检查网络或代理，请稍后重试"],
    [kinds[1][0], 599, "无法连接行情服务：请检查网络或代理，599 秒后重试"],
    [kinds[1][0], 5340, "无法连接行情服务：请检查网络或代理，89 分钟后重试"],
    [null, undefined, "行情请求失败：请稍后重试"],
  ];
  for (const [raw, retry, text] of messages) assert.deepEqual(failureMessage(raw, retry), { text, detail: raw || "" }, String(raw));
  // A refused argument is not the feed failing; any other failure of a stock is.
  assert.equal(isFeedFailure(kinds[5][0]), false);
  assert.equal(isFeedFailure(""), false);
  assert.equal(isFeedFailure("获取分时数据失败: HTTP 502"), true);
});

test("feed state: green while good, amber when the quotes lag two intervals in trading time, red after a failed cycle", () => {
  const now = Date.parse("2026-01-05T02:40:00Z");  // 10:40 in China
  const at = (time) => ({ date: "2026-01-05", time });
  const cases = [
    [{ moment: at("10:39:30"), pollSec: 15, trading: true }, "ok", "实时引擎运行中"],
    [{ moment: at("10:39:30"), pollSec: 10, trading: true }, "stale", "行情延迟 1 分钟"],  // 30 s > 2 × 10 s
    [{ moment: at("10:32:00"), pollSec: 60, trading: true }, "stale", "行情延迟 8 分钟"],
    [{ moment: at("10:32"), pollSec: 60, trading: true }, "stale", "行情延迟 8 分钟"],
    [{ moment: at("10:38:00"), pollSec: 60, trading: true }, "ok", "实时引擎运行中"],  // exactly two intervals
    [{ moment: at("10:32:00"), pollSec: 60, trading: false }, "ok", "实时引擎运行中"],  // the lunch break, a closed day
    [{ moment: null, pollSec: 60, trading: true }, "ok", "实时引擎运行中"],
    [{ failed: true, moment: at("10:39:59"), pollSec: 60, trading: true }, "down", "行情中断"],
  ];
  for (const [input, level, text] of cases) assert.deepEqual(feedState({ nowMs: now, ...input }), { level, text }, JSON.stringify(input));
  const quote = { date: "2026-01-05", time: "10:32:05" };
  assert.equal(staleNote({ quote, nowMs: now, pollSec: 60, trading: true }), "数据截至 10:32");
  assert.equal(staleNote({ quote, nowMs: now, pollSec: 600, trading: true }), "");
  assert.equal(staleNote({ failed: true, quote: { ...quote, time: "10:39:50" }, nowMs: now, pollSec: 60, trading: true }), "数据截至 10:39");
  assert.equal(staleNote({ failed: true, lastGoodClock: "09:58:12", nowMs: now }), "数据截至 09:58");
  assert.equal(staleNote({ failed: true, nowMs: now }), "");
  assert.equal(staleNote({ quote, nowMs: now, pollSec: 60, trading: false }), "");
});
