// Local storage: the saved page state, read leniently, written whole, restored into `state`.
import { DEFAULT_ALERT_SETTINGS, normalizeAlertSettings, sameAlertSettings } from "./alert-settings/rules.js";
import { normalizeEpisode } from "./alerts/episode-rules.js";
import { normalizeLimitState } from "./alerts/limit-rules.js";
import { MONITOR } from "./constants.js";
import { DEFAULT_SENSITIVITY, normalizeSensitivity, sameSensitivity } from "./sensitivity/rules.js";
import { errorText, isObject, nonEmptyText, storedText } from "./format.js";
import { DEFAULT_PRESET, state } from "./state.js";
import { setStatus } from "./status-line.js";

export const STATE_KEY = "velmora-desktop-state-v1";

/**
 * Reads the saved state leniently. Null when nothing can be restored. Each unusable watchlist or
 * history element is skipped on its own so that the next save keeps all the others.
 */
export function parsePersistedState(text) {
  if (typeof text !== "string") return null;
  let data;
  try {
    data = JSON.parse(text);
  } catch (_) {
    return null;
  }
  if (!isObject(data)) return null;

  const restored = { settings: null, watchlist: [], alertHistory: [], monitoringOn: data.monitoringOn === true };
  if (isObject(data.settings)) {
    const s = data.settings;
    restored.settings = {
      preset: nonEmptyText(s.preset, DEFAULT_PRESET),
      monitorSec: storedText(s.monitorSec),
      monitorMode: storedText(s.monitorMode),
      compareInterval: storedText(s.compareInterval),
      alerts: normalizeAlertSettings(s.alerts),
      sensitivity: normalizeSensitivity(s.sensitivity),
    };
  }
  if (Array.isArray(data.watchlist)) {
    const byCode = new Map();
    for (const item of data.watchlist) {
      if (!isObject(item)) continue;
      const code = storedText(item.code).trim();
      if (code === "") continue;
      const entry = { code, name: nonEmptyText(storedText(item.name), code), lastAlertKey: storedText(item.lastAlertKey) };
      // The stock's alert episode and its limit state of the day, when it has them.
      const episode = normalizeEpisode(item.episode);
      const limitState = normalizeLimitState(item.limitState);
      if (episode) entry.episode = episode;
      if (limitState) entry.limitState = limitState;
      byCode.set(code, entry);
    }
    restored.watchlist = Array.from(byCode.values());
  }
  if (Array.isArray(data.alertHistory)) {
    restored.alertHistory = data.alertHistory.filter(isObject).slice(0, MONITOR.MAX_HISTORY_ENTRIES);
  }
  return restored;
}

/**
 * The saved state as JSON text, members in their fixed order. The alert settings and the
 * sensitivity are written only when they differ from the defaults, so a state that never changed
 * them keeps its old form.
 */
export function serializePersistedState(snapshot) {
  const historyRow = (r) => ({
    ...(r.tradeDate ? { tradeDate: r.tradeDate } : {}),
    detectTime: r.detectTime,
    name: r.name,
    code: r.code,
    alertTime: r.alertTime,
    score: r.score,
    volRatio: r.volRatio,
    level: r.level,
    levelLabel: r.levelLabel,
    direction: r.direction,
    reasons: r.reasons,
  });
  const settings = {
    preset: snapshot.preset,
    monitorSec: snapshot.monitorSec,
    monitorMode: snapshot.monitorMode,
    compareInterval: snapshot.compareInterval,
  };
  if (snapshot.alerts && !sameAlertSettings(snapshot.alerts, DEFAULT_ALERT_SETTINGS)) settings.alerts = snapshot.alerts;
  if (snapshot.sensitivity && !sameSensitivity(snapshot.sensitivity, DEFAULT_SENSITIVITY)) settings.sensitivity = snapshot.sensitivity;
  return JSON.stringify({
    settings,
    watchlist: snapshot.watchlist.map((e) => ({
      code: e.code, name: e.name, lastAlertKey: e.lastAlertKey || "",
      ...(e.episode ? { episode: e.episode } : {}),
      ...(e.limitState ? { limitState: e.limitState } : {}),
    })),
    alertHistory: snapshot.alertHistory.map(historyRow),
    monitoringOn: snapshot.monitoringOn === true,
  });
}

/** The status text for a save that the local storage refused with `err`. */
export function saveFailureText(err) {
  // A full storage is a QuotaExceededError in Chromium and WebKit (legacy code 22).
  if (err && (err.name === "QuotaExceededError" || err.code === 22)) return "保存失败：本地存储空间不足";
  return `保存失败：${errorText(err)}`;
}

/**
 * Writes the whole saved state from `state`, replacing the stored text. Null when it is saved;
 * when the storage refused it, the failure text, which the status line shows too. Every save
 * writes the whole state, so the next one tries again.
 */
const savedHandlers = [];

/** Calls `handler()` after every save that reached the local storage (the sync watches them). */
export function onStateSaved(handler) {
  savedHandlers.push(handler);
}

export function saveState() {
  const text = serializePersistedState({
    ...state.settings,
    watchlist: Array.from(state.watchlist.values()),
    alertHistory: state.alertHistory,
    monitoringOn: state.monitoringEnabled,
  });
  try {
    localStorage.setItem(STATE_KEY, text);
  } catch (err) {
    const message = saveFailureText(err);
    // After the message of the operation that saved ("已加入监控…"), which must not hide it.
    queueMicrotask(() => setStatus(message, "error"));
    return message;
  }
  for (const handler of savedHandlers) handler();
  return null;
}

/**
 * Applies the saved state to `state`: the settings (a stored empty field keeps its initial value),
 * the watchlist and the history. Null when nothing was stored or readable; otherwise the restored
 * monitoring flag, which is off when restoring failed part-way.
 */
export function restoreState() {
  let text = null;
  try {
    text = localStorage.getItem(STATE_KEY);
  } catch (_) {
    text = null;
  }
  const restored = parsePersistedState(text);
  if (!restored) return null;
  try {
    if (restored.settings) {
      const s = restored.settings;
      state.settings.preset = s.preset;
      if (s.monitorSec !== "") state.settings.monitorSec = s.monitorSec;
      if (s.monitorMode !== "") state.settings.monitorMode = s.monitorMode;
      if (s.compareInterval !== "") state.settings.compareInterval = s.compareInterval;
      state.settings.alerts = s.alerts;
      state.settings.sensitivity = s.sensitivity;
    }
    for (const item of restored.watchlist) {
      state.watchlist.set(item.code, { ...item, latest: null, updatedAt: "" });
    }
    state.alertHistory = restored.alertHistory;
    return { monitoringOn: restored.monitoringOn };
  } catch (err) {
    console.warn("恢复状态失败:", errorText(err));
    return { monitoringOn: false };
  }
}
