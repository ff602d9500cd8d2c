// The recent-alerts table: the latest result of up to 20 stocks, one row per name, not saved. Its
// columns sort on a click of their header (figures biggest first, then the other way round, then
// the table's own order again); the order is kept under its own key.
import { openDetailOnRowClick } from "../detail/detail.js";
import { badgeCell, cell, claimElements, fillTable, h } from "../dom.js";
import { errorText, formatNumber, nonEmptyText } from "../format.js";
import { quoteCells } from "../market/market.js";
import { chinaClock } from "../market/rules.js";
import { state } from "../state.js";
import {
  badgeTip, buildRecentRow, nextSort, parseRecentSort, reasonLine, recentBadge, sortRecent, splitAlertTime, trendTag,
  upsertRecent,
} from "./rules.js";

const SORT_KEY = "velmora-alerts-sort-v1";

let el = null;
let recentAlerts = [];  // the newest alert of each stock, newest first
let sort = null;        // {key, dir} of the chosen column, null for the table's own order

function trendCell(row) {
  const trend = trendTag(row);
  const td = h("td", null, [h("span", { className: trend.className, text: trend.text })]);
  if (trend.reasons !== "") td.appendChild(h("div", { className: "pred-reasons", text: trend.reasons }));
  return td;
}

// One line: the first reason always whole, the others cut where the column ends.
function reasonsCell(row) {
  const line = reasonLine(row);
  const parts = [h("span", { className: "reason-first", text: line.first })];
  if (line.rest !== "") parts.push(h("span", { className: "reason-rest", text: line.rest }));
  return h("td", { className: "cell-reasons", attrs: { title: line.tip } }, [h("div", { className: "reason-line" }, parts)]);
}

// "2026-01-05 10:32": today's date is there (the cell's text and tooltip) but not drawn, so the
// column is no wider than the minute; another day's date shows.
function timeCell(alertTime) {
  const text = nonEmptyText(alertTime, "-");
  const split = splitAlertTime(text, chinaClock(Date.now()).date);
  if (!split) return cell(text, "cell-time");
  return h("td", { className: "cell-time", attrs: { title: text } }, [
    h("span", { className: split.today ? "time-date today" : "time-date", text: split.date }),
    document.createTextNode(split.minute),
  ]);
}

const COLUMNS = 10;

function recentRow(row) {
  const link = row.code ? { className: "row-link", dataset: { code: row.code, name: row.name } } : null;
  return h("tr", link, [
    // A long name is cut with an ellipsis (whole in the tooltip) rather than the first reason.
    h("td", { className: `cell-name ${row.quote.trendClass}`, attrs: { title: row.name } }, [h("span", { className: "name-text", text: row.name })]),
    ...quoteCells(row.quote),
    badgeCell({ ...recentBadge(row), title: badgeTip(row.compareMinutes, row.priceChange) }),
    cell(formatNumber(row.score), "cell-num"),
    cell(formatNumber(row.volRatio), "cell-num"),
    trendCell(row),
    timeCell(row.alertTime),
    reasonsCell(row),
  ]);
}

function renderRecent() {
  fillTable(el.latestAlerts, sortRecent(recentAlerts, sort), recentRow, "暂无预警", COLUMNS);
}

function renderSortHeads() {
  for (const th of el.alertsHead.querySelectorAll("th[data-sort]")) {
    const dir = sort && sort.key === th.dataset.sort ? sort.dir : "";
    if (dir) th.setAttribute("aria-sort", dir === "asc" ? "ascending" : "descending");
    else th.removeAttribute("aria-sort");
  }
}

function loadSort() {
  try {
    return parseRecentSort(localStorage.getItem(SORT_KEY));
  } catch (_) {
    return null;
  }
}

function saveSort() {
  try {
    if (sort) localStorage.setItem(SORT_KEY, JSON.stringify(sort));
    else localStorage.removeItem(SORT_KEY);
  } catch (err) {
    console.warn("保存排序失败:", errorText(err));
  }
}

/** Takes one successful scan result (triggered or not) of the stock `name` with the code `code`. */
export function updateRecentAlerts(result, name, code) {
  const row = buildRecentRow(result, name, new Date(), state.quotes.get(code));
  row.compareMinutes = state.settings.compareInterval;
  recentAlerts = upsertRecent(recentAlerts, row);
  renderRecent();
}

export function bindRecentAlerts() {
  el = claimElements(["latestAlerts", "alertsHead"]);
  sort = loadSort();
  renderSortHeads();
  el.alertsHead.addEventListener("click", (e) => {
    const button = e.target.closest(".th-sort");
    if (!button) return;
    sort = nextSort(sort, button.closest("th").dataset.sort);
    saveSort();
    renderSortHeads();
    if (recentAlerts.length > 0) renderRecent();
  });
  openDetailOnRowClick(el.latestAlerts);
}
