// How a stock's quote reads in the tables: prices, the day's change coloured red up / green down,
// the traded amount in 亿 / 万, the 涨停 / 跌停 tag. Pure functions, no DOM.

const isFiniteNumber = (v) => typeof v === "number" && Number.isFinite(v);

/** Two decimals, or "-" when the figure is unknown. */
export function formatPrice(value) {
  return isFiniteNumber(value) ? value.toFixed(2) : "-";
}

/** "+2.43%", "-1.20%", "0.00%"; "-" when unknown. */
export function formatChangePct(value) {
  if (!isFiniteNumber(value)) return "-";
  const text = Math.abs(value).toFixed(2);
  if (text === "0.00") return "0.00%";
  return `${value > 0 ? "+" : "-"}${text}%`;
}

/** Yuan as "12.35亿", "5678.9万" or "8000"; "-" when unknown. */
export function formatAmount(yuan) {
  if (!isFiniteNumber(yuan)) return "-";
  const abs = Math.abs(yuan);
  if (abs >= 1e8) return `${(yuan / 1e8).toFixed(2)}亿`;
  if (abs >= 1e4) return `${(yuan / 1e4).toFixed(1)}万`;
  return String(Math.round(yuan));
}

/** "rise", "fall" or "flat" by the day's change (an unknown change is flat). */
export function trend(changePct) {
  if (!isFiniteNumber(changePct) || formatChangePct(changePct) === "0.00%") return "flat";
  return changePct > 0 ? "rise" : "fall";
}

/** The limit tag of a quote: { text: "涨停", className: "limit-up" }, the same for 跌停, or null. */
export function limitTag(quote) {
  if (!quote) return null;
  if (quote.limit_state === "涨停") return { text: "涨停", className: "limit-tag limit-up" };
  if (quote.limit_state === "跌停") return { text: "跌停", className: "limit-tag limit-down" };
  return null;
}

/** The cells a row shows for a quote (or for none: every figure "-"). */
export function quoteView(quote) {
  const q = quote && typeof quote === "object" ? quote : {};
  const direction = trend(q.change_pct);
  return {
    price: formatPrice(q.price),
    changePct: formatChangePct(q.change_pct),
    amount: formatAmount(q.amount),
    trendClass: `quote-${direction}`,
    limit: limitTag(quote),
    time: typeof q.time === "string" && q.time !== "" ? q.time : "-",
  };
}

/** The quotes of a get_quotes answer by code; anything that is not a list gives an empty map. */
export function quotesByCode(answer) {
  const map = new Map();
  if (!Array.isArray(answer)) return map;
  for (const q of answer) if (q && typeof q.code === "string") map.set(q.code, q);
  return map;
}

/** The newest quote moment among the quotes: { date, time } (texts), or null when none has one. */
export function newestQuoteMoment(quotes) {
  let best = null;
  for (const q of quotes) {
    if (!q || typeof q.date !== "string" || typeof q.time !== "string" || q.date === "" || q.time === "") continue;
    const key = `${q.date} ${q.time}`;
    if (!best || key > `${best.date} ${best.time}`) best = { date: q.date, time: q.time };
  }
  return best;
}

/** A notification title with the day's change: "爆量: 贵州茅台(600519) +2.43%" (no suffix unknown). */
export function titleWithChange(title, quote) {
  const pct = quote ? formatChangePct(quote.change_pct) : "-";
  return pct === "-" ? title : `${title} ${pct}`;
}
