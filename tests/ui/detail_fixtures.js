// Answers of get_minute_chart and get_daily_chart shaped like the backend's, for the detail
// panel's page tests: a deterministic walk, so every run draws the same charts.
"use strict";

function walk(seed) {
  let state = seed;
  return () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
}

/** "09:30" … "11:30", "13:01" … "15:00": the traded minutes of a whole session, n of them. */
function sessionTimes(n) {
  const times = [];
  for (let s = 0; s < n; s += 1) {
    const m = s <= 120 ? 570 + s : 780 + (s - 120);
    times.push(`${String(Math.floor(m / 60)).padStart(2, "0")}:${String(m % 60).padStart(2, "0")}`);
  }
  return times;
}

/** A get_minute_chart answer of `n` minutes from 09:30 (prices around prevClose). */
function minuteAnswer({ code = "600519", n = 241, prevClose = 10, date = "2026-01-05", seed = 7 } = {}) {
  const next = walk(seed);
  let price = prevClose;
  let amount = 0;
  let shares = 0;
  const minutes = sessionTimes(n).map((time) => {
    price = Math.max(0.01, price * (1 + (next() - 0.48) * 0.004));
    const volume = Math.round(200 + next() * 800);
    amount += price * volume * 100;
    shares += volume * 100;
    return { time, price: Number(price.toFixed(2)), avg_price: Number((amount / shares).toFixed(3)), volume, amount: price * volume * 100 };
  });
  return { code, date, prev_close: prevClose, minutes };
}

/** A get_daily_chart answer of `n` bars with a signal (hit or miss as listed) on each given bar. */
function dailyAnswer({ n = 200, signals = [{ index: 150, hit: true, level: "L2" }, { index: 170, hit: false, level: "L1" }] } = {}) {
  const next = walk(11);
  let close = 10;
  const bars = [];
  for (let i = 0; i < n; i += 1) {
    const open = close;
    close = Math.max(1, close * (0.97 + next() * 0.062));
    const high = Math.max(open, close) * (1 + next() * 0.02);
    const low = Math.min(open, close) * (1 - next() * 0.02);
    const date = new Date(Date.UTC(2025, 0, 1) + i * 86400000).toISOString().slice(0, 10);
    bars.push({ date, open: Number(open.toFixed(2)), close: Number(close.toFixed(2)), high: Number(high.toFixed(2)),
      low: Number(low.toFixed(2)), volume: Math.round(50000 + next() * 90000) });
  }
  const hits = signals.filter((s) => s.hit).length;
  return {
    bars,
    signals: signals.map((s) => ({ index: s.index, date: bars[s.index].date, score: 31.5, vol_ratio: 1.6, level: s.level,
      level_label: "", hit: s.hit, reasons: ["量能连续抬升"] })),
    summary: { total_signals: signals.length, hit_signals: hits, hit_rate: signals.length ? Math.round((hits * 10000) / signals.length) / 100 : 0 },
    returns: [{ days: 1, samples: 2, mean_pct: 0.85 }, { days: 3, samples: 2, mean_pct: -1.2 }, { days: 5, samples: 1, mean_pct: null }],
  };
}

module.exports = { sessionTimes, minuteAnswer, dailyAnswer };
