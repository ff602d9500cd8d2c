// The market radar: the whole market's movers (scan_market_radar) once a minute in trading time,
// the table with the cycle's new entries highlighted (a row opens the stock's detail panel), the
// filters, one-click add to the watchlist, and the optional notification of stocks new to L3. A
// failed cycle keeps the last rows, marks them stale with their time and backs off. It starts when
// its tab is first opened, or at page start when its notification is on, and then runs for the
// page's life.
import { api } from "../desktop-api.js";
import { openDetailOnRowClick } from "../detail/detail.js";
import { cell, claimElements, failureNodes, fillTable, h } from "../dom.js";
import { errorText, formatLocalClock, isObject } from "../format.js";
import { quoteCells, refreshMarketStatus } from "../market/market.js";
import { formatChangePct, quoteView, trend } from "../market/rules.js";
import { session } from "../session.js";
import { state } from "../state.js";
import { setStatus } from "../status-line.js";
import { addStock } from "../watchlist/watchlist.js";
import {
  compareCycles, filterRadarRows, formatPct, formatRatio, l3Notification, listLabels, moveTag, nextRadarDelayMs,
  DEFAULT_RADAR_SETTINGS, entryMinutes, radarLevelBadge, radarStatus, radarWindow, rankRadarRows, retryDelayMs, sealedSummary,
  withRadarFilters,
} from "./rules.js";
import { radarStore } from "./store.js";

const IDS = ["radarTab", "radarBadge", "radarBoard", "radarMinLevel", "radarMinAmount", "radarExcludeSt",
  "radarSignalsOnly", "radarNotifyL3", "radarRefreshBtn", "radarStatus", "radarBody"];
const COLUMNS = 13;

let el = null;
const radarState = {
  settings: { ...DEFAULT_RADAR_SETTINGS },  // the filters and the L3 notification, as saved
  started: false,
  timer: null,
  inFlight: false,
  rows: [],             // the last successful cycle's rows, ranked; kept through failures
  previous: null,       // {codes, l3} of the last successful cycle
  newCodes: new Set(),  // codes new in the last successful cycle ("新进")
  dataTime: "",         // the rows' China time, as the service gave it
  refreshedAt: "",      // local time of the last successful cycle
  failures: 0,          // failed cycles in a row
  error: "",
  closed: false,        // outside trading time at the last check
  unknown: false,       // the calendar gave no usable answer at the last check
  nextMs: NaN,          // when the next cycle is due (ms)
  notified: new Map(),  // code → China date of its last L3 notification
  entered: new Map(),   // code → {date, minute} when it came onto the radar (China time)
  sealedOpen: false,    // the group row of the stocks sealed at a limit is open
};
const radar = () => radarState;

// The exchange's calendar on China's clock decides (market_status, through the market context,
// whose state line it brings up to date as well).
async function tradingWindow(nowMs) {
  await refreshMarketStatus(nowMs);
  return radarWindow(state.marketStatus, nowMs);
}

function changeCell(value) {
  return cell(formatChangePct(value), `cell-num quote-${trend(value)}`);
}

function nameCell(row, isNew) {
  const td = h("td", { className: "cell-name" }, [h("span", { text: row.name })]);
  if (isNew) td.appendChild(h("span", { className: "radar-tag tag-new", text: "新进" }));
  const code = h("div", { className: "cell-code", text: row.code });
  const entered = radar().entered.get(row.code);
  if (entered && entered.minute) {
    code.appendChild(h("span", { className: "radar-since", text: ` ${entered.minute} 上榜`, attrs: { title: `${entered.minute} 起在雷达上` } }));
  }
  td.appendChild(code);
  return td;
}

function addCell(row) {
  const watched = state.watchlist.has(row.code);
  const button = h("button", {
    className: "btn btn-small radar-add", text: watched ? "已自选" : "加自选",
    attrs: { type: "button" }, dataset: { code: row.code, name: row.name },
  });
  button.disabled = watched;
  return h("td", null, [button]);
}

function radarRow(row) {
  const isNew = radar().newCodes.has(row.code);
  const badge = radarLevelBadge(row);
  const move = moveTag(row);
  return h("tr", { className: isNew ? "row-link radar-new" : "row-link", dataset: { code: row.code, name: row.name } }, [
    nameCell(row, isNew),
    h("td", null, [h("span", { className: badge.className, text: badge.text })]),
    cell(formatRatio(row.vol_ratio), "cell-num radar-ratio"),
    ...quoteCells(quoteView(row)),  // 现价 with its 涨停 / 跌停 tag, 涨跌幅, 成交额
    changeCell(row.speed),
    changeCell(row.change_5m),
    cell(formatPct(row.turnover_rate), "cell-num"),
    h("td", null, move ? [h("span", { className: move.className, text: move.text })] : []),
    cell(listLabels(row.lists) || "-", "cell-lists"),
    cell(row.time || "-", "cell-time"),
    addCell(row),
  ]);
}

function emptyText(r) {
  if (r.rows.length > 0) return "没有符合筛选条件的股票";
  if (r.closed) return r.unknown ? "交易状态未知，稍后再查" : "非交易时段，开盘后自动扫描";
  if (r.failures > 0) return "市场雷达暂无数据";
  return r.started ? "市场雷达扫描中..." : "市场雷达尚未扫描";
}

// The group row of the stocks sealed at a limit: a click opens or folds it.
function groupRow(sealed, open) {
  const button = h("button", {
    className: "radar-group-btn", text: sealedSummary(sealed),
    attrs: { type: "button", "aria-expanded": open ? "true" : "false", title: open ? "收起封板股" : "展开封板股" },
  });
  return h("tr", { className: "radar-group" }, [h("td", { attrs: { colspan: String(COLUMNS) } }, [button])]);
}

function fillRadarBody(shown, r) {
  const { ranked, sealed } = rankRadarRows(shown, r.newCodes);
  if (sealed.length === 0) {
    fillTable(el.radarBody, ranked, radarRow, emptyText(r), COLUMNS);
    return;
  }
  el.radarBody.replaceChildren(groupRow(sealed, r.sealedOpen));
  if (r.sealedOpen) for (const row of sealed) el.radarBody.appendChild(radarRow(row)).classList.add("radar-sealed");
  for (const row of ranked) el.radarBody.appendChild(radarRow(row));
}

/** Draws the filtered table, the status line and the tab's badge from the radar's state. */
export function renderRadar() {
  const r = radar();
  const shown = filterRadarRows(r.rows, r.settings);
  const newCount = shown.filter((s) => r.newCodes.has(s.code)).length;
  fillRadarBody(shown, r);
  el.radarBody.classList.toggle("stale", r.failures > 0);
  const status = radarStatus({
    closed: r.closed, unknown: r.unknown, loading: r.inFlight && r.rows.length === 0 && r.failures === 0, failures: r.failures,
    error: r.error, retryMs: retryDelayMs(r.failures), dataTime: r.dataTime, refreshedAt: r.refreshedAt,
    total: r.rows.length, shown: shown.length, newCount, nextMs: r.nextMs,
  });
  if (status.detail) el.radarStatus.replaceChildren(...failureNodes({ text: status.text, detail: status.detail }));
  else el.radarStatus.textContent = status.text;
  el.radarStatus.dataset.state = status.state;
  el.radarStatus.dataset.due = Number.isFinite(r.nextMs) ? new Date(r.nextMs).toISOString() : "";
  el.radarBadge.textContent = r.failures > 0 ? "过期" : newCount > 0 ? `新进 ${newCount}` : "";
  el.radarBadge.className = r.failures > 0 ? "scan-status stale" : newCount > 0 ? "scan-status done" : "scan-status";
}

function renderFilters() {
  const s = radar().settings;
  el.radarBoard.value = s.board;
  el.radarMinLevel.value = s.minLevel;
  el.radarMinAmount.value = s.minAmountYi;
  el.radarExcludeSt.checked = s.excludeSt;
  el.radarSignalsOnly.checked = s.signalsOnly;
  el.radarNotifyL3.checked = s.notifyL3;
}

// One notification however many stocks reached L3, each stock at most once a day.
function notifyL3(rows, date) {
  const r = radar();
  const fresh = filterRadarRows(rows, r.settings).filter((row) => r.notified.get(row.code) !== date);
  if (!r.settings.notifyL3 || fresh.length === 0) return;
  const N = window.Notification;
  if (typeof N !== "function" || N.permission !== "granted") return;
  for (const row of fresh) r.notified.set(row.code, date);
  const content = l3Notification(fresh);
  try {
    new N(content.title, { body: content.body });
  } catch (_) {
    // A notification that cannot be shown is skipped; the table shows the stocks all the same.
  }
}

function accept(answer) {
  const r = radar();
  if (!isObject(answer) || !Array.isArray(answer.rows)) throw new Error("市场雷达答复无法识别");
  const rows = answer.rows.filter((row) => isObject(row) && typeof row.code === "string" && row.code !== "");
  const change = compareCycles(r.previous, rows);
  r.rows = rows;
  r.previous = { codes: change.codes, l3: change.l3 };
  r.newCodes = change.newCodes;
  r.dataTime = typeof answer.time === "string" ? answer.time : "";
  r.entered = entryMinutes(r.entered, rows, typeof answer.date === "string" ? answer.date : "", r.dataTime);
  r.refreshedAt = formatLocalClock(new Date());
  r.failures = 0;
  r.error = "";
  notifyL3(change.newL3, typeof answer.date === "string" ? answer.date : "");
}

function schedule(delayMs) {
  const r = radar();
  if (r.timer !== null) clearTimeout(r.timer);
  r.nextMs = Date.now() + delayMs;
  r.timer = setTimeout(() => {
    r.timer = null;
    runCycle();
  }, delayMs);
}

// One cycle, then the next is scheduled from its end: nothing is requested outside trading time
// or while the login gate is shown.
async function runCycle() {
  const r = radar();
  if (r.inFlight) return;
  r.inFlight = true;
  let delayMs = retryDelayMs(r.failures);
  try {
    const nowMs = Date.now();
    const market = await tradingWindow(nowMs);
    r.closed = !market.trading;
    r.unknown = market.unknown;
    if (r.closed) {
      delayMs = nextRadarDelayMs(market, nowMs, r.failures);
    } else if (!session.locked) {
      renderRadar();
      try {
        accept(await api().scanMarketRadar(state.settings.preset));
      } catch (err) {
        r.failures += 1;
        r.error = errorText(err) || "市场雷达请求失败";
      }
      delayMs = retryDelayMs(r.failures);
    }
  } finally {
    r.inFlight = false;
    schedule(delayMs);  // whatever went wrong in this cycle, the next one comes
  }
  renderRadar();
}

/** Starts the radar's cycles once; later calls do nothing. */
export function startRadar() {
  const r = radar();
  if (r.started) return;
  r.started = true;
  runCycle();
}

function saveSettings() {
  radarStore.save(radar().settings);
  renderRadar();
}

/** Takes filters changed on another machine (unusable values keep the current ones): shown, saved, applied. */
export function applyRadarFilters(filters) {
  radar().settings = withRadarFilters(radar().settings, filters);
  renderFilters();
  saveSettings();
}

function askNotificationPermission() {
  const N = window.Notification;
  if (typeof N !== "function" || N.permission !== "default") return;
  try {
    const asked = N.requestPermission();
    if (asked && typeof asked.catch === "function") asked.catch(() => {});
  } catch (_) {
    // A refused or failed request leaves the switch on; nothing is shown without permission.
  }
}

function bindFilters() {
  const s = () => radar().settings;
  el.radarBoard.addEventListener("change", () => { s().board = el.radarBoard.value; saveSettings(); });
  el.radarMinLevel.addEventListener("change", () => { s().minLevel = el.radarMinLevel.value; saveSettings(); });
  el.radarMinAmount.addEventListener("input", () => { s().minAmountYi = el.radarMinAmount.value; renderRadar(); });
  el.radarMinAmount.addEventListener("change", () => { s().minAmountYi = el.radarMinAmount.value; saveSettings(); });
  el.radarExcludeSt.addEventListener("change", () => { s().excludeSt = el.radarExcludeSt.checked; saveSettings(); });
  el.radarSignalsOnly.addEventListener("change", () => { s().signalsOnly = el.radarSignalsOnly.checked; saveSettings(); });
  el.radarNotifyL3.addEventListener("change", () => {
    s().notifyL3 = el.radarNotifyL3.checked;
    if (s().notifyL3) {
      askNotificationPermission();
      startRadar();
    }
    saveSettings();
  });
}

export function bindRadar() {
  el = claimElements(IDS);
  radar().settings = radarStore.load();
  renderFilters();
  bindFilters();
  el.radarTab.addEventListener("click", startRadar);
  // A cycle now (the pending one is replaced); outside trading time it only checks the calendar.
  el.radarRefreshBtn.addEventListener("click", () => {
    radar().started = true;
    runCycle();
  });
  el.radarBody.addEventListener("click", (e) => {
    if (e.target.closest(".radar-group")) {
      radar().sealedOpen = !radar().sealedOpen;
      renderRadar();
      return;
    }
    const button = e.target.closest(".radar-add");
    if (!button || button.disabled) return;
    addStock(button.dataset.code, button.dataset.name);
    setStatus(`已加入监控: ${button.dataset.name}(${button.dataset.code})`, "ok");
    renderRadar();
  });
  openDetailOnRowClick(el.radarBody);
  renderRadar();
  // The notification needs the cycles running, whether or not the tab was opened.
  if (radar().settings.notifyL3) startRadar();
}
