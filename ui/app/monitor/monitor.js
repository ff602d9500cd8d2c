// The monitor: the toolbar (start/stop, scan now, the polling, window and mode fields), the
// scheduler and the scan cycle. Each result goes on to the alerts; the watchlist is drawn again
// after each cycle.
import { refreshHistory } from "../alerts/history.js";
import { checkLimits, notifyIfTriggered } from "../alerts/notify.js";
import { updateRecentAlerts } from "../alerts/recent.js";
import { api } from "../desktop-api.js";
import { refreshDetail } from "../detail/detail.js";
import { claimElements, failureNodes } from "../dom.js";
import { errorText, formatLocalClock, isObject } from "../format.js";
import { latestQuoteMoment, refreshMarketStatus, refreshQuotes } from "../market/market.js";
import { session } from "../session.js";
import { state } from "../state.js";
import { setStatus } from "../status-line.js";
import { thresholdArgs } from "../sensitivity/rules.js";
import { saveState } from "../store.js";
import { pointToEmptyWatchlist, renderWatchlist } from "../watchlist/watchlist.js";
import {
  computeNextDelayMs, feedBanner, feedState, isFeedFailure, isTradingSession, pollingSeconds, scanBadgeText, validStartSeconds,
} from "./rules.js";

// The toolbar's fields, each named as the setting it shows.
const FIELDS = ["monitorSec", "compareInterval", "monitorMode"];

let el = null;
let monitorTimer = null;  // the next scan cycle
let feedFailed = false;  // the last cycle's feed failed (the header shows 行情中断 until a good one)

/**
 * Shows the settings in their fields. A field keeps only what it can hold (a number field drops a
 * text that is no number, a select a value it has no option for), and the setting follows it.
 */
export function renderMonitorFields() {
  for (const id of FIELDS) {
    el[id].value = state.settings[id];
    state.settings[id] = el[id].value;
  }
}

export function renderMonitorButton() {
  const on = state.monitoringEnabled;
  el.toggleMonitorBtn.textContent = on ? "停止监控" : "开始监控";
  el.toggleMonitorBtn.classList.toggle("btn-primary", !on);
  el.toggleMonitorBtn.classList.toggle("btn-ghost", on);
  el.pulseDot.classList.toggle("active", on);
}

function setScanBadge(text, className) {
  el.scanStatus.textContent = text;
  el.scanStatus.className = className ? `scan-status ${className}` : "scan-status";
}

// The red banner while the quote feed fails: what failed and the next step, the cycle's time and
// count beneath, the raw text behind 详情; the next good cycle clears it.
function renderFeedBanner(banner) {
  el.feedBanner.hidden = banner === null;
  if (banner) el.feedBanner.replaceChildren(...failureNodes({ text: banner.headline, detail: banner.detail }, banner.text));
  else el.feedBanner.replaceChildren();
  if (banner) el.feedBanner.title = banner.tip;
  else el.feedBanner.removeAttribute("title");
}

// The header's indicator of the feed: green while good, amber when the quotes lag, red after a
// cycle whose feed failed.
function renderFeedState() {
  const trading = isTradingSession(state.marketStatus);
  const feed = feedState({ failed: feedFailed, moment: latestQuoteMoment(), nowMs: Date.now(),
    pollSec: pollingSeconds(state.settings.monitorSec), trading });
  el.engineStatus.dataset.state = feed.level;
  el.engineStatusText.textContent = feed.text;
}

// The wait counts from the end of a cycle; at most one timer is pending.
function scheduleNextMonitorTick(immediate) {
  if (!state.monitoringEnabled) return;
  if (monitorTimer !== null) clearTimeout(monitorTimer);
  let delayMs = 0;
  if (!immediate) {
    const next = computeNextDelayMs(state.settings.monitorSec, state.settings.monitorMode, state.marketStatus, Date.now());
    el.monitorHint.textContent = next.hint;
    delayMs = next.delayMs;
  }
  monitorTimer = setTimeout(async () => {
    monitorTimer = null;
    if (!state.monitoringEnabled) return;
    await scanWatchlistOnce();
    await refreshMarketStatus(Date.now());
    renderFeedState();
    scheduleNextMonitorTick(false);
  }, delayMs);
}

function toggleMonitor() {
  if (state.monitoringEnabled) {
    state.monitoringEnabled = false;
    if (monitorTimer !== null) clearTimeout(monitorTimer);
    monitorTimer = null;
    setStatus("监控已停止", "normal");
  } else {
    const sec = validStartSeconds(state.settings.monitorSec);
    if (sec === null) {
      setStatus("监控间隔建议不小于10秒", "error");
      return;
    }
    state.monitoringEnabled = true;
    scheduleNextMonitorTick(true);
    setStatus(`监控已启动，每 ${sec} 秒扫描一次`, "ok");
  }
  renderMonitorButton();
  saveState();
}

// After a login in this run of the page, monitoring resumes when it was saved as on.
function resumeAfterLogin() {
  if (!state.restoredMonitoringOn || state.watchlist.size === 0) return;
  state.monitoringEnabled = true;
  scheduleNextMonitorTick(true);
  renderMonitorButton();
}

async function scanWatchlistOnce() {
  if (state.scanInFlight) return;
  // Nobody is logged in while the gate is shown: the timer chain may run on, but no stock is
  // scanned and no alert raised until a login brings the main area back.
  if (session.locked) return;
  const entries = Array.from(state.watchlist.values());
  if (entries.length === 0) {
    setStatus("请先添加要监控的股票", "error");
    pointToEmptyWatchlist();
    return;
  }
  state.scanInFlight = true;
  try {
    const n = entries.length;
    let successes = 0;
    let failures = 0;
    let alerts = 0;
    let firstFeedError = "";
    setScanBadge(`检测中 0/${n}`, "analyzing");
    // One batch quote for the whole watchlist, before the stocks are examined one by one.
    const quoteError = await refreshQuotes(entries.map((e) => e.code));
    // The limit events come from this cycle's own quotes, never from ones kept from a failed fetch.
    if (!quoteError) {
      for (const entry of entries) {
        const quote = state.quotes.get(entry.code);
        if (quote) checkLimits(entry, quote);
      }
    }
    for (let i = 0; i < n; i += 1) {
      const entry = entries[i];
      setScanBadge(`检测中 ${i + 1}/${n}：${entry.name}`, "analyzing");
      let result;
      try {
        result = await api().detectTrack(entry.code, entry.name, state.settings.compareInterval, state.settings.alerts.volumeWindow,
          thresholdArgs(state.settings.sensitivity));
      } catch (err) {
        // These texts come from the quote services, which never see the user's token: none of
        // them is a refused login, whatever it contains (a port 4010, 1401 bytes). Only the
        // account watch logs out.
        const text = errorText(err);
        entry.updatedAt = `失败: ${text}`;
        failures += 1;
        if (!firstFeedError && isFeedFailure(text)) firstFeedError = text;
        continue;
      }
      const latest = result && isObject(result.latest) ? result.latest : null;
      entry.latest = latest;
      entry.updatedAt = formatLocalClock(new Date());
      entry.lastGoodClock = entry.updatedAt;
      successes += 1;
      if (latest && latest.triggered === true) alerts += 1;
      // A triggered result may be announced; an untriggered one ends the stock's alert episode.
      notifyIfTriggered(entry, result);
      updateRecentAlerts(result || {}, entry.name, entry.code);
    }
    renderWatchlist();
    setScanBadge(scanBadgeText(successes, failures, alerts), failures > 0 ? "done failed" : "done");
    // The next try is the next cycle: said in the banner when the monitor runs on by itself.
    const retrySec = state.monitoringEnabled
      ? computeNextDelayMs(state.settings.monitorSec, state.settings.monitorMode, state.marketStatus, Date.now()).delayMs / 1000
      : undefined;
    const banner = feedBanner({ failures, firstError: firstFeedError, quoteError, at: formatLocalClock(new Date()), retrySec });
    feedFailed = banner !== null;
    renderFeedBanner(banner);
    renderFeedState();
    saveState();
    refreshDetail();
    refreshHistory();  // the cycle's minutes filled in how earlier alerts fared
  } finally {
    state.scanInFlight = false;
  }
}

export function bindMonitor() {
  el = claimElements(["toggleMonitorBtn", "scanNowBtn", "monitorSec", "compareInterval", "monitorMode",
    "monitorHint", "pulseDot", "scanStatus", "feedBanner", "engineStatus", "engineStatusText"]);
  el.toggleMonitorBtn.addEventListener("click", toggleMonitor);
  el.scanNowBtn.addEventListener("click", async () => {
    await scanWatchlistOnce();
    await refreshMarketStatus(Date.now());
    renderFeedState();
  });
  // The setting follows every edit; a committed change (leaving the field, Enter, a spinner step,
  // a chosen option) is saved.
  for (const id of FIELDS) {
    el[id].addEventListener("input", () => { state.settings[id] = el[id].value; });
    el[id].addEventListener("change", () => {
      state.settings[id] = el[id].value;
      saveState();
    });
  }
  session.on("entered", resumeAfterLogin);
}
