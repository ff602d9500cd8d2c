// One alert per episode: what a run of scan results announces.
import assert from "node:assert/strict";
import test from "node:test";

import { alertMinuteMs, episodeStep, isUnchangedResult, normalizeEpisode } from "../../../ui/app/alerts/episode-rules.js";
import { normalizeAlertSettings } from "../../../ui/app/alert-settings/rules.js";

const T0 = Date.parse("2027-01-04T02:00:00Z");  // 10:00 in China
const min = (m) => T0 + m * 60000;

// Feeds the scans [minute, triggered, level, day?] through the rule, the episode carried from one
// to the next as the watch entry keeps it (through JSON, as a save and a restart would).
function run(scans, { repeatMinutes = 30, enabled = true, saved = null } = {}) {
  let episode = saved;
  const out = [];
  for (const [m, triggered, level, day = "2027-01-04"] of scans) {
    const step = episodeStep(normalizeEpisode(JSON.parse(JSON.stringify(episode))), {
      triggered, level, nowMs: min(m), day, repeatMinutes, enabled,
    });
    episode = step.episode;
    out.push(step.announce ? step.why || "on" : "-");
  }
  return out;
}

test("episode: announced once, again on a level rise or after the repeat time; ended by a quiet scan or a new day", () => {
  const cases = [
    { name: "same level scan after scan", scans: [[0, true, "L2"], [1, true, "L2"], [2, true, "L2"], [29, true, "L2"]],
      want: ["new", "-", "-", "-"] },
    { name: "a lower level is no news", scans: [[0, true, "L3"], [1, true, "L1"], [2, true, "L2"]], want: ["new", "-", "-"] },
    { name: "a rise is announced at once, then only above the new high",
      scans: [[0, true, "L1"], [1, true, "L2"], [2, true, "L2"], [3, true, "L3"], [4, true, "L2"], [5, true, "L3"]],
      want: ["new", "rise", "-", "rise", "-", "-"] },
    { name: "the repeat time counts from the last announcement",
      scans: [[0, true, "L2"], [29, true, "L2"], [30, true, "L2"], [45, true, "L2"], [59, true, "L2"], [60, true, "L2"]],
      want: ["new", "-", "repeat", "-", "-", "repeat"] },
    { name: "an untriggered scan ends it", scans: [[0, true, "L2"], [1, false, "NONE"], [2, true, "L2"], [3, true, "L2"]],
      want: ["new", "-", "new", "-"] },
    { name: "a new day in China ends it", scans: [[0, true, "L2"], [1, true, "L2", "2027-01-05"]], want: ["new", "new"] },
  ];
  for (const c of cases) assert.deepEqual(run(c.scans), c.want, c.name);
  // 0: never again within the episode; the rule off: every triggered scan, none of the quiet ones.
  assert.deepEqual(run([[0, true, "L2"], [300, true, "L2"], [301, true, "L3"]], { repeatMinutes: 0 }), ["new", "-", "rise"]);
  assert.deepEqual(run([[0, true, "L2"], [1, true, "L2"], [2, false, "NONE"]], { enabled: false }), ["on", "on", "-"]);
});

test("episode: a saved episode carries over a restart; a damaged one starts afresh", () => {
  const saved = { day: "2027-01-04", level: "L2", lastMs: min(0) };
  assert.deepEqual(run([[5, true, "L2"], [6, true, "L3"]], { saved }), ["-", "rise"]);
  assert.deepEqual(run([[31, true, "L2"]], { saved }), ["repeat"]);
  for (const bad of [null, "x", [], { ...saved, day: "04/01/2027" }, { ...saved, level: "" }, { ...saved, lastMs: "1" }]) {
    assert.equal(normalizeEpisode(bad), null, JSON.stringify(bad));
    assert.deepEqual(run([[5, true, "L2"]], { saved: bad }), ["new"], JSON.stringify(bad));
  }
});

test("episode settings: on by default with 30 minutes, the fresh volume window; saved values read leniently", () => {
  const d = normalizeAlertSettings(undefined);
  assert.deepEqual([d.episodeOnce, d.repeatMinutes, d.volumeWindow], [true, 30, "fresh"]);
  const cases = [
    [{ episodeOnce: false, repeatMinutes: "0", volumeWindow: "day" }, [false, 0, "day"]],
    [{ episodeOnce: "no", repeatMinutes: "12.8", volumeWindow: "week" }, [true, 12, "fresh"]],
    [{ repeatMinutes: -1 }, [true, 30, "fresh"]],
    [{ repeatMinutes: "" }, [true, 30, "fresh"]],
    [{ repeatMinutes: 99999 }, [true, 1440, "fresh"]],
  ];
  for (const [raw, want] of cases) {
    const s = normalizeAlertSettings(raw);
    assert.deepEqual([s.episodeOnce, s.repeatMinutes, s.volumeWindow], want, JSON.stringify(raw));
  }
});

test("episode: a result of no new data is neither a quiet scan nor a trigger; the first record and a real quiet scan are quiet", () => {
  const quiet = (reasons) => ({ triggered: false, date: "10:31", score: 0, level: "NONE", reasons });
  const cases = [
    [quiet(["数据未更新，当前 10:31"]), true],
    [quiet(["首次记录 10:31，等待下次对比"]), false],
    [quiet(["数据不足"]), false],
    [quiet(["数据未更新，当前 10:31", "其他"]), false],
    [quiet([]), false],
    [{ triggered: true, reasons: ["数据未更新，当前 10:31"] }, false],
    [null, false],
    [quiet("数据未更新"), false],
  ];
  for (const [latest, want] of cases) assert.equal(isUnchangedResult(latest), want, JSON.stringify(latest));
});

test("episode: the repeat time counts from the minute an alert names, on China's day", () => {
  assert.equal(alertMinuteMs("2026-01-05", "10:42", 7), Date.parse("2026-01-05T10:42:00+08:00"));
  assert.equal(alertMinuteMs("2026-01-05", "13:00", 7) - alertMinuteMs("2026-01-05", "11:30", 7), 90 * 60000);
  for (const [day, time] of [["2026-01-05", "10:66"], ["2026-01-05", "9:42"], ["2026-01-05", ""], ["2026-01-05", undefined], ["20260105", "10:42"]]) {
    assert.equal(alertMinuteMs(day, time, 7), 7, `${day} ${time}`);
  }
});
