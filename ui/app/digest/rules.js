// Pure rules of the session reviews (午间 / 收盘复盘): when one is due, what the page remembers of
// them, and how a review reads on the card and in the history. No DOM, no clock.

/** The two sessions: when each is over, until when it is still worth making, its name. */
export const SESSIONS = Object.freeze({
  midday: Object.freeze({ end: "11:30:00", until: "13:00:00", cut: "11:30", label: "午间复盘" }),
  close: Object.freeze({ end: "15:00:00", until: "24:00:00", cut: "", label: "收盘复盘" }),
});

const MEMORY_SIZE = 20;

/**
 * The time of day the session has reached, on the market status's China date: the newest quote's
 * time when it is of that date, and the China clock while the market is not trading (the clock
 * during trading hours waits for the quotes, so a simulated session is followed by its data).
 * "" when neither is known.
 */
export function sessionClock(status, quote) {
  if (!status || typeof status.date !== "string" || typeof status.time !== "string") return "";
  let clock = status.trading_time === false ? status.time : "";
  if (quote && quote.date === status.date && typeof quote.time === "string" && quote.time > clock) clock = quote.time;
  return clock;
}

/** "2026-01-05/midday". */
export function digestKey(date, session) {
  return `${date}/${session}`;
}

/**
 * The review due now, { date, session }, or null: on a trading day, once its session is over and
 * before it goes stale (the midday one until the afternoon opens at 13:00, the close until the
 * day ends; never the next morning), unless it is among `done` (keys the page has made).
 */
export function dueDigest(status, quote, done) {
  if (!status || status.trading_day !== true) return null;
  const clock = sessionClock(status, quote);
  if (!clock) return null;
  const made = new Set(Array.isArray(done) ? done : []);
  for (const [session, s] of Object.entries(SESSIONS)) {
    if (clock >= s.end && clock < s.until && !made.has(digestKey(status.date, session))) return { date: status.date, session };
  }
  return null;
}

/** The page's memory of the reviews read leniently: { done: [keys], dismissed: [ids] }, newest last. */
export function normalizeDigestMemory(raw) {
  const r = raw && typeof raw === "object" && !Array.isArray(raw) ? raw : {};
  const list = (v, ok) => (Array.isArray(v) ? v.filter(ok).slice(-MEMORY_SIZE) : []);
  return {
    done: list(r.done, (k) => typeof k === "string" && /^\d{4}-\d{2}-\d{2}\/(midday|close)$/.test(k)),
    dismissed: list(r.dismissed, (id) => Number.isInteger(id) && id > 0),
  };
}

/** The memory with one more entry in `list` ("done" or "dismissed"), the oldest dropped past the limit. */
export function remember(memory, list, value) {
  const m = normalizeDigestMemory(memory);
  if (!m[list].includes(value)) m[list] = [...m[list], value].slice(-MEMORY_SIZE);
  return m;
}

const TREND_CLASS = Object.freeze({ rise: "quote-rise", fall: "quote-fall", flat: "quote-flat" });

/**
 * A kept review as it reads: { id, title, when, lines: [{ text, header, className }] }; lines
 * that are not objects are dropped, texts stay texts. `when` names the session and its day.
 */
export function digestView(digest) {
  const d = digest && typeof digest === "object" ? digest : {};
  const session = SESSIONS[d.session];
  const lines = (Array.isArray(d.lines) ? d.lines : []).filter((l) => l && typeof l === "object" && typeof l.text === "string");
  return {
    id: Number.isInteger(d.id) ? d.id : 0,
    title: typeof d.title === "string" ? d.title : "",
    when: `${typeof d.date === "string" ? d.date : ""} ${session ? session.label : ""}`.trim(),
    lines: lines.map((l) => ({
      text: l.text,
      header: l.section === "" && l.text.startsWith("【"),
      className: TREND_CLASS[l.trend] || "",
    })),
  };
}

/** The card's line under the title: how many channels the review went to, or why none. */
export function deliveryText(answer) {
  const n = answer && Number.isInteger(answer.channels) ? answer.channels : 0;
  if (n > 0) return `已推送到 ${n} 个通道，共 ${answer.parts} 条`;
  if (answer && answer.created === false) return "本场复盘此前已生成，不重复推送";
  return "未推送：没有开启复盘推送的通道，或正处静默时段";
}
