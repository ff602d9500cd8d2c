// The alert settings: their defaults and lenient reading, and what they decide for one alert.
import assert from "node:assert/strict";
import test from "node:test";

import * as ac from "../../../ui/app/alert-settings/rules.js";

const at = (text) => Date.parse(text);

test("alert settings: defaults as before, saved values read leniently", () => {
  assert.deepEqual(ac.normalizeAlertSettings(undefined), { ...ac.DEFAULT_ALERT_SETTINGS, tones: { ...ac.DEFAULT_ALERT_SETTINGS.tones } });
  const odd = ac.normalizeAlertSettings({ notify: "yes", sound: false, tones: { L1: "urgent", L2: "loud" }, minLevel: "L4",
    quietMinutes: "15.7", quietStart: "22:00", quietEnd: "7:00" });
  assert.deepEqual(odd, { notify: true, sound: false, tones: { L1: "urgent", L2: "standard", L3: "urgent" }, minLevel: "L1",
    quietMinutes: 15, quietStart: "22:00", quietEnd: "07:00", episodeOnce: true, repeatMinutes: 30, volumeWindow: "fresh",
    limits: ac.DEFAULT_ALERT_SETTINGS.limits });
  for (const [text, want] of [["0705", "07:05"], [" 23:59 ", "23:59"], ["24:00", ""], ["7:5", ""], ["abc", ""], [730, ""]]) {
    assert.equal(ac.normalizeAlertSettings({ quietStart: text }).quietStart, want, String(text));
  }
  assert.equal(ac.normalizeAlertSettings({ quietMinutes: -3 }).quietMinutes, 0);
  // The default tones are the ones each level always played; other levels play L1's.
  const d = ac.DEFAULT_ALERT_SETTINGS;
  const tones = [["L1", 660, 0.2, 0.12, "triangle"], ["L2", 880, 0.3, 0.18, "triangle"],
    ["L3", 1100, 0.5, 0.25, "sawtooth"], ["NONE", 660, 0.2, 0.12, "triangle"], ["x", 660, 0.2, 0.12, "triangle"]];
  for (const [level, frequency, duration, peak, waveform] of tones) {
    const { label, ...tone } = ac.toneFor(level, d);
    assert.deepEqual(tone, { frequency, duration, peak, waveform }, level);
  }
  assert.equal(ac.sameAlertSettings(ac.normalizeAlertSettings({}), d), true);
  assert.equal(ac.sameAlertSettings(ac.normalizeAlertSettings({ minLevel: "L2" }), d), false);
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
