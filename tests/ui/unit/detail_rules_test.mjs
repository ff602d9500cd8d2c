// The detail panel's rules: the session axis, the 分时 and K-line models, the alert marks, the
// read-outs and the quote line.
import "./page_globals.mjs";

import assert from "node:assert/strict";
import test from "node:test";

import {
  SESSION_SLOTS, alertDayMarks, alertMarks, axisLabel, dailyModel, dailyReadout, detectDate, formatLots,
  minuteModel, minuteReadout, quoteLine, rowChinaDate, sampleAnswers, sessionSlot, slotTime, withMarkedSignals,
} from "../../../ui/app/detail/rules.js";

test("session axis: 241 slots, the lunch break collapsed, the auction in the first slot", () => {
  const cases = [["09:15", 0], ["09:25", 0], ["09:30", 0], ["10:30", 60], ["11:30", 120], ["11:31", null],
    ["12:59", null], ["13:00", 120], ["13:01", 121], ["14:00", 180], ["15:00", 240], ["15:01", null], ["09:14", null],
    ["9:30", null], ["24:00", null], ["", null], [undefined, null]];
  for (const [time, slot] of cases) assert.equal(sessionSlot(time), slot, String(time));
  for (let s = 0; s < SESSION_SLOTS; s += 1) assert.equal(sessionSlot(slotTime(s)), s, `slot ${s}`);
  assert.deepEqual([0, 120, 121, 240].map(axisLabel), ["09:30", "11:30/13:00", "13:01", "15:00"]);
});

test("formatting: volumes in 手, 万手 and 亿手", () => {
  assert.deepEqual([8532, 12345, 2.5e8, null].map(formatLots), ["8532手", "1.23万手", "2.50亿手", "-"]);
});

const m = (time, price, extra = {}) => ({ time, price, avg_price: price, volume: 10, amount: price * 1000, ...extra });

test("分时 model: slots filled from the answer, untraded minutes carried, nothing after the last trade", () => {
  const model = minuteModel({
    date: "2026-01-05",
    prev_close: 10,
    minutes: [m("09:25", 10.1, { volume: 5 }), m("09:30", 10.2), m("09:33", 9.9), m("12:00", 11), m("13:01", 10.0),
      m("15:01", 12), m("10:00", 0), "junk", m("bad", 10)],
  });
  assert.equal(model.base, 10);
  assert.equal(model.volume[0], 15, "the auction joins the first minute");
  assert.deepEqual(model.price.slice(0, 5), [10.2, 10.2, 10.2, 9.9, 9.9]);
  assert.deepEqual(model.volume.slice(0, 4), [15, 0, 0, 10]);
  assert.equal(model.price[121], 10.0);
  assert.equal(model.lastSlot, 121);
  assert.equal(model.lastTime, "13:01");
  assert.equal(model.price[122], null, "after the last trade");
  assert.deepEqual(model.up.slice(0, 4), [true, true, true, false], "the first minute against the previous close");
  assert.ok(Math.abs(model.band.hi - 10 - (10 - model.band.lo)) < 1e-9, "the band is symmetric about the base");
  assert.ok(model.band.hi >= 10.2 && model.band.lo <= 9.8);

  const quiet = minuteModel({ prev_close: null, minutes: [m("09:30", 20), m("09:31", 20)] });
  assert.equal(quiet.base, 20, "without a previous close the first price is the base");
  assert.ok(Math.abs(quiet.band.hi - 20.2) < 1e-9, "a flat day still gets ±1 %");
  const empty = minuteModel(null);
  assert.equal(empty.lastSlot, -1);
  assert.equal(empty.band, null);
});

test("alert marks: this stock's alerts of the chart's day at their minute, the highest level per minute", () => {
  const row = (code, detectTime, alertTime, level) => ({ code, detectTime, alertTime, level, levelLabel: level });
  const history = [
    row("600519", "2026-01-05 13:45:10", "13:45", "L1"),
    row("600519", "2026/1/5 13:46:02", "13:45", "L3"),
    row("600519", "1/5/2026, 10:31:05 AM", "10:31", "L2"),
    row("600519", "2026-01-04 10:31:05", "10:32", "L3"),  // another day
    row("000001", "2026-01-05 10:40:00", "10:40", "L3"),  // another stock
    row("600519", "2026-01-05 12:10:00", "12:10", "L1"),  // lunch: no minute
    null,
  ];
  assert.deepEqual(alertMarks(history, "600519", "2026-01-05").map((k) => [k.slot, k.level, k.time]),
    [[61, "L2", "10:31"], [165, "L3", "13:45"]]);
  assert.deepEqual(alertMarks("nope", "600519", "2026-01-05"), []);
  assert.deepEqual(["2026-01-05 1:02", "2026/12/3 08:00", "12/3/2026, 8:00", "2026年1月5日 10:00", "", 5].map(detectDate),
    ["2026-01-05", "2026-12-03", "2026-12-03", "2026-01-05", "", ""]);
});

test("alert marks: a row's China trading date, whatever this machine's time zone", () => {
  const zone = process.env.TZ;
  try {
    process.env.TZ = "America/New_York";  // 13 hours behind China in January
    const rows = [
      { code: "600519", detectTime: "2026-01-04 21:31:05", alertTime: "10:31", level: "L2" },  // 10:31 on the 5th in China
      { code: "600519", detectTime: "2026-01-05 01:00:00", alertTime: "14:00", level: "L1" },
      { code: "600519", detectTime: "2026-01-05 21:00:00", alertTime: "10:00", level: "L3" },  // the 6th in China
      { code: "600519", detectTime: "garbled", tradeDate: "2026-01-05", alertTime: "13:45", level: "L1" },
    ];
    assert.deepEqual(rows.map(rowChinaDate), ["2026-01-05", "2026-01-05", "2026-01-06", "2026-01-05"]);
    assert.deepEqual(alertMarks(rows, "600519", "2026-01-05").map((k) => k.time), ["10:31", "13:45", "14:00"]);
  } finally {
    if (zone === undefined) delete process.env.TZ; else process.env.TZ = zone;
  }
});

test("read-outs: the minute's figures against the base; none where nothing traded", () => {
  const model = minuteModel({ prev_close: 10, minutes: [m("09:30", 10.5, { volume: 12345 })] });
  assert.deepEqual(minuteReadout(model, 0), { time: "09:30", price: "10.50", pct: "+5.00%", avg: "10.50", volume: "1.23万手", trend: "rise" });
  assert.equal(minuteReadout(model, 1), null);
  assert.equal(minuteReadout(minuteModel({ minutes: [m("09:30", 10.5)] }), 0).pct, "-", "no previous close, no change");
  assert.equal(minuteReadout(model, null), null);
});

const bar = (date, open, close, extra = {}) => ({ date, open, close, high: Math.max(open, close) + 0.1, low: Math.min(open, close) - 0.1, volume: 100, ...extra });

test("K-line model: candles, averages over readable bars, signals on their bars, the backtest table", () => {
  const bars = [bar("d0", 10, 11), bar("d1", 11, 10.5), bar("d2", 10.5, 10.5), bar("d3", 10, 10.4), bar("d4", 0, 0),
    bar("d5", 10, 10.8), bar("d6", 10.8, 10.9), bar("d7", 10.9, 10.2), bar("d8", 10.2, 10.3), bar("d9", 10.3, 10.6)];
  const model = dailyModel({
    bars,
    signals: [{ index: 3, hit: true, level: "L2", score: 30, reasons: ["r"] }, { index: 9, hit: false }, { index: 10 }, { index: "2" }],
    summary: { total_signals: 2, hit_signals: 1, hit_rate: 50 },
    returns: [{ days: 1, samples: 1, mean_pct: 1.234 }, { days: 3, samples: 0, mean_pct: null }],
  });
  assert.deepEqual(model.up.slice(0, 4), [true, false, true, true], "an equal close compares with the close before");
  assert.equal(model.close[4], null, "a bar whose prices did not read is a gap");
  assert.equal(model.ma[0][3], null);
  assert.equal(model.ma[0][8], null, "the gap breaks the average");
  assert.ok(Math.abs(model.ma[0][9] - (10.8 + 10.9 + 10.2 + 10.3 + 10.6) / 5) < 1e-9);
  assert.deepEqual(model.signals.map((s) => [s.index, s.hit]), [[3, true], [9, false]], "bad indices are dropped");
  assert.equal(model.hitRate, "50.00%");
  assert.equal(model.hitCount, "1/2");
  assert.deepEqual(model.returns, [{ days: 1, mean: "+1.23%", trend: "rise", samples: 1 }, { days: 3, mean: "-", trend: "flat", samples: 0 }]);
  assert.deepEqual(model.window, [0, 9]);
  assert.equal(dailyModel({ bars: new Array(300).fill(bar("d", 1, 1)) }).window[0], 180, "it opens on the newest 120 bars");
  const long = dailyModel({ bars: new Array(100).fill(bar("d", 1, 1)), signals: [39, 40, 99].map((index) => ({ index, hit: true })) });
  assert.deepEqual(long.marked.map((x) => x.index), [40, 99], "the signals of the newest 60 bars are marked");
  assert.deepEqual(withMarkedSignals(long, true).marked.map((x) => x.index), [39, 40, 99]);
  assert.deepEqual(withMarkedSignals(withMarkedSignals(long, true), false).marked.map((x) => x.index), [40, 99]);
  assert.equal(long.signals.length, 3, "the read-out still knows every signal");

  const r = dailyReadout(model, 3);
  assert.deepEqual([r.date, r.close, r.pct, r.trend, r.signal], ["d3", "10.40", "-0.95%", "fall", "命中 · 评分 30 · r"]);
  assert.equal(dailyReadout(model, 2).signal, "", "no signal on the bar");
  assert.equal(dailyReadout(model, 4), null);
  assert.equal(dailyModel({}).hitRate, "-");
});

test("K-line alert days: the stored days of the stock's alerts on their bars, the highest level first", () => {
  const dates = ["2026-01-05", "2026-01-06", "", "2026-01-08"];
  const answer = { code: "600519", days: [
    { date: "2026-01-04", l1: 0, l2: 0, l3: 1 },  // no bar that day (a Sunday)
    { date: "2026-01-05", l1: 2, l2: 1, l3: 0 },
    { date: "2026-01-06", l1: 0, l2: 0, l3: 0 },  // a day without alerts
    { date: "", l1: 1, l2: 0, l3: 0 },            // never the bar whose date did not read
    { date: "2026-01-08", l1: 1, l2: "2", l3: 3 }, // a count that is no integer is not counted
    "2026-01-07", null,
  ] };
  assert.deepEqual(alertDayMarks(answer, dates), [
    { index: 0, level: "L2", text: "本股预警 L2×1 L1×2" },
    { index: 3, level: "L3", text: "本股预警 L3×3 L1×1" },
  ]);
  for (const bad of [null, {}, { days: "x" }, []]) assert.deepEqual(alertDayMarks(bad, dates), []);

  const model = dailyModel({ bars: [bar("2026-01-05", 10, 11), bar("2026-01-06", 11, 10.5)] }, answer);
  assert.equal(dailyReadout(model, 0).alert, "本股预警 L2×1 L1×2");
  assert.equal(dailyReadout(model, 1).alert, "");
  assert.deepEqual(dailyModel({ bars: [bar("2026-01-05", 10, 11)] }).alertDays, [], "no history answer, no marks");
});

test("quote line: the market's quote when there is one, else the 分时's own figures", () => {
  const minute = minuteModel({ date: "2026-01-05", prev_close: 10, minutes: [m("09:30", 10.2, { amount: 1.5e8 }), m("09:31", 9.8, { amount: 0 })] });
  assert.deepEqual(quoteLine(null, minute),
    { price: "9.80", limit: null, pct: "-2.00%", trend: "fall", amount: "1.50亿", volRatio: "-", time: "2026-01-05 09:31" });
  const quote = { price: 11, change_pct: 10, amount: 56789000, vol_ratio: 1.234, limit_state: "涨停", date: "2026-01-05", time: "09:31:05" };
  assert.deepEqual(quoteLine(quote, minute), {
    price: "11.00", limit: { text: "涨停", className: "limit-tag limit-up" }, pct: "+10.00%", trend: "rise",
    amount: "5678.9万", volRatio: "1.23", time: "2026-01-05 09:31:05",
  });
  assert.equal(quoteLine(quote, null).price, "11.00", "the quote before the 分时 has come");
  assert.equal(quoteLine({ ...quote, price: 0 }, minute).price, "9.80", "a quote without a price is no quote");
  // A quote left from the session before yields to the 分时 of a later day, and one from an
  // earlier minute (a failed batch quote) to a 分时 fetched since; the same minute keeps the quote.
  assert.equal(quoteLine({ ...quote, date: "2026-01-02" }, minute).time, "2026-01-05 09:31");
  assert.equal(quoteLine({ ...quote, time: "09:30:55" }, minute).time, "2026-01-05 09:31");
  assert.equal(quoteLine({ ...quote, time: "09:32:01" }, minute).time, "2026-01-05 09:32:01");
  assert.equal(quoteLine({ ...quote, time: "" }, minute).price, "11.00", "a quote without its time, of the same day");
  assert.equal(quoteLine(null, minuteModel({ minutes: [m("09:30", 10)] })).pct, "-", "no previous close, no change");
  assert.equal(quoteLine(null, null).price, "-");
});

test("sample answers: every slot, bar and mark the charts draw, so that drawing them once reaches all of it", () => {
  const { minute, daily, alerts } = sampleAnswers();
  const mm = minuteModel(minute);
  assert.equal(mm.lastSlot, SESSION_SLOTS - 1);
  assert.ok(mm.price.every((p) => p !== null) && mm.volume.every((v) => v > 0));
  assert.ok(mm.up.includes(true) && mm.up.includes(false), "minutes up and down");
  const dm = withMarkedSignals(dailyModel(daily, alerts), false);
  assert.equal(dm.close.length, 600);
  assert.ok(dm.close.every((c) => c !== null) && dm.up.includes(true) && dm.up.includes(false), "candles up and down");
  assert.deepEqual(dm.ma.map((line) => line.filter((v) => v !== null).length), [596, 591, 581]);
  assert.ok(dm.marked.some((s) => s.hit) && dm.marked.some((s) => !s.hit), "hit and missed signals among the marked");
  assert.ok(dm.alertDays.length > 0 && dm.returns.length === 3 && dm.hitCount !== "0/0");
});
