// The price-limit events of a watched stock, from the scan cycle's quotes: 封板 (the price reaches
// the up limit and is still there at the next scan), 炸板 (it leaves the limit after 封板), 回封
// (it is back at the limit after 炸板), and at the down limit 跌停 and 跌停打开. One state per stock
// and China trading day, saved with the watch entry. Pure.
// (Imported by the alert settings, so it imports nothing of theirs.)
const LEVELS = ["L1", "L2", "L3"];

/** The kinds in their order, each with its label, its default level and whether it is up or down. */
export const LIMIT_KINDS = Object.freeze({
  sealUp: Object.freeze({ label: "封板", level: "L1", direction: "UP" }),
  breakUp: Object.freeze({ label: "炸板", level: "L2", direction: "DOWN" }),
  resealUp: Object.freeze({ label: "回封", level: "L2", direction: "UP" }),
  sealDown: Object.freeze({ label: "跌停", level: "L1", direction: "DOWN" }),
  openDown: Object.freeze({ label: "跌停打开", level: "L2", direction: "UP" }),
});

export const LIMIT_KIND_NAMES = Object.freeze(Object.keys(LIMIT_KINDS));

/** The settings of the limit events: { KIND: { on, level } }, every kind on at its default level. */
export function normalizeLimitSettings(raw) {
  const r = raw && typeof raw === "object" && !Array.isArray(raw) ? raw : {};
  const out = {};
  for (const kind of LIMIT_KIND_NAMES) {
    const k = r[kind] && typeof r[kind] === "object" ? r[kind] : {};
    out[kind] = {
      on: typeof k.on === "boolean" ? k.on : true,
      level: LEVELS.includes(k.level) ? k.level : LIMIT_KINDS[kind].level,
    };
  }
  return out;
}

export function sameLimitSettings(a, b) {
  return LIMIT_KIND_NAMES.every((k) => a[k].on === b[k].on && a[k].level === b[k].level);
}

const isFiniteNumber = (v) => typeof v === "number" && Number.isFinite(v);

// The up side goes none → touch (at the limit once) → sealed → broke → sealed …; the down side
// none → touch → sealed → opened → sealed ….
const UP_PHASES = ["none", "touch", "sealed", "broke"];
const DOWN_PHASES = ["none", "touch", "sealed", "opened"];

/** A saved limit state read leniently: { day, up, down }, or null. */
export function normalizeLimitState(raw) {
  if (!raw || typeof raw !== "object" || Array.isArray(raw)) return null;
  if (typeof raw.day !== "string" || !/^\d{4}-\d{2}-\d{2}$/.test(raw.day)) return null;
  return {
    day: raw.day,
    up: UP_PHASES.includes(raw.up) ? raw.up : "none",
    down: DOWN_PHASES.includes(raw.down) ? raw.down : "none",
  };
}

// At a limit: the backend's own judgement (limit_state), or the price at or beyond the limit price.
function atUp(q) {
  return q.limit_state === "涨停" || (isFiniteNumber(q.price) && isFiniteNumber(q.limit_up) && q.limit_up > 0 && q.price >= q.limit_up);
}

function atDown(q) {
  return q.limit_state === "跌停" ||
    (isFiniteNumber(q.price) && q.price > 0 && isFiniteNumber(q.limit_down) && q.limit_down > 0 && q.price <= q.limit_down);
}

function stepSide(phase, at, names) {
  const [sealed, left, resealed] = names;
  if (phase === "none") return { phase: at ? "touch" : "none", event: "" };
  if (phase === "touch") return at ? { phase: "sealed", event: sealed } : { phase: "none", event: "" };
  if (phase === "sealed") return at ? { phase, event: "" } : { phase: names[3], event: left };
  return at ? { phase: "sealed", event: resealed } : { phase, event: "" };
}

/**
 * One scan's quote of a stock against its limit state: { state, events } where events lists the
 * kinds that happened now (each once; at most one per side). A quote without a date or a price
 * leaves the state as it was; a quote of another day starts afresh.
 */
export function limitStep(state, quote) {
  const prev = normalizeLimitState(state);
  const q = quote && typeof quote === "object" ? quote : null;
  if (!q || typeof q.date !== "string" || q.date === "" || !isFiniteNumber(q.price) || q.price <= 0) {
    return { state: prev, events: [] };
  }
  const base = prev && prev.day === q.date ? prev : { day: q.date, up: "none", down: "none" };
  const up = stepSide(base.up, atUp(q), ["sealUp", "breakUp", "resealUp", "broke"]);
  const down = stepSide(base.down, atDown(q), ["sealDown", "openDown", "sealDown", "opened"]);
  return { state: { day: q.date, up: up.phase, down: down.phase }, events: [up.event, down.event].filter((e) => e !== "") };
}

/** Whether the stock is sealed at a limit (after 封板 / 回封 / 跌停 and still there). */
export function isSealed(state) {
  const s = normalizeLimitState(state);
  return s !== null && (s.up === "sealed" || s.down === "sealed");
}

/**
 * The alert of one limit event, shaped as a detector's result so that it goes through the same
 * sinks: the minute of the quote, the kind's label and level, and one reason naming the price.
 */
export function limitAlert(kind, quote, settings) {
  const k = LIMIT_KINDS[kind];
  const s = normalizeLimitSettings(settings)[kind];
  const time = typeof quote.time === "string" ? quote.time.slice(0, 5) : "";
  const price = isFiniteNumber(quote.price) ? quote.price.toFixed(2) : "-";
  const reason = {
    sealUp: `${time} 封涨停 ${price}`,
    breakUp: `${time} 涨停打开 ${price}`,
    resealUp: `${time} 重新封涨停 ${price}`,
    sealDown: `${time} 封跌停 ${price}`,
    openDown: `${time} 跌停打开 ${price}`,
  }[kind].trim();
  return {
    triggered: true,
    date: time,
    score: null,
    vol_ratio: null,
    level: s.level,
    level_label: k.label,
    direction: k.direction,
    reasons: [reason],
    limit_event: kind,
  };
}

/** The key of a limit event in the history: its day, kind and minute. */
export function limitAlertKey(kind, quote) {
  return [storedDate(quote), kind, typeof quote.time === "string" ? quote.time.slice(0, 5) : ""].join("-");
}

function storedDate(quote) {
  return typeof quote.date === "string" ? quote.date : "";
}

export { limitPercent, nearLimitTag } from "../market/rules.js";
