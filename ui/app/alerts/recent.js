// The recent-alerts table: the latest result of up to 20 stocks, one row per name, not saved.
import { openDetailOnRowClick } from "../detail/detail.js";
import { badgeCell, cell, claimElements, fillTable, h } from "../dom.js";
import { formatNumber, nonEmptyText } from "../format.js";
import { quoteCells } from "../market/market.js";
import { state } from "../state.js";
import { badgeTip, buildRecentRow, recentBadge, trendTag, upsertRecent } from "./rules.js";

let el = null;
let recentAlerts = [];  // the newest alert of each stock, newest first

function trendCell(row) {
  const trend = trendTag(row);
  const td = h("td", null, [h("span", { className: trend.className, text: trend.text })]);
  if (trend.reasons !== "") td.appendChild(h("div", { className: "pred-reasons", text: trend.reasons }));
  return td;
}

const COLUMNS = 10;

function recentRow(row) {
  const link = row.code ? { className: "row-link", dataset: { code: row.code, name: row.name } } : null;
  return h("tr", link, [
    cell(row.name, `cell-name ${row.quote.trendClass}`),
    ...quoteCells(row.quote),
    badgeCell({ ...recentBadge(row), title: badgeTip(state.settings.compareInterval) }),
    cell(formatNumber(row.score), "cell-num"),
    cell(formatNumber(row.volRatio), "cell-num"),
    trendCell(row),
    cell(nonEmptyText(row.alertTime, "-"), "cell-time"),
    cell(nonEmptyText(row.reasons, "-"), "cell-reasons"),
  ]);
}

/** Takes one successful scan result (triggered or not) of the stock `name` with the code `code`. */
export function updateRecentAlerts(result, name, code) {
  const row = buildRecentRow(result, name, new Date(), state.quotes.get(code));
  recentAlerts = upsertRecent(recentAlerts, row);
  fillTable(el.latestAlerts, recentAlerts, recentRow, "暂无预警", COLUMNS);
}

export function bindRecentAlerts() {
  el = claimElements(["latestAlerts"]);
  openDetailOnRowClick(el.latestAlerts);
}
