// The alert history (`state.alertHistory`, saved with the state): its table and the clear button.
import { openDetailOnRowClick } from "../detail/detail.js";
import { badgeCell, cell, claimElements, fillTable, h } from "../dom.js";
import { formatNumber, nonEmptyText, storedText } from "../format.js";
import { state } from "../state.js";
import { setStatus } from "../status-line.js";
import { saveState } from "../store.js";
import { buildHistoryRow, historyBadge, prependHistory } from "./rules.js";

let el = null;

function historyRow(row) {
  const code = storedText(row.code);
  const link = code ? { className: "row-link", dataset: { code, name: storedText(row.name) } } : null;
  return h("tr", link, [
    cell(nonEmptyText(storedText(row.detectTime), "-"), "cell-time"),
    cell(storedText(row.name), "cell-name"),
    cell(storedText(row.code), "cell-code"),
    cell(nonEmptyText(storedText(row.alertTime), "-"), "cell-time"),
    badgeCell(historyBadge(row)),
    cell(formatNumber(row.score), "cell-num"),
    cell(formatNumber(row.volRatio), "cell-num"),
    cell(storedText(row.reasons), "cell-reasons"),
  ]);
}

export function renderHistory() {
  fillTable(el.historyBody, state.alertHistory, historyRow, "暂无预警历史", 8);
}

/** Puts a row for this alert at the front of the history, then draws and saves. */
export function appendHistory(entry, latest) {
  state.alertHistory = prependHistory(state.alertHistory, buildHistoryRow(entry, latest, new Date()));
  renderHistory();
  saveState();
}

function clearHistory() {
  state.alertHistory = [];
  renderHistory();
  saveState();
  setStatus("已清空预警历史", "ok");
}

export function bindHistory() {
  el = claimElements(["historyBody", "clearHistoryBtn"]);
  el.clearHistoryBtn.addEventListener("click", clearHistory);
  openDetailOnRowClick(el.historyBody);
}
