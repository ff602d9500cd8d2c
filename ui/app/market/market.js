// The market context: the quotes of the watched stocks (one get_quotes call per scan cycle), the
// market's state from market_status, and the line above the alert table that shows both.
import { api } from "../desktop-api.js";
import { cell, claimElements, h } from "../dom.js";
import { errorText } from "../format.js";
import { state } from "../state.js";
import { marketLine, newestQuoteMoment, quotesByCode, validStatus } from "./rules.js";

// While the monitor is off, the state line is brought up to date once a minute.
const IDLE_REFRESH_MS = 60000;

let el = null;
let quoteMoment = null;  // {date, time} of the newest quote, China time

/** The cells of a quote view: 现价 (with its 涨停 / 跌停 tag), 涨跌幅 and 成交额, coloured by the day's change. */
export function quoteCells(view) {
  const price = h("td", { className: `cell-num ${view.trendClass}`, text: view.price });
  if (view.limit) price.appendChild(h("span", { className: view.limit.className, text: view.limit.text }));
  return [price, cell(view.changePct, `cell-num ${view.trendClass}`), cell(view.amount, "cell-num")];
}

export function renderMarketLine() {
  el.marketState.textContent = marketLine(state.marketStatus, quoteMoment);
  const s = validStatus(state.marketStatus);
  el.marketState.dataset.trading = s && s.state === "交易中" ? "yes" : "no";
}

/**
 * Fetches the quotes of the codes and keeps them by code (a stock without a quote keeps none).
 * Resolves with "" or the failure's text; on failure the last quotes stay, with their own time.
 */
export async function refreshQuotes(codes) {
  if (codes.length === 0) return "";
  let list;
  try {
    list = await api().getQuotes(codes);
  } catch (err) {
    return errorText(err) || "报价获取失败";
  }
  const fresh = quotesByCode(list);
  for (const code of codes) state.quotes.delete(code);
  for (const [code, q] of fresh) state.quotes.set(code, q);
  quoteMoment = newestQuoteMoment(fresh.values()) || quoteMoment;
  renderMarketLine();
  return "";
}

/** The newest quote's {date, time} (China time), or null before any. */
export function latestQuoteMoment() {
  return quoteMoment;
}

/** Asks the backend for the market's state at `nowMs` (China time, the exchange's calendar). */
export async function refreshMarketStatus(nowMs) {
  try {
    const answer = await api().marketStatus(new Date(nowMs).toISOString(), quoteMoment ? quoteMoment.date : null);
    state.marketStatus = validStatus(answer);
  } catch (_) {
    state.marketStatus = null;
  }
  renderMarketLine();
}

export function startMarketClock() {
  refreshMarketStatus(Date.now());
  setInterval(() => {
    if (!state.monitoringEnabled && !state.scanInFlight) refreshMarketStatus(Date.now());
  }, IDLE_REFRESH_MS);
}

export function bindMarket() {
  el = claimElements(["marketState"]);
}
