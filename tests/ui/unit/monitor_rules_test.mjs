// The monitor's timetable, waits, start check and scan badge.
import "./page_globals.mjs";

import assert from "node:assert/strict";
import test from "node:test";

import {
  computeNextDelayMs, isTradingSession, scanBadgeText, validStartSeconds,
} from "../../../ui/app/monitor/rules.js";

// 2026-01-05 is a Monday; dates are built from local fields, so the machine's zone does not matter.
function at(day, hh, mm, ss = 0) {
  return new Date(2026, 0, day, hh, mm, ss);
}
const MON = 5;
const FRI = 9;
const SAT = 10;
const SUN = 11;

test("isTradingSession follows the local weekday and both session ends", () => {
  const cases = [
    ["Mon 09:29", at(MON, 9, 29), false],
    ["Mon 09:30", at(MON, 9, 30), true],
    ["Mon 11:30:59", at(MON, 11, 30, 59), true],
    ["Mon 11:31", at(MON, 11, 31), false],
    ["Mon 12:59", at(MON, 12, 59), false],
    ["Mon 13:00", at(MON, 13, 0), true],
    ["Mon 15:00:30", at(MON, 15, 0, 30), true],
    ["Mon 15:01", at(MON, 15, 1), false],
    ["Sat 10:00", at(SAT, 10, 0), false],
    ["Sun 10:00", at(SUN, 10, 0), false],
  ];
  for (const [name, date, want] of cases) assert.equal(isTradingSession(date), want, name);
});

test("computeNextDelayMs: intervals, off-hours waits and hints", () => {
  const min = 60000;
  const cases = [
    ["trading 11:30", "60", "smart", at(MON, 11, 30), 60000, "交易时段：每 60 秒"],
    ["midday 11:31", "60", "smart", at(MON, 11, 31), 89 * min, "非交易时段，13:00 自动恢复扫描"],
    ["pre-open 09:28 floor", "60", "smart", at(MON, 9, 28), 300000, "非交易时段，9:33 自动恢复扫描"],
    ["Friday 15:01", "60", "smart", at(FRI, 15, 1), (1440 - 901 + 570) * min, "非交易时段，9:30 自动恢复扫描"],
    ["Saturday 09:30", "60", "smart", at(SAT, 9, 30), 2880 * min, "非交易时段，9:30 自动恢复扫描"],
    ["Sunday 20:00", "60", "smart", at(SUN, 20, 0), 810 * min, "非交易时段，9:30 自动恢复扫描"],
    ["unknown mode is smart", "60", "bogus", at(SUN, 20, 0), 810 * min, "非交易时段，9:30 自动恢复扫描"],
    ["always on Sunday", "60", "always", at(SUN, 20, 0), 60000, "固定频率扫描：每 60 秒"],
    ["field 5 floors to 10", "5", "always", at(MON, 10, 0), 10000, "固定频率扫描：每 10 秒"],
    ["field 9.5 floors to 10", "9.5", "smart", at(MON, 10, 0), 10000, "交易时段：每 10 秒"],
    ["empty field is 60", "", "smart", at(MON, 10, 0), 60000, "交易时段：每 60 秒"],
    ["text field is 60", "abc", "smart", at(MON, 10, 0), 60000, "交易时段：每 60 秒"],
    ["no upper bound", "7200", "always", at(MON, 10, 0), 7200000, "固定频率扫描：每 7200 秒"],
  ];
  for (const [name, field, mode, now, delayMs, hint] of cases) {
    assert.deepEqual(computeNextDelayMs(field, mode, now), { delayMs, hint }, name);
  }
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
