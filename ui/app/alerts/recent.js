// The recent-alerts table: the latest result of up to 20 stocks, one row per name, not saved.
import { openDetailOnRowClick } from "../detail/detail.js";
import { badgeCell, cell, claimElements, fillTable, h } from "../dom.js";
import { formatNumber, nonEmptyText } from "../format.js";
import { state } from "../state.js";
import { buildRecentRow, recentBadge, trendTag, upsertRecent } from "./rules.js";

let el = null;

function trendCell(row) {
  const trend = trendTag(row);
  const td = h("td", null, [h("span", { className: trend.className, text: trend.text })]);
  if (trend.reasons !== "") td.appendChild(h("div", { className: "pred-reasons", text: trend.reasons }));
  return td;
}

function recentRow(row) {
  const link = row.code ? { className: "row-link", dataset: { code: row.code, name: row.name } } : null;
  return h("tr", link, [
    cell(row.name, "cell-name"),
    badgeCell(recentBadge(row)),
    cell(formatNumber(row.score), "cell-num"),
    cell(formatNumber(row.volRatio), "cell-num"),
    trendCell(row),
    cell(nonEmptyText(row.alertTime, "-"), "cell-time"),
    cell(nonEmptyText(row.reasons, "-"), "cell-reasons"),
  ]);
}

/** Takes one successful scan result (triggered or not) of the stock `name`. */
export function updateRecentAlerts(result, name) {
  state.recentAlerts = upsertRecent(state.recentAlerts, buildRecentRow(result, name, new Date()));
  fillTable(el.latestAlerts, state.recentAlerts, recentRow, "暂无预警", 7);
}

export function bindRecentAlerts() {
  el = claimElements(["latestAlerts"]);
  openDetailOnRowClick(el.latestAlerts);
}
