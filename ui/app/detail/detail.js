// The stock detail panel: opened from a row of the watchlist, the recent alerts, the history or
// the market radar, it shows the stock's 分时 (with its alerts of the day from the history), its
// daily K-line with the surge model's backtest and the days of its stored alerts, and the quote
// line (the market's quote of the stock, else the 分时's own figures). The 分时 is fetched again
// after every scan cycle while the panel is open. Escape, the × button and a click beside the
// card close it.
import { api } from "../desktop-api.js";
import { claimElements, failureNodes, h } from "../dom.js";
import { failureLine } from "../failure.js";
import { errorText, formatLocalClock, isObject } from "../format.js";
import { summaryText, summaryTip } from "../alerts/outcome-rules.js";
import { chinaClock } from "../market/rules.js";
import { state } from "../state.js";
import { createDailyChart, createMinuteChart, loadChartLibrary } from "./charts.js";
import { alertMarks, dailyModel, dailyReadout, minuteModel, minuteReadout, quoteLine, sampleAnswers, withMarkedSignals } from "./rules.js";

/** How many daily bars the panel asks for: the most the command gives, for the longest backtest. */
const DAILY_BARS = 600;
/** How many days of the stored alert history the K-line marks: about the bars it opens on. */
const ALERT_DAYS = 180;
/** The chart library loads this long after start, so that the first opening need not wait for it. */
const PRELOAD_MS = 4000;
const IDS = ["detailPanel", "detailTitle", "detailDate", "detailQuote", "closeDetailBtn",
  "detailMinuteChart", "detailMinuteReadout", "detailMinuteStatus", "detailMinuteError",
  "detailDailyChart", "detailDailyReadout", "detailDailyStatus", "detailDailyError", "detailBacktestBody", "detailAllSignals",
  "detailOutcomes"];

let el = null;
let generation = 0;       // a newer opening makes older answers stale
let refreshing = false;
let returnFocus = null;
// stock: {code, name} of the stock the panel shows, null while it is closed.
const view = { stock: null, minute: null, daily: null, minuteModel: null, dailyModel: null, minuteChart: null, dailyChart: null };

function isOpen() {
  return view.stock !== null;
}

// A failure's raw text (`detail`) is shown behind 详情.
function setStatus(node, text, failed, detail) {
  if (detail) node.replaceChildren(...failureNodes({ text, detail }));
  else node.textContent = text;
  node.classList.toggle("failed", failed === true);
}

// Each chart area shows either its chart or one message (an error, no data); neither while loading.
function showChart(kind, message, failed, detail) {
  const chart = kind === "minute" ? el.detailMinuteChart : el.detailDailyChart;
  const box = kind === "minute" ? el.detailMinuteError : el.detailDailyError;
  if (detail) box.replaceChildren(...failureNodes({ text: message, detail }));
  else box.textContent = message || "";
  box.hidden = !message;
  box.classList.toggle("failed", failed === true);
  chart.hidden = message !== null;
}

// The charts share the window's height left beside the panel's texts; the 分时 takes a bit less.
function chartSize(kind) {
  const area = kind === "minute" ? el.detailMinuteChart : el.detailDailyChart;
  const free = Math.max(400, Math.round(window.innerHeight * 0.94) - 250);
  const minute = Math.round(free * 0.47);
  return { width: area.clientWidth, height: kind === "minute" ? minute : free - minute };
}

// Shows the chart area, then draws the model into its chart (made on first use, to the area's size).
function paint(kind, make) {
  showChart(kind, null);
  const key = kind === "minute" ? "minuteChart" : "dailyChart";
  const size = chartSize(kind);
  if (!view[key]) {
    view[key] = make(size);
    return null;
  }
  if (view[key].plot.width !== size.width || view[key].plot.height !== size.height) view[key].resize(size);
  return view[key];
}

function readoutNode(parts) {
  return parts.map(([label, value, className]) => h("span", { className: className || "", text: label ? `${label} ${value}` : value }));
}

function renderMinuteReadout(slot) {
  const model = view.minuteModel;
  if (!model) return;
  const r = minuteReadout(model, slot === null ? model.lastSlot : slot) || minuteReadout(model, model.lastSlot);
  el.detailMinuteReadout.replaceChildren(...(r ? readoutNode([
    ["", r.time, "readout-time"], ["价", r.price, `quote-${r.trend}`], ["", r.pct, `quote-${r.trend}`],
    ["均", r.avg, "readout-avg"], ["量", r.volume, ""],
  ]) : []));
}

function renderDailyReadout(index) {
  const model = view.dailyModel;
  if (!model) return;
  const last = model.close.length - 1;
  const r = dailyReadout(model, index === null ? last : index) || dailyReadout(model, last);
  el.detailDailyReadout.replaceChildren(...(r ? readoutNode([
    ["", r.date, "readout-time"], ["开", r.open], ["高", r.high], ["低", r.low],
    ["收", r.close, `quote-${r.trend}`], ["", r.pct, `quote-${r.trend}`], ["量", r.volume], ["", r.alert, "readout-alert"],
    ["", r.signal, "readout-signal"],
  ]) : []));
}

// The quote line: the market's latest quote of the stock (kept by the scan cycle), else the 分时's.
function renderQuote() {
  const q = quoteLine(state.quotes.get(view.stock.code), view.minuteModel);
  const parts = readoutNode([
    ["现价", q.price, `quote-${q.trend}`], ["涨跌幅", q.pct, `quote-${q.trend}`], ["成交额", q.amount], ["量比", q.volRatio],
    ["", q.time, "readout-time"],
  ]);
  if (q.limit) parts[0].appendChild(h("span", { className: q.limit.className, text: q.limit.text }));
  el.detailQuote.replaceChildren(...parts);
}

function renderBacktest(model) {
  const cell = (text, className) => h("td", { className, text });
  el.detailBacktestBody.replaceChildren(h("tr", null, [
    cell(model.hitCount, "cell-num"),
    cell(model.hitRate, "cell-num"),
    ...model.returns.map((r) => {
      const td = cell(r.mean, `cell-num quote-${r.trend}`);
      td.title = `${r.samples} 个信号之后满 ${r.days} 个交易日`;
      return td;
    }),
  ]));
}

function drawMinute(uPlot) {
  const stock = view.stock;
  const model = minuteModel(view.minute);
  // An answer without its date is taken as today's in China.
  const marks = alertMarks(state.alertHistory, stock.code, model.date || chinaClock(Date.now()).date);
  view.minuteModel = model;
  el.detailDate.textContent = model.date;
  if (model.lastSlot < 0) {
    showChart("minute", "暂无今日分时数据");
  } else {
    const chart = paint("minute", (size) => createMinuteChart(uPlot, el.detailMinuteChart, size, model, marks, renderMinuteReadout));
    if (chart) chart.update(model, marks);
  }
  renderMinuteReadout(null);
  renderQuote();
}

// The daily bars and the stock's stored alert days; the K-line does without the latter when the
// history cannot be read (the status line says so).
async function fetchDaily(code) {
  const [chart, alerts] = await Promise.all([
    api().getDailyChart(code, DAILY_BARS),
    api().historyStockDays(code, ALERT_DAYS).then((ok) => ({ ok }), (err) => ({ err: errorText(err) || "未知错误" })),
  ]);
  return { chart, alerts };
}

function drawDaily(uPlot) {
  const { chart: answer, alerts } = view.daily;
  const model = withMarkedSignals(dailyModel(answer, alerts && alerts.ok), el.detailAllSignals.checked);
  view.dailyModel = model;
  renderBacktest(model);
  if (model.close.length === 0) {
    showChart("daily", "暂无日K数据");
  } else {
    const chart = paint("daily", (size) => createDailyChart(uPlot, el.detailDailyChart, size, model, renderDailyReadout));
    if (chart) chart.update(model);
  }
  renderDailyReadout(null);
  return alerts && alerts.err ? `本股预警读取失败: ${alerts.err}` : "";
}

// One fetch and its drawing; the answer of an opening that is no longer the current one is dropped.
async function load(kind, fetch, draw, gen, library) {
  const status = kind === "minute" ? el.detailMinuteStatus : el.detailDailyStatus;
  let answer;
  let uPlot;
  try {
    answer = await fetch();
    uPlot = await library;
  } catch (err) {
    if (gen !== generation) return;
    const reason = errorText(err) || "未知错误";
    if (view[kind]) {
      // A refresh that failed: the chart keeps what it showed, and the status line says so.
      const line = failureLine(`刷新失败 ${formatLocalClock(new Date())}`, reason, "下次扫描后自动重试");
      setStatus(status, line.text, true, line.detail);
    } else {
      // The 分时 is fetched again after each scan cycle; the K-line when the panel opens again.
      const line = failureLine(kind === "minute" ? "分时加载失败" : "日K加载失败", reason,
        kind === "minute" ? "下次扫描后自动重试" : "请关闭后重新打开重试");
      showChart(kind, line.text, true, line.detail);
      setStatus(status, "", false);
    }
    return;
  }
  if (gen !== generation) return;
  view[kind] = isObject(answer) ? answer : {};
  const note = draw(uPlot);  // what the chart had to do without
  setStatus(status, `更新于 ${formatLocalClock(new Date())}${note ? ` · ${note}` : ""}`, false);
}

function loadMinute(gen) {
  const code = view.stock.code;
  return load("minute", () => api().getMinuteChart(code), drawMinute, gen, loadChartLibrary());
}

// How the stock's stored alerts fared: its L3 alerts when it has any, else all of them.
async function loadOutcomes(code, gen) {
  el.detailOutcomes.textContent = "";
  el.detailOutcomes.classList.remove("failed");
  try {
    const [all, l3] = await Promise.all([api().alertOutcomes({ code }), api().alertOutcomes({ code, level: "L3", settle: false })]);
    if (gen !== generation) return;
    const shown = l3 && l3.count > 0 ? l3 : all;
    el.detailOutcomes.textContent = summaryText(shown, { who: "本股", level: shown === l3 ? "L3" : "" });
    el.detailOutcomes.title = summaryTip(shown);
  } catch (err) {
    if (gen !== generation) return;
    el.detailOutcomes.textContent = `本股预警战绩暂不可用：${errorText(err) || "未知错误"}`;
    el.detailOutcomes.removeAttribute("title");
    el.detailOutcomes.classList.add("failed");
  }
}

/** Opens the panel for a stock and fetches both charts. */
export function openDetail(code, name) {
  if (typeof code !== "string" || code === "") return;
  generation += 1;
  const gen = generation;
  if (!isOpen()) returnFocus = document.activeElement;
  view.stock = { code, name: name || code };
  view.minute = view.daily = view.minuteModel = view.dailyModel = null;
  refreshing = false;
  el.detailTitle.textContent = `${view.stock.name} (${code})`;
  el.detailDate.textContent = "";
  renderQuote();
  el.detailMinuteReadout.replaceChildren();
  el.detailDailyReadout.replaceChildren();
  el.detailBacktestBody.replaceChildren();
  showChart("minute", "");
  showChart("daily", "");
  setStatus(el.detailMinuteStatus, "加载中...", false);
  setStatus(el.detailDailyStatus, "加载中...", false);
  el.detailPanel.hidden = false;
  document.documentElement.classList.add("detail-open");
  el.closeDetailBtn.focus();
  const library = loadChartLibrary();
  library.catch(() => {});  // each load reports it
  loadMinute(gen);
  load("daily", () => fetchDaily(code), drawDaily, gen, library);
  loadOutcomes(code, gen);
}

/** Fetches the open panel's 分时 again (after a scan cycle); nothing when the panel is closed. */
export async function refreshDetail() {
  if (!isOpen() || refreshing) return;
  refreshing = true;
  const gen = generation;
  renderQuote();  // the cycle's new quote at once, whatever becomes of the 分时's fetch
  try {
    await loadMinute(gen);
  } finally {
    if (gen === generation) refreshing = false;
  }
}

export function closeDetail() {
  if (!isOpen()) return;
  generation += 1;
  view.stock = null;
  el.detailPanel.hidden = true;
  document.documentElement.classList.remove("detail-open");
  if (returnFocus && typeof returnFocus.focus === "function" && document.contains(returnFocus)) returnFocus.focus();
  returnFocus = null;
}

/** Rows of `body` that carry data-code open the panel when clicked (not on their buttons). */
export function openDetailOnRowClick(body) {
  body.addEventListener("click", (e) => {
    if (e.target.closest("button, a, input, select")) return;
    const row = e.target.closest("tr[data-code]");
    if (row && body.contains(row)) openDetail(row.dataset.code, row.dataset.name);
  });
}

function resizeCharts() {
  if (!isOpen()) return;
  if (view.minuteChart && !el.detailMinuteChart.hidden) view.minuteChart.resize(chartSize("minute"));
  if (view.dailyChart && !el.detailDailyChart.hidden) view.dailyChart.resize(chartSize("daily"));
}

// The first drawing of a chart in a page costs several times a later one (the chart code and the
// canvas text run for the first time). So after the library's preload both charts are drawn once
// on sample answers, off screen and within one task (never painted), and dropped again.
async function warmUpCharts(uPlot) {
  if (view.minuteChart || view.dailyChart) return;  // an opening came first
  const { minute, daily, alerts } = sampleAnswers();
  const box = h("div", { className: "detail-warm-up" });
  document.body.appendChild(box);
  const charts = [];
  try {
    const size = { width: 300, height: 120 };
    charts.push(createMinuteChart(uPlot, box, size, minuteModel(minute), [], () => {}));
    charts.push(createDailyChart(uPlot, box, size, withMarkedSignals(dailyModel(daily, alerts), false), () => {}));
    // uPlot draws in a microtask of this task; the continuations below run after it.
    await null;
    await null;
  } finally {
    for (const chart of charts) chart.plot.destroy();
    box.remove();
  }
}

export function bindDetail() {
  el = claimElements(IDS);
  el.closeDetailBtn.addEventListener("click", closeDetail);
  el.detailPanel.addEventListener("click", (e) => {
    if (e.target === el.detailPanel) closeDetail();
  });
  document.addEventListener("keydown", (e) => {
    if (e.key === "Escape" && isOpen()) closeDetail();
  });
  window.addEventListener("resize", resizeCharts);
  // The signals of the newest 60 bars, or all: the chart keeps its zoom.
  el.detailAllSignals.addEventListener("change", () => {
    if (!view.dailyModel) return;
    view.dailyModel = withMarkedSignals(view.dailyModel, el.detailAllSignals.checked);
    if (view.dailyChart) view.dailyChart.remark(view.dailyModel);
  });
  setTimeout(() => loadChartLibrary().then(warmUpCharts).catch(() => {}), PRELOAD_MS);
}
