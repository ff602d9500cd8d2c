// Pure rules of the stock detail panel: the intraday session axis (09:30–11:30 | 13:00–15:00 as
// 241 slots, the lunch break collapsed), the 分时 and daily K-line models built from the backend's
// answers, the alert marks taken from the history (the day's on the 分时, the stored days' on the
// K-line), the read-outs and the quote line. No DOM.
import { isObject, pad2, storedText } from "../format.js";
import { chinaClock, formatAmount, formatChangePct, formatPrice, limitTag, trend } from "../market/rules.js";

export const SESSION_SLOTS = 241;
/** The session axis's labelled slots; slot 120 is both 11:30 and 13:00. */
export const AXIS_SLOTS = Object.freeze([0, 30, 60, 90, 120, 150, 180, 210, 240]);
/** How many daily bars the K-line shows when it opens; dragging zooms, a double click shows all. */
export const DAILY_WINDOW = 120;
/** The K-line marks the signals of this many newest bars, unless all are asked for. */
export const RECENT_SIGNAL_BARS = 60;
export const MA_WINDOWS = Object.freeze([5, 10, 20]);

const AUCTION = 9 * 60 + 15;
const MORNING_OPEN = 9 * 60 + 30;
const MORNING_CLOSE = 11 * 60 + 30;
const AFTERNOON_OPEN = 13 * 60;
const AFTERNOON_CLOSE = 15 * 60;
const MORNING_SLOTS = MORNING_CLOSE - MORNING_OPEN;  // 120: the last morning slot, shared with 13:00
const LEVEL_RANK = Object.freeze({ L1: 1, L2: 2, L3: 3 });

const isFiniteNumber = (v) => typeof v === "number" && Number.isFinite(v);
const positive = (v) => isFiniteNumber(v) && v > 0;

/** Minutes since midnight of "HH:MM", or null for any other text. */
export function minuteOfDay(time) {
  const m = typeof time === "string" ? /^(\d{2}):(\d{2})$/.exec(time) : null;
  if (!m) return null;
  const hours = Number(m[1]);
  const minutes = Number(m[2]);
  return hours < 24 && minutes < 60 ? hours * 60 + minutes : null;
}

/**
 * The slot of a minute on the session axis: 09:30 is 0, 11:30 and 13:00 are 120, 15:00 is 240.
 * The opening auction (from 09:15) joins the first slot; the lunch break, the night and anything
 * after 15:00 have no slot (null).
 */
export function sessionSlot(time) {
  const m = minuteOfDay(time);
  if (m === null || m < AUCTION) return null;
  if (m <= MORNING_OPEN) return 0;
  if (m <= MORNING_CLOSE) return m - MORNING_OPEN;
  if (m < AFTERNOON_OPEN || m > AFTERNOON_CLOSE) return null;
  return MORNING_SLOTS + (m - AFTERNOON_OPEN);
}

function clock(minutes) {
  return `${pad2(Math.floor(minutes / 60))}:${pad2(minutes % 60)}`;
}

/** The time a slot stands for ("09:30" … "11:30", "13:01" … "15:00"). */
export function slotTime(slot) {
  return slot <= MORNING_SLOTS ? clock(MORNING_OPEN + slot) : clock(AFTERNOON_OPEN + slot - MORNING_SLOTS);
}

/** The axis label of a slot; the collapsed lunch break reads "11:30/13:00". */
export function axisLabel(slot) {
  return slot === MORNING_SLOTS ? "11:30/13:00" : slotTime(slot);
}

// ---- formatting (prices, day changes and amounts read as in the tables, from the market rules)

/** A volume in 手: "8532手", "1.23万手", "2.50亿手"; "-" when unknown. */
export function formatLots(value) {
  if (!isFiniteNumber(value)) return "-";
  const abs = Math.abs(value);
  if (abs >= 1e8) return `${(value / 1e8).toFixed(2)}亿手`;
  if (abs >= 1e4) return `${(value / 1e4).toFixed(2)}万手`;
  return `${Math.round(value)}手`;
}

function pctChange(price, base) {
  return positive(price) && positive(base) ? ((price - base) / base) * 100 : null;
}

// ---- the intraday chart

/**
 * The 分时 model of a get_minute_chart answer: per slot the price, 均价 and volume (手), whether
 * the minute rose (against the minute before, the first against the previous close), and the
 * price band to draw, symmetric about the base (the previous close, else the first price).
 * Untraded minutes between two trades keep the last price with no volume; slots after the last
 * trade stay empty (null). Minutes without a slot or a positive price are left out.
 */
export function minuteModel(answer) {
  const a = isObject(answer) ? answer : {};
  const price = new Array(SESSION_SLOTS).fill(null);
  const avg = new Array(SESSION_SLOTS).fill(null);
  const volume = new Array(SESSION_SLOTS).fill(null);
  let first = -1;
  let last = -1;
  let amount = 0;
  let firstPrice = null;
  for (const m of Array.isArray(a.minutes) ? a.minutes : []) {
    if (!isObject(m) || !positive(m.price)) continue;
    const slot = sessionSlot(m.time);
    if (slot === null) continue;
    if (firstPrice === null) firstPrice = m.price;
    price[slot] = m.price;
    if (positive(m.avg_price)) avg[slot] = m.avg_price;
    volume[slot] = (volume[slot] || 0) + (isFiniteNumber(m.volume) && m.volume > 0 ? m.volume : 0);
    if (isFiniteNumber(m.amount) && m.amount > 0) amount += m.amount;
    first = first < 0 ? slot : Math.min(first, slot);
    last = Math.max(last, slot);
  }
  for (let s = first + 1; first >= 0 && s <= last; s += 1) {
    if (price[s] === null) price[s] = price[s - 1];
    if (avg[s] === null) avg[s] = avg[s - 1];
    if (volume[s] === null) volume[s] = 0;
  }
  const prevClose = positive(a.prev_close) ? a.prev_close : null;
  const base = prevClose || firstPrice;
  const up = price.map((p, s) => {
    const before = s > first ? price[s - 1] : base;
    return p !== null && before !== null && p >= before;
  });
  let spread = 0;
  for (let s = 0; s < SESSION_SLOTS && base !== null; s += 1) {
    for (const v of [price[s], avg[s]]) if (v !== null) spread = Math.max(spread, Math.abs(v - base));
  }
  // A quiet day still gets a band of ±1 %, so a flat line does not fill the chart's height.
  const half = base === null ? 0 : Math.max(spread * 1.08, base * 0.01);
  return {
    date: typeof a.date === "string" ? a.date : "",
    prevClose,
    base,
    price,
    avg,
    volume,
    up,
    lastSlot: last,
    lastTime: last >= 0 ? slotTime(last) : "",
    amount,
    band: base === null ? null : { lo: base - half, hi: base + half },
    maxVolume: volume.reduce((mx, v) => (v !== null && v > mx ? v : mx), 0),
  };
}

/** "2026-12-22" from a history row's detection time ("2026-12-22 10:31:05", "2026/12/22 …", "12/22/2026, …"), or "". */
export function detectDate(text) {
  const t = storedText(text);
  let m = /^(\d{4})[-/.年](\d{1,2})[-/.月](\d{1,2})/.exec(t);
  if (m) return `${m[1]}-${pad2(Number(m[2]))}-${pad2(Number(m[3]))}`;
  m = /^(\d{1,2})\/(\d{1,2})\/(\d{4})/.exec(t);
  return m ? `${m[3]}-${pad2(Number(m[1]))}-${pad2(Number(m[2]))}` : "";
}

/**
 * The China trading date of a history row: its own `tradeDate` when it has one, else its local
 * detection time ("2026-12-22 08:53:51") read on this machine's clock and turned to China's; only
 * the date when the time does not read.
 */
export function rowChinaDate(row) {
  const own = storedText(row.tradeDate);
  if (/^\d{4}-\d{2}-\d{2}$/.test(own)) return own;
  const t = storedText(row.detectTime);
  const m = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2}))?/.exec(t);
  if (m) {
    const local = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), Number(m[4]), Number(m[5]), Number(m[6] || 0));
    if (!Number.isNaN(local.getTime())) return chinaClock(local.getTime()).date;
  }
  return detectDate(t);
}

/**
 * The alert marks of one stock on the 分时 of `day` (the answer's trading date, "YYYY-MM-DD"):
 * the history rows of that code of that China trading day (whatever this machine's time zone), at the minute of their alert time. One mark
 * per minute, the highest level of its alerts, oldest first.
 */
export function alertMarks(history, code, day) {
  const bySlot = new Map();
  for (const row of Array.isArray(history) ? history : []) {
    if (!isObject(row) || storedText(row.code) !== code || rowChinaDate(row) !== day) continue;
    const slot = sessionSlot(storedText(row.alertTime));
    if (slot === null) continue;
    const level = typeof row.level === "string" ? row.level : "";
    const known = bySlot.get(slot);
    if (!known || (LEVEL_RANK[level] || 0) > (LEVEL_RANK[known.level] || 0)) {
      bySlot.set(slot, { slot, level, time: slotTime(slot), label: storedText(row.levelLabel) || level || "-" });
    }
  }
  return Array.from(bySlot.values()).sort((x, y) => x.slot - y.slot);
}

/**
 * The K-line's marks of the stock's own alerts from a history_stock_days answer: per bar whose
 * date has any, its index, the highest level and the read-out text ("本股预警 L3×1 L2×2"), in bar
 * order.
 */
export function alertDayMarks(answer, dates) {
  const index = new Map();
  (Array.isArray(dates) ? dates : []).forEach((d, i) => { if (d) index.set(d, i); });
  const marks = [];
  for (const day of isObject(answer) && Array.isArray(answer.days) ? answer.days : []) {
    if (!isObject(day) || typeof day.date !== "string" || !index.has(day.date)) continue;
    const counts = ["L3", "L2", "L1"].map((level) => [level, day[level.toLowerCase()]])
      .filter(([, n]) => Number.isInteger(n) && n > 0);
    if (counts.length === 0) continue;
    marks.push({ index: index.get(day.date), level: counts[0][0], text: `本股预警 ${counts.map(([l, n]) => `${l}×${n}`).join(" ")}` });
  }
  return marks.sort((x, y) => x.index - y.index);
}

/**
 * The cross-hair read-out at a slot: time, price, 涨跌幅 (against the previous close; unknown
 * without one), 均价, volume; null where nothing traded.
 */
export function minuteReadout(model, slot) {
  if (!Number.isInteger(slot) || slot < 0 || slot > model.lastSlot || model.price[slot] === null) return null;
  const pct = pctChange(model.price[slot], model.prevClose);
  return {
    time: axisLabel(slot),
    price: formatPrice(model.price[slot]),
    pct: formatChangePct(pct),
    avg: formatPrice(model.avg[slot]),
    volume: formatLots(model.volume[slot]),
    trend: trend(pct),
  };
}

// ---- the daily K-line

function movingAverage(values, window) {
  const out = new Array(values.length).fill(null);
  let sum = 0;
  let run = 0;  // how many values in a row up to i are known
  for (let i = 0; i < values.length; i += 1) {
    if (values[i] === null) {
      sum = 0;
      run = 0;
      continue;
    }
    sum += values[i];
    run += 1;
    if (run > window) sum -= values[i - window];
    if (run >= window) out[i] = sum / window;
  }
  return out;
}

function barOf(b) {
  if (!isObject(b)) return null;
  const { open, high, low, close } = b;
  return [open, high, low, close].every(positive) ? b : null;
}

/**
 * The K-line model of a get_daily_chart answer: per bar its OHLC and volume (null for a bar whose
 * prices did not read), whether it rose (close above open; at an equal close, against the close
 * before), MA5/10/20 of the closes, the backtest's signals on their bars, the hit rate and the
 * 1/3/5-day mean returns as the table shows them, and the stock's own alert days from a
 * history_stock_days answer (`alerts`, optional).
 */
export function dailyModel(answer, alerts) {
  const a = isObject(answer) ? answer : {};
  const raw = Array.isArray(a.bars) ? a.bars : [];
  const bars = raw.map(barOf);
  const pick = (key) => bars.map((b) => (b ? b[key] : null));
  const close = pick("close");
  const open = pick("open");
  const volume = raw.map((b) => (isObject(b) && isFiniteNumber(b.volume) && b.volume >= 0 ? b.volume : null));
  const up = close.map((c, i) => {
    if (c === null) return false;
    if (c !== open[i]) return c > open[i];
    const before = i > 0 ? close[i - 1] : null;
    return before === null || c >= before;
  });
  const signals = [];
  for (const s of Array.isArray(a.signals) ? a.signals : []) {
    if (!isObject(s) || !Number.isInteger(s.index) || s.index < 0 || s.index >= raw.length) continue;
    signals.push({
      index: s.index,
      hit: s.hit === true,
      level: typeof s.level === "string" ? s.level : "",
      date: storedText(s.date),
      score: isFiniteNumber(s.score) ? s.score : null,
      reasons: Array.isArray(s.reasons) ? s.reasons.map((r) => String(r)) : [],
    });
  }
  const summary = isObject(a.summary) ? a.summary : {};
  const total = Number.isInteger(summary.total_signals) ? summary.total_signals : 0;
  const hits = Number.isInteger(summary.hit_signals) ? summary.hit_signals : 0;
  const returns = (Array.isArray(a.returns) ? a.returns : []).filter(isObject).map((r) => ({
    days: Number.isInteger(r.days) ? r.days : 0,
    mean: formatChangePct(r.mean_pct),
    trend: trend(r.mean_pct),
    samples: Number.isInteger(r.samples) ? r.samples : 0,
  }));
  const dates = raw.map((b) => (isObject(b) ? storedText(b.date) : ""));
  return {
    dates,
    open,
    high: pick("high"),
    low: pick("low"),
    close,
    volume,
    up,
    ma: MA_WINDOWS.map((w) => movingAverage(close, w)),
    signals,
    marked: signals.filter((s) => s.index >= raw.length - RECENT_SIGNAL_BARS),
    alertDays: alertDayMarks(alerts, dates),
    hitRate: total > 0 && isFiniteNumber(summary.hit_rate) ? `${summary.hit_rate.toFixed(2)}%` : "-",
    hitCount: `${hits}/${total}`,
    returns,
    window: raw.length > 0 ? [Math.max(0, raw.length - DAILY_WINDOW), raw.length - 1] : null,
  };
}

/** The model with the signals its K-line marks: those of the newest 60 bars, or with `all` every one. */
export function withMarkedSignals(model, all) {
  const from = all ? 0 : model.close.length - RECENT_SIGNAL_BARS;
  return { ...model, marked: model.signals.filter((s) => s.index >= from) };
}

/**
 * The cross-hair read-out of bar i: date, OHLC, the change against the close before, volume, its
 * backtest signal and the stock's own alerts of that day.
 */
export function dailyReadout(model, i) {
  if (!Number.isInteger(i) || i < 0 || i >= model.close.length || model.close[i] === null) return null;
  const pct = pctChange(model.close[i], i > 0 ? model.close[i - 1] : null);
  const signal = model.signals.find((s) => s.index === i) || null;
  const alert = model.alertDays.find((a) => a.index === i) || null;
  return {
    date: model.dates[i],
    open: formatPrice(model.open[i]),
    high: formatPrice(model.high[i]),
    low: formatPrice(model.low[i]),
    close: formatPrice(model.close[i]),
    pct: formatChangePct(pct),
    trend: trend(pct),
    volume: formatLots(model.volume[i]),
    signal: signal ? [signal.hit ? "命中" : "未命中", `评分 ${signal.score === null ? "-" : signal.score}`,
      ...signal.reasons.slice(0, 3)].join(" · ") : "",
    alert: alert ? alert.text : "",
  };
}

// ---- the quote line

/**
 * 现价 (with its 涨停 / 跌停 tag), 涨跌幅, 成交额 and 量比 with the time they are of: the newer of
 * the scan's quote and the 分时's last minute (a quote of the same minute is taken, it knows more;
 * a quote without a time yields to a 分时 of a later day). From the 分时 the figures are its own
 * (量比 then unknown).
 */
export function quoteLine(quote, minute) {
  const quoteDate = isObject(quote) ? storedText(quote.date) : "";
  const quoteMinute = isObject(quote) ? storedText(quote.time).slice(0, 5) : "";
  const minuteAt = minute && minute.lastSlot >= 0 ? `${minute.date} ${minute.lastTime}` : "";
  const stale = quoteDate !== "" && minuteAt !== "" &&
    (quoteMinute ? minuteAt > `${quoteDate} ${quoteMinute}` : minute.date > quoteDate);
  if (isObject(quote) && positive(quote.price) && !stale) {
    return {
      price: formatPrice(quote.price),
      limit: limitTag(quote),
      pct: formatChangePct(quote.change_pct),
      trend: trend(quote.change_pct),
      amount: formatAmount(quote.amount),
      volRatio: isFiniteNumber(quote.vol_ratio) ? quote.vol_ratio.toFixed(2) : "-",
      time: [quoteDate, storedText(quote.time)].filter((t) => t !== "").join(" "),
    };
  }
  const last = minute && minute.lastSlot >= 0 ? minute.price[minute.lastSlot] : null;
  const pct = minute ? pctChange(last, minute.prevClose) : null;
  return {
    price: formatPrice(last),
    limit: null,
    pct: formatChangePct(pct),
    trend: trend(pct),
    amount: minute && minute.lastSlot >= 0 ? formatAmount(minute.amount) : "-",
    volRatio: "-",
    time: minute ? [minute.date, minute.lastTime].filter((t) => t !== "").join(" ") : "",
  };
}

/**
 * Answers of the largest shapes the panel draws, prices rising and falling in turn: a whole
 * session's 分时 (every slot traded), 600 daily bars with signals, and alert days. The panel
 * draws them once, unseen, shortly after start (detail.js, warmUpCharts).
 */
export function sampleAnswers() {
  const minutes = [];
  for (let slot = 0; slot < SESSION_SLOTS; slot += 1) {
    const price = 10 + ((slot % 9) - 4) * 0.01;
    minutes.push({ time: slotTime(slot), price, avg_price: 10, volume: 100 + slot, amount: price * (100 + slot) * 100 });
  }
  const bars = [];
  const signals = [];
  const day0 = Date.UTC(2024, 0, 1);
  for (let i = 0; i < 600; i += 1) {
    const open = 10 + (i % 11) * 0.1;
    const close = open + (i % 2 ? 0.2 : -0.2);
    const date = new Date(day0 + i * 86400000).toISOString().slice(0, 10);
    bars.push({ date, open, close, high: Math.max(open, close) + 0.1, low: Math.min(open, close) - 0.1, volume: 1000 + i });
    if (i % 15 === 0) signals.push({ index: i, hit: i % 30 === 0, level: "L2", date, score: 70, reasons: ["放量"] });
  }
  return {
    minute: { date: "2024-01-02", prev_close: 10, minutes },
    daily: {
      bars,
      signals,
      summary: { total_signals: signals.length, hit_signals: Math.ceil(signals.length / 2), hit_rate: 50 },
      returns: [1, 3, 5].map((days) => ({ days, mean_pct: 0.5, samples: signals.length })),
    },
    alerts: { days: bars.filter((_, i) => i % 20 === 5).map((b) => ({ date: b.date, l2: 1 })) },
  };
}
