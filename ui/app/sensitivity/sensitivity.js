// The live monitor's sensitivity on the set-up tab: the preset buttons (a click applies one to the
// next scan and saves it), the custom thresholds with their check, the hint of what is in use, and
// the replay of today's watched stocks under every sensitivity (replay_sensitivity): its line of
// counts, the list of what one sensitivity would have announced, and the button that applies it.
// The monitor reads state.settings.sensitivity at each scan.
import { api } from "../desktop-api.js";
import { badgeCell, cell, claimElements, failureNodes, fillTable, h } from "../dom.js";
import { failureMessage } from "../failure.js";
import { errorText, formatLocalClock } from "../format.js";
import { pollingSeconds } from "../monitor/rules.js";
import { state } from "../state.js";
import { saveState } from "../store.js";
import {
  PRESET_THRESHOLDS, SENSITIVITY_LABELS, THRESHOLD_FIELDS, normalizeSensitivity, replayArgs, replayRows, replaySummary,
  replayOutcomeLine, replayTotal, thresholdText, validateCustom,
} from "./rules.js";

const INPUT_IDS = {
  volumeRatio: "customVolumeRatio", volumeRatioHigh: "customVolumeRatioHigh", priceMove: "customPriceMove",
  priceMoveHigh: "customPriceMoveHigh", changeShift: "customChangeShift", dropFromHigh: "customDropFromHigh",
};

let el = null;
let replay = null;     // the last replay's answer, or null before one or after a failure
let replaying = false;
let viewChosen = false;  // the list shows the live sensitivity until another is picked

function setCustomStatus(text, type) {
  el.customStatus.textContent = text;
  el.customStatus.dataset.type = type;
}

/** Marks the sensitivity in use, shows its thresholds and puts the custom values in their fields. */
export function renderSensitivity() {
  const s = state.settings.sensitivity;
  el.sensitivityGrid.querySelectorAll(".sensitivity-btn").forEach((b) => {
    const on = b.dataset.sensitivity === s.preset;
    b.classList.toggle("active", on);
    b.setAttribute("aria-pressed", on ? "true" : "false");
  });
  const t = s.preset === "custom" ? s.custom : PRESET_THRESHOLDS[s.preset];
  el.sensitivityHint.textContent = `实时监控使用${SENSITIVITY_LABELS[s.preset]}：${thresholdText(t)}`;
  for (const { key } of THRESHOLD_FIELDS) el[INPUT_IDS[key]].value = String(s.custom[key]);
  if (!viewChosen) el.replayView.value = s.preset;
  renderCounts();
  renderReplayList();
}

function renderApplyButton() {
  const view = el.replayView.value;
  el.replayApplyBtn.textContent = `按${SENSITIVITY_LABELS[view]}实时监控`;
  el.replayApplyBtn.disabled = view === state.settings.sensitivity.preset;
}

// Each button's count of the last replay ("今日 20 次"), empty without one.
function renderCounts() {
  el.sensitivityGrid.querySelectorAll(".sensitivity-count").forEach((span) => {
    const total = replay ? replayTotal(replay, span.dataset.count) : null;
    span.textContent = total === null ? "" : `今日 ${total} 次`;
  });
}

function replayRow(row) {
  const level = /^L[123]$/.test(row.level) ? row.level.toLowerCase() : "";
  const cells = [
    cell(row.time),
    cell(row.name === row.code ? row.code : `${row.name} ${row.code}`),
    badgeCell({ className: level ? `level-badge level-${level}` : "level-badge", text: row.levelLabel || row.level }),
    cell(row.reasons.join(" | ") || "-"),
  ];
  if (!el.replayOutcomeHead.hidden) cells.push(cell(row.outcome || "-"));
  return h("tr", null, cells);
}

// The list of the sensitivity in view: every stock's alerts in time order, the stocks whose
// minutes failed named in the line above.
function renderReplayList() {
  renderApplyButton();
  if (!replay) return;
  const names = new Map(Array.from(state.watchlist.values(), (e) => [e.code, e.name]));
  const rows = replayRows(replay, el.replayView.value, names);
  el.replayOutcomeHead.hidden = !rows.some((r) => r.outcome !== "");
  const columns = el.replayOutcomeHead.hidden ? 4 : 5;
  el.replayOutcomeLine.textContent = replayOutcomeLine(replay, el.replayView.value);
  const known = replayTotal(replay, el.replayView.value) !== null;
  fillTable(el.replayBody, rows, replayRow,
    known ? `${SENSITIVITY_LABELS[el.replayView.value]}灵敏度今日不会发出预警` : "自定义阈值未应用，没有回放结果", columns);
}

function showReplayFailure(text, raw) {
  replay = null;
  el.replayLine.dataset.type = "error";
  el.replayLine.replaceChildren(...failureNodes({ text, detail: raw || "" }));
  renderCounts();
  el.replayOutcomeHead.hidden = true;
  el.replayOutcomeLine.textContent = "";
  fillTable(el.replayBody, [], replayRow, "回放失败，没有结果", 4);
}

/** Replays today's watched stocks under every sensitivity and shows the counts and the list. */
export async function runReplay() {
  if (replaying) return;
  const stocks = Array.from(state.watchlist.values());
  if (stocks.length === 0) {
    showReplayFailure("无法回放：请先添加要监控的股票");
    return;
  }
  replaying = true;
  el.replayBtn.disabled = true;
  el.replayLine.dataset.type = "normal";
  el.replayLine.textContent = `正在回放 ${stocks.length} 只自选股…`;
  const a = state.settings.alerts;
  const args = replayArgs(stocks, {
    monitorSec: pollingSeconds(state.settings.monitorSec), compareInterval: state.settings.compareInterval,
    volumeWindow: a.volumeWindow, episodeOnce: a.episodeOnce, repeatMinutes: a.repeatMinutes,
    sensitivity: state.settings.sensitivity,
  });
  try {
    const answer = await api().replaySensitivity(args);
    const summary = replaySummary(answer);
    if (summary.failed) {
      showReplayFailure(`${summary.text}（${failureMessage(summary.error || "").text}）`, summary.error);
      return;
    }
    replay = answer;
    el.replayLine.dataset.type = summary.failedCodes.length > 0 ? "error" : "normal";
    el.replayLine.replaceChildren(...failureNodes({ text: summary.text, detail: summary.error }, `回放于 ${formatLocalClock(new Date())}`));
    renderCounts();
    renderReplayList();
  } catch (err) {
    const raw = errorText(err);
    showReplayFailure(`回放失败：${failureMessage(raw).text}`, raw);
  } finally {
    replaying = false;
    el.replayBtn.disabled = false;
  }
}

/** Makes `preset` the live sensitivity (the custom values kept as they are) and saves it. */
export function applySensitivity(preset, custom = state.settings.sensitivity.custom) {
  state.settings.sensitivity = normalizeSensitivity({ preset, custom });
  renderSensitivity();
  const failure = saveState();
  if (!failure) setCustomStatus(`已应用${SENSITIVITY_LABELS[preset]}灵敏度，下一次扫描生效`, "ok");
  // New custom values have no replay yet: the day is played again with them.
  if (preset === "custom" && replay) runReplay();
}

function applyCustom() {
  const raw = {};
  for (const { key } of THRESHOLD_FIELDS) raw[key] = el[INPUT_IDS[key]].value;
  const checked = validateCustom(raw);
  if (!checked.ok) {
    setCustomStatus(checked.message, "error");
    return;
  }
  applySensitivity("custom", checked.values);
}

export function bindSensitivity() {
  el = claimElements(["sensitivityGrid", "sensitivityHint", "applyCustomBtn", "customStatus", "replayBtn", "replayLine",
    "replayView", "replayApplyBtn", "replayOutcomeLine", "replayOutcomeHead", "replayBody", ...Object.values(INPUT_IDS)]);
  el.sensitivityGrid.addEventListener("click", (e) => {
    const button = e.target.closest(".sensitivity-btn");
    if (!button) return;
    if (button.dataset.sensitivity === "custom") applyCustom();
    else applySensitivity(button.dataset.sensitivity);
  });
  el.applyCustomBtn.addEventListener("click", applyCustom);
  el.replayBtn.addEventListener("click", runReplay);
  el.replayView.addEventListener("change", () => {
    viewChosen = true;
    renderReplayList();
  });
  el.replayApplyBtn.addEventListener("click", () => {
    if (el.replayView.value === "custom") applyCustom();
    else applySensitivity(el.replayView.value);
  });
  // Opening the sub-tab replays the day afresh, so the figures are those of now.
  const subTab = document.querySelector('#tab-setup .sub-tab[data-subtab="params"]');
  if (subTab) subTab.addEventListener("click", () => { if (state.watchlist.size > 0) runReplay(); });
}
