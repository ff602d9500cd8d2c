// The alert history. The backend keeps every alert (history_query pages through it, with the filter
// fields); the page also keeps its own newest 200 rows in the saved state (`state.alertHistory`),
// which the table shows while the backend's history cannot be read.
import { api } from "../desktop-api.js";
import { openDetailOnRowClick } from "../detail/detail.js";
import { badgeCell, cell, claimElements, fillTable, h } from "../dom.js";
import { errorText, formatNumber, nonEmptyText, storedText } from "../format.js";
import { state } from "../state.js";
import { setStatus } from "../status-line.js";
import { saveState } from "../store.js";
import { addArgs, exportMessage, historyQuery, pagerModel, tableRow } from "./history-rules.js";
import { HORIZONS, moveCell, rowMoves, summaryText, summaryTip } from "./outcome-rules.js";
import { badgeTip, buildHistoryRow, historyBadge, prependHistory } from "./rules.js";

const IMPORTED_KEY = "velmora-history-imported-v1";

let el = null;
// What the table shows: the backend's page of rows, or the page's own rows ("local").
const view = { source: "local", rows: [], total: 0, page: 1, filter: {}, error: "" };
let generation = 0;
let outcomeGeneration = 0;

// A move after the alert, signed by its direction; empty until the minutes reach it.
function moveTd(move) {
  const m = moveCell(move);
  return cell(m.text, m.trend === "flat" ? "cell-num cell-move" : `cell-num cell-move quote-${m.trend}`);
}

function historyRow(row) {
  const code = storedText(row.code);
  const link = code ? { className: "row-link", dataset: { code, name: storedText(row.name) } } : null;
  return h("tr", link, [
    cell(nonEmptyText(storedText(row.detectTime), "-"), "cell-time"),
    cell(storedText(row.name), "cell-name"),
    cell(storedText(row.code), "cell-code"),
    cell(nonEmptyText(storedText(row.alertTime), "-"), "cell-time"),
    badgeCell({ ...historyBadge(row), title: badgeTip() }),
    cell(formatNumber(row.score), "cell-num"),
    cell(formatNumber(row.volRatio), "cell-num"),
    ...HORIZONS.map(({ key }) => moveTd(row.moves ? row.moves[key] : null)),
    cell(storedText(row.reasons), "cell-reasons"),
  ]);
}

function setNote(text, type) {
  el.historyNote.textContent = text;
  el.historyNote.dataset.type = type === "ok" || type === "error" ? type : "normal";
}

function renderPager() {
  el.historyPager.replaceChildren();
  if (view.source !== "backend") return;
  const pager = pagerModel(view.total, view.page);
  if (pager.pages <= 1) return;
  const button = (text, page, enabled) => {
    const b = h("button", { className: "page-btn", text, attrs: { type: "button" }, dataset: { page: String(page) } });
    b.disabled = !enabled;
    return b;
  };
  el.historyPager.append(button("上一页", pager.current - 1, pager.hasPrev), h("span", { className: "page-info", text: pager.text }),
    button("下一页", pager.current + 1, pager.hasNext));
}

export function renderHistory() {
  if (view.source === "backend") {
    fillTable(el.historyBody, view.rows.map((r) => ({ ...tableRow(r), moves: rowMoves(r) })), historyRow, "暂无预警历史", 12);
    el.historyTotal.textContent = `共 ${view.total} 条`;
  } else {
    fillTable(el.historyBody, state.alertHistory, historyRow, "暂无预警历史", 12);
    el.historyTotal.textContent = state.alertHistory.length ? `本页保存的最近 ${state.alertHistory.length} 条` : "";
  }
  renderPager();
}

// The filter's statistics of how the alerts fared. The backend first settles closed days of stocks
// the monitor no longer scans; when that filled rows in, the table is read again.
async function reloadOutcomes() {
  const mine = ++outcomeGeneration;
  const { page, pageSize, ...filter } = historyQuery(view.filter, 1);
  try {
    const answer = await api().alertOutcomes(filter);
    if (mine !== outcomeGeneration) return;
    el.historyOutcomes.textContent = summaryText(answer, { level: filter.level || "", kind: filter.kind || "" });
    el.historyOutcomes.title = summaryTip(answer);
    el.historyOutcomes.dataset.type = "normal";
    if (answer && answer.settled > 0) reloadRows();
  } catch (err) {
    if (mine !== outcomeGeneration) return;
    el.historyOutcomes.textContent = `预警战绩暂不可用：${errorText(err)}`;
    el.historyOutcomes.removeAttribute("title");
    el.historyOutcomes.dataset.type = "error";
  }
}

/**
 * Reads the page in view of the backend's history and the filter's statistics again (after rows
 * came from elsewhere).
 */
export function reloadHistory() {
  reloadOutcomes();
  return reloadRows();
}

/** Reads the table and its statistics again (after a scan cycle filled outcomes in). */
export function refreshHistory() {
  if (view.source === "backend") reloadHistory();
}

// Reads the page in view of the backend's history; when it cannot, the page's own rows stand in and
// the note says why.
async function reloadRows() {
  const mine = ++generation;
  try {
    const answer = await api().historyQuery(historyQuery(view.filter, view.page));
    if (mine !== generation) return;
    view.source = "backend";
    view.rows = Array.isArray(answer.rows) ? answer.rows : [];
    view.total = typeof answer.total === "number" ? answer.total : view.rows.length;
    view.page = typeof answer.page === "number" ? answer.page : view.page;
    if (view.error) setNote("", "normal");
    view.error = "";
    if (typeof answer.notice === "string" && answer.notice) setNote(answer.notice, "error");
  } catch (err) {
    if (mine !== generation) return;
    view.source = "local";
    view.error = errorText(err);
    setNote(`历史库暂不可用，显示本页保存的记录：${view.error}`, "error");
  }
  renderHistory();
}

// The page's own rows go to the backend once, at the first start with it that has rows to move
// (rows the backend already holds, as history_add stored them, are not stored twice).
async function importOnce() {
  try {
    if (state.alertHistory.length === 0 || localStorage.getItem(IMPORTED_KEY) === "1") return;
    await api().historyImport(state.alertHistory);
    localStorage.setItem(IMPORTED_KEY, "1");
  } catch (_) {
    // Tried again at the next start; the table falls back to the page's rows meanwhile.
  }
}

/** Moves the saved rows into the backend's history (once) and shows its first page. */
export async function startHistory() {
  await importOnce();
  await reloadHistory();
}

/**
 * A new alert of `entry` (its key `key`): a row at the front of the page's own history (drawn and
 * saved), and the row stored by the backend.
 */
export function appendHistory(entry, latest, key) {
  const now = new Date();
  const row = buildHistoryRow(entry, latest, now);
  state.alertHistory = prependHistory(state.alertHistory, row);
  renderHistory();
  saveState();
  let added;
  try {
    added = api().historyAdd(addArgs(row, key, now));
  } catch (err) {
    added = Promise.reject(err);
  }
  Promise.resolve(added).then(() => (view.page === 1 ? reloadHistory() : reloadOutcomes()), (err) => {
    setNote(`预警未能写入历史库：${errorText(err)}`, "error");
  });
}

// The backend's history holds every alert since the first start: one stray click must not erase it.
// The page's own rows are cleared at once as always; the stored history only by a second click
// within CLEAR_CONFIRM_MS.
const CLEAR_CONFIRM_MS = 5000;
let clearArmedUntil = 0;

async function clearHistory() {
  state.alertHistory = [];
  renderHistory();
  saveState();
  setStatus("已清空预警历史", "ok");
  if (view.source !== "backend") return;
  if (Date.now() > clearArmedUntil) {
    clearArmedUntil = Date.now() + CLEAR_CONFIRM_MS;
    setNote("历史库中的预警仍保留；5 秒内再次点击「清空历史日志」将永久删除全部历史", "error");
    return;
  }
  clearArmedUntil = 0;
  try {
    await api().historyClear();
    view.page = 1;
    await reloadHistory();
  } catch (err) {
    setNote(`历史库未能清空：${errorText(err)}`, "error");
  }
}

function readFilter() {
  return { code: el.historyCode.value, from: el.historyFrom.value, to: el.historyTo.value, level: el.historyLevel.value,
    kind: el.historyKind.value };
}

async function exportHistory() {
  el.exportHistoryBtn.disabled = true;
  setNote("正在导出…", "normal");
  try {
    const { page, pageSize, ...filter } = historyQuery(readFilter(), 1);
    const message = exportMessage(await api().historyExport(filter));
    setNote(message.text, message.type);
  } catch (err) {
    setNote(`导出失败：${errorText(err)}`, "error");
  } finally {
    el.exportHistoryBtn.disabled = false;
  }
}

export function bindHistory() {
  el = claimElements(["historyBody", "clearHistoryBtn", "historyTotal", "historyCode", "historyFrom", "historyTo",
    "historyLevel", "historyKind", "historySearchBtn", "exportHistoryBtn", "historyNote", "historyPager", "historyOutcomes"]);
  el.clearHistoryBtn.addEventListener("click", clearHistory);
  el.exportHistoryBtn.addEventListener("click", exportHistory);
  const search = () => {
    view.filter = readFilter();
    view.page = 1;
    reloadHistory();
  };
  el.historySearchBtn.addEventListener("click", search);
  el.historyCode.addEventListener("keydown", (e) => { if (e.key === "Enter") search(); });
  el.historyPager.addEventListener("click", (e) => {
    const button = e.target.closest("button[data-page]");
    if (!button || button.disabled) return;
    view.page = Number(button.dataset.page);
    reloadRows();
  });
  openDetailOnRowClick(el.historyBody);
}
