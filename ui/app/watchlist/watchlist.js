// The watchlist: its entries (in `state.watchlist`), the paged table with removal, and the count.
import { MONITOR } from "../constants.js";
import { openDetailOnRowClick } from "../detail/detail.js";
import { badgeCell, cell, claimElements, fillTable, h } from "../dom.js";
import { formatNumber, nonEmptyText, storedText } from "../format.js";
import { quoteCells, refreshQuotes } from "../market/market.js";
import { quoteView } from "../market/rules.js";
import { isTradingSession, pollingSeconds, staleNote } from "../monitor/rules.js";
import { state } from "../state.js";
import { saveState } from "../store.js";
import { pageCount, watchBadge, watchState } from "./rules.js";

let el = null;
const view = { currentPage: 1 };  // the watchlist table's page
const unquoted = new Set();       // stocks just added, whose quote is asked for at once

// One get_quotes for the stocks added in one go (a pick adds eight), then the table again.
function quoteNewStocks() {
  const codes = Array.from(unquoted);
  unquoted.clear();
  refreshQuotes(codes).then((failure) => { if (failure === "") renderWatchlist(); });
}

/**
 * Adds a stock unless its code is already watched (the old entry is kept), then draws and saves.
 * A new stock's quote is fetched at once, not at the next scan.
 */
export function addStock(code, name) {
  const key = storedText(code).trim();
  if (key === "") return;
  if (!state.watchlist.has(key)) {
    state.watchlist.set(key, { code: key, name: nonEmptyText(storedText(name), key), latest: null, updatedAt: "", lastAlertKey: "" });
    if (unquoted.size === 0) queueMicrotask(quoteNewStocks);
    unquoted.add(key);
  }
  renderWatchlist();
  saveState();
}

function removeStock(code) {
  state.watchlist.delete(code);
  renderWatchlist();
  saveState();
}

const COLUMNS = 10;

// A row whose figures are not current (its last scan failed, or its quote lags two polling
// intervals in trading time) is greyed and says how old they are: "数据截至 10:32".
function entryStaleNote(entry) {
  return staleNote({
    failed: entry.updatedAt.startsWith("失败"),
    quote: state.quotes.get(entry.code) || null,
    lastGoodClock: entry.lastGoodClock || "",
    nowMs: Date.now(),
    pollSec: pollingSeconds(state.settings.monitorSec),
    trading: isTradingSession(state.marketStatus),
  });
}

function entryRow(entry) {
  const latest = entry.latest;
  const quote = quoteView(state.quotes.get(entry.code));
  const stale = entryStaleNote(entry);
  const updated = cell(entry.updatedAt || "-", entry.updatedAt.startsWith("失败") ? "cell-time failed" : "cell-time");
  if (stale) updated.appendChild(h("span", { className: "stale-note", text: stale }));
  return h("tr", { className: stale ? "row-link row-stale" : "row-link", dataset: { code: entry.code, name: entry.name } }, [
    cell(`${entry.name} (${entry.code})`, `cell-name ${quote.trendClass}`),
    ...quoteCells(quote),
    cell(watchState(latest), latest && latest.triggered === true ? "cell-state triggered" : "cell-state"),
    badgeCell(watchBadge(latest)),
    cell(formatNumber(latest ? latest.score : undefined), "cell-num"),
    cell(formatNumber(latest ? latest.vol_ratio : undefined), "cell-num"),
    updated,
    h("td", null, [h("button", {
      className: "btn btn-small rm-btn", text: "移除", attrs: { type: "button" }, dataset: { code: entry.code },
    })]),
  ]);
}

function renderPager(pages) {
  const button = (text, target, disabled, active) => {
    const b = h("button", {
      className: active ? "page-btn active" : "page-btn", text, attrs: { type: "button" },
      dataset: { page: String(target) },
    });
    b.disabled = disabled;
    return b;
  };
  el.pagination.appendChild(button("上一页", view.currentPage - 1, view.currentPage === 1, false));
  for (let p = 1; p <= pages; p += 1) el.pagination.appendChild(button(String(p), p, false, p === view.currentPage));
  el.pagination.appendChild(button("下一页", view.currentPage + 1, view.currentPage === pages, false));
}

/** Draws the count, the current page of entries and the pager. */
export function renderWatchlist() {
  const entries = Array.from(state.watchlist.values());
  const n = entries.length;
  el.watchlistCount.textContent = n > 0 ? `${n} 只` : "";
  el.pagination.replaceChildren();
  const pages = pageCount(n);
  if (view.currentPage > pages) view.currentPage = pages;
  const start = (view.currentPage - 1) * MONITOR.PAGE_SIZE;
  fillTable(el.monitorBody, entries.slice(start, start + MONITOR.PAGE_SIZE), entryRow, "暂无监控股票，请先搜索添加", COLUMNS);
  if (pages >= 2) renderPager(pages);
  el.monitorEmptyHint.hidden = n > 0;
  if (n > 0) el.monitorEmptyHint.classList.remove("attention");
}

/** Draws attention to the monitor's hint while the watchlist is empty (after 开始监控 or a scan). */
export function pointToEmptyWatchlist() {
  if (state.watchlist.size > 0) return;
  el.monitorEmptyHint.classList.remove("attention");
  void el.monitorEmptyHint.offsetWidth;  // the highlight plays again on a second click
  el.monitorEmptyHint.classList.add("attention");
}

export function bindWatchlist() {
  el = claimElements(["watchlistCount", "monitorBody", "pagination", "monitorEmptyHint"]);
  el.monitorBody.addEventListener("click", (e) => {
    const button = e.target.closest(".rm-btn");
    if (button) removeStock(button.dataset.code);
  });
  openDetailOnRowClick(el.monitorBody);
  el.pagination.addEventListener("click", (e) => {
    const button = e.target.closest(".page-btn");
    if (!button || button.disabled) return;
    const target = Number(button.dataset.page);
    if (target >= 1 && target <= pageCount(state.watchlist.size)) {
      view.currentPage = target;
      renderWatchlist();
    }
  });
}
