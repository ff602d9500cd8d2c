// Page logic: bridge, saved state, watchlist, monitor, alerts, login and updates.
// Sections in order: constants, state, store, bridge and pure rules (also run by the unit tests),
// view, controller, boot.
(function () {
  "use strict";

  // ---------------------------------------------------------------------------------------------
  // Constants
  // ---------------------------------------------------------------------------------------------
  const CONFIG = window.APP_CONFIG;
  const MONITOR = CONFIG.MONITOR;
  const PRESETS = CONFIG.PRESETS;
  const STATE_KEY = "velmora-desktop-state-v1";
  const AUTH_TOKEN_KEY = "auth_token";
  const AUTH_USER_KEY = "auth_user";
  const DEFAULT_PRESET = "balanced";
  const MAX_RECENT_ALERTS = 20;
  const MIN_OFF_HOURS_WAIT_SEC = 300;
  const GATE_POLL_MS = 3000;
  const MODAL_POLL_MS = 2000;
  const GATE_START_DELAY_MS = 50;
  const LOGIN_DONE_DELAY_MS = 1000;
  const STORED_LOGIN_DELAY_MS = 500;
  const ACCOUNT_WATCH_MS = 300000;
  const UPDATE_CHECK_DELAY_MS = 3000;
  const SAVE_STATUS_CLEAR_MS = 2000;
  const BRIDGE_NOT_READY = "桌面命令通道未就绪，请稍后重试";
  const NO_SHELL_UPDATE_ANSWER = Object.freeze({ available: false, current_version: "1.0.0" });
  const DEFAULT_LEVEL_LABEL = "Tidewell";
  const TEXT_BLOCKED = "您的账号已被禁用，无法使用系统";
  const TEXT_QR_EXPIRED = "二维码已过期，请点击刷新";
  const TEXT_LOGIN_OK = "登录成功！";
  const TEXT_NO_QR_ID = "获取二维码失败：无法读取会话ID，请重试";
  const TONES = Object.freeze({
    L1: Object.freeze({ frequency: 660, duration: 0.2, peak: 0.12, waveform: "triangle" }),
    L2: Object.freeze({ frequency: 880, duration: 0.3, peak: 0.18, waveform: "triangle" }),
    L3: Object.freeze({ frequency: 1100, duration: 0.5, peak: 0.25, waveform: "sawtooth" }),
  });

  // ---------------------------------------------------------------------------------------------
  // State
  // ---------------------------------------------------------------------------------------------
  const state = {
    watchlist: new Map(),
    currentPreset: DEFAULT_PRESET,
    currentPage: 1,
    alertHistory: [],
    recentAlerts: [],
    restoredMonitoringOn: false,
    monitoringEnabled: false,
    monitorTimer: null,
    scanInFlight: false,
    gateShown: false,
    currentUser: null,
    qrGeneration: 0,
    gateConfirmed: false,
    gatePollTimer: null,
    modalGeneration: 0,
    modalPollTimer: null,
    pendingUpdateInfo: null,
    isUpdating: false,
  };

  function api() {
    return window.desktopApi;
  }

  // ---------------------------------------------------------------------------------------------
  // Store: local storage
  // ---------------------------------------------------------------------------------------------
  const store = {
    load() {
      let text = null;
      try {
        text = window.localStorage.getItem(STATE_KEY);
      } catch (_) {
        text = null;
      }
      return parsePersistedState(text);
    },
    save() {
      const text = serializePersistedState({
        preset: state.currentPreset,
        monitorSec: view.el.monitorSec.value,
        monitorMode: view.el.monitorMode.value,
        compareInterval: view.el.compareInterval.value,
        watchlist: Array.from(state.watchlist.values()),
        alertHistory: state.alertHistory,
        monitoringOn: state.monitoringEnabled,
      });
      try {
        window.localStorage.setItem(STATE_KEY, text);
      } catch (err) {
        console.warn("保存状态失败:", errorText(err));
      }
    },
    loadUser() {
      return parseStoredUser(window.localStorage.getItem(AUTH_USER_KEY));
    },
    storedLogin() {
      const token = window.localStorage.getItem(AUTH_TOKEN_KEY);
      const user = parseStoredUser(window.localStorage.getItem(AUTH_USER_KEY));
      return token && user ? { token, user } : null;
    },
    // The token is stored only when it is a real text; a confirmed answer without a user record
    // leaves no record behind rather than a text such as "undefined".
    saveLogin(token, user) {
      if (typeof token === "string" && token !== "") window.localStorage.setItem(AUTH_TOKEN_KEY, token);
      if (isObject(user)) window.localStorage.setItem(AUTH_USER_KEY, JSON.stringify(user));
      else window.localStorage.removeItem(AUTH_USER_KEY);
    },
    saveUser(user) {
      window.localStorage.setItem(AUTH_USER_KEY, JSON.stringify(user));
    },
    token() {
      return window.localStorage.getItem(AUTH_TOKEN_KEY) || "";
    },
    clearLogin() {
      window.localStorage.removeItem(AUTH_TOKEN_KEY);
      window.localStorage.removeItem(AUTH_USER_KEY);
    },
  };

  // ---------------------------------------------------------------------------------------------
  // Bridge: the only way page logic reaches the backend commands
  // ---------------------------------------------------------------------------------------------

  // The shell may finish its set-up after the page has loaded, so the call function is looked up
  // afresh at every call: public interface first, then the internal one.
  function findShellInvoke(win) {
    const candidates = [win.ferrantShell, win.__ferrantShellInternals];
    for (const shell of candidates) {
      if (shell && typeof shell.invoke === "function") return (command, args) => shell.invoke(command, args);
    }
    return null;
  }

  function findShellListen(win) {
    const candidates = [win.ferrantShell, win.__ferrantShellInternals];
    for (const shell of candidates) {
      if (shell && typeof shell.listen === "function") return (name, handler) => shell.listen(name, handler);
    }
    return null;
  }

  // The shell rejects with the command's error text (a plain string); callers read `.message`.
  function toError(reason) {
    if (reason instanceof Error) return reason;
    if (typeof reason === "string") return new Error(reason);
    if (reason && typeof reason.message === "string") return new Error(reason.message);
    return new Error(reason === undefined || reason === null ? "" : String(reason));
  }

  function isBlank(value) {
    return value === undefined || value === null || value === "" || value === 0;
  }

  function orNull(value) {
    return isBlank(value) ? null : value;
  }

  function orDefault(value, fallback) {
    return isBlank(value) ? fallback : value;
  }

  function toNumberOrNull(value) {
    if (isBlank(value)) return null;
    if (typeof value === "string" && value.trim() === "") return null;
    const n = Number(value);
    return Number.isNaN(n) || n === 0 ? null : n;
  }

  function itemsOf(result) {
    return { items: Array.isArray(result) ? result : [] };
  }

  function createDesktopApi(win) {
    async function call(command, args) {
      const invoke = findShellInvoke(win);
      if (!invoke) throw new Error(BRIDGE_NOT_READY);
      try {
        return await invoke(command, args);
      } catch (reason) {
        throw toError(reason);
      }
    }

    return {
      searchStocks(keyword, limit) {
        return call("search_stocks", {
          keyword,
          limit: limit === undefined || limit === null ? 20 : limit,
        }).then(itemsOf);
      },
      analyzeStock(payload) {
        return call("analyze_stock", payload);
      },
      detectTrack(code, name, compareInterval) {
        return call("detect_track", {
          code,
          name: name === undefined || name === null || name === "" ? null : name,
          compareInterval: toNumberOrNull(compareInterval),
        });
      },
      autoPick(payload) {
        const p = payload || {};
        return call("auto_pick", {
          preset: orNull(p.preset),
          scoreThreshold: orNull(p.score_threshold),
          majorSpikeRatio: orNull(p.major_spike_ratio),
          confirmWindow: orNull(p.confirm_window),
          universeLimit: orDefault(p.universeLimit, 50),
          pickTop: orDefault(p.pickTop, 8),
          levelL1: orNull(p.level_l1),
          levelL2: orNull(p.level_l2),
          levelL3: orNull(p.level_l3),
        }).then(itemsOf);
      },
      checkForUpdates() {
        if (!findShellInvoke(win)) return Promise.resolve({ ...NO_SHELL_UPDATE_ANSWER });
        return call("check_for_updates", {});
      },
      installLatestUpdate() {
        return call("install_latest_update", {});
      },
    };
  }

  // An embedding host may bring its own bridge; it is kept.
  if (!window.desktopApi) window.desktopApi = createDesktopApi(window);

  // ---------------------------------------------------------------------------------------------
  // Pure rules and formatters
  // ---------------------------------------------------------------------------------------------

  function isObject(value) {
    return value !== null && typeof value === "object" && !Array.isArray(value);
  }

  function nonEmptyText(value, fallback) {
    return typeof value === "string" && value !== "" ? value : fallback;
  }

  function pad2(n) {
    return String(n).padStart(2, "0");
  }

  /** A number as plain text; "-" for anything that is not a finite number. */
  function formatNumber(value) {
    return typeof value === "number" && Number.isFinite(value) ? String(value) : "-";
  }

  function formatLocalDate(date) {
    return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
  }

  function errorText(err) {
    if (err && typeof err.message === "string") return err.message;
    return err === undefined || err === null ? "" : String(err);
  }

  /** Local weekday and clock only; no holiday calendar. Both session ends count as trading. */
  function isTradingSession(now) {
    const day = now.getDay();
    if (day === 0 || day === 6) return false;
    const m = now.getHours() * 60 + now.getMinutes();
    return (m >= 570 && m <= 690) || (m >= 780 && m <= 900);
  }

  /** The polling field as seconds: 60 for 0 or not a number, never under the minimum. */
  function pollingSeconds(fieldValue) {
    const n = Number(fieldValue);
    const sec = !Number.isFinite(n) || n === 0 ? MONITOR.DEFAULT_INTERVAL_SEC : n;
    return Math.max(MONITOR.MIN_INTERVAL_SEC, sec);
  }

  function minutesToNextOpening(now) {
    const c = now.getHours() * 60 + now.getMinutes();
    const day = now.getDay();
    if (day === 6) return 2 * 1440 + 570 - c;
    if (day === 0) return 1440 + 570 - c;
    if (c < 570) return 570 - c;
    if (c >= 690 && c < 780) return 780 - c;
    return 1440 - c + 570;
  }

  /** The wait before the next cycle and the hint that explains it. */
  function computeNextDelayMs(fieldValue, mode, now) {
    const sec = pollingSeconds(fieldValue);
    if (mode === "always") return { delayMs: sec * 1000, hint: `固定频率扫描：每 ${sec} 秒` };
    if (isTradingSession(now)) return { delayMs: sec * 1000, hint: `交易时段：每 ${sec} 秒` };
    const waitSec = Math.max(MIN_OFF_HOURS_WAIT_SEC, minutesToNextOpening(now) * 60);
    const resume = new Date(now.getTime() + waitSec * 1000);
    return {
      delayMs: waitSec * 1000,
      hint: `非交易时段，${resume.getHours()}:${pad2(resume.getMinutes())} 自动恢复扫描`,
    };
  }

  /** Start is refused for anything that is not a finite number of at least the minimum. */
  function validStartSeconds(fieldValue) {
    const n = Number(fieldValue);
    return Number.isFinite(n) && n >= MONITOR.MIN_INTERVAL_SEC ? n : null;
  }

  function scanBadgeText(successes, failures, alerts) {
    const parts = [`${successes} 只完成`];
    if (failures > 0) parts.push(`${failures} 只失败`);
    if (alerts > 0) parts.push(`${alerts} 只预警`);
    return parts.join(" | ");
  }

  function isAuthFailure(text) {
    return text.includes("401") || text.includes("unauthorized");
  }

  function alertKey(latest) {
    return [latest.date, latest.score, latest.level].map((part) => String(part)).join("-");
  }

  function reasonTexts(latest) {
    return Array.isArray(latest.reasons) ? latest.reasons.map((r) => String(r)) : [];
  }

  function shortReasons(latest) {
    const reasons = reasonTexts(latest).slice(0, 3);
    return reasons.length > 0 ? reasons.join(" | ") : "-";
  }

  function notificationContent(entry, latest) {
    const label = nonEmptyText(latest.level_label, DEFAULT_LEVEL_LABEL);
    return {
      title: `${label}: ${entry.name}(${entry.code})`,
      body: `评分 ${formatNumber(latest.score)} | 量比 ${formatNumber(latest.vol_ratio)} | ${reasonTexts(latest).join(", ")}`,
    };
  }

  function toneFor(level) {
    return TONES[level] || TONES.L1;
  }

  function buildHistoryRow(entry, latest, now) {
    return {
      detectTime: now.toLocaleString(),
      name: entry.name,
      code: entry.code,
      alertTime: nonEmptyText(latest.date, "-"),
      score: latest.score,
      volRatio: latest.vol_ratio,
      level: nonEmptyText(latest.level, "NONE"),
      levelLabel: nonEmptyText(latest.level_label, ""),
      direction: nonEmptyText(latest.direction, ""),
      reasons: shortReasons(latest),
    };
  }

  /** Newest first, cut to the history limit. */
  function prependHistory(history, row) {
    return [row].concat(history).slice(0, MONITOR.MAX_HISTORY_ENTRIES);
  }

  function buildRecentRow(result, name, now) {
    const latest = isObject(result.latest) ? result.latest : {};
    const summary = isObject(result.summary) ? result.summary : {};
    const date = nonEmptyText(latest.date, "");
    return {
      name: nonEmptyText(name, ""),
      alertTime: date ? `${formatLocalDate(now)} ${date}` : formatLocalDate(now),
      detectTime: now.toLocaleTimeString(),
      score: latest.score,
      volRatio: latest.vol_ratio,
      level: nonEmptyText(latest.level, "NONE"),
      levelLabel: nonEmptyText(latest.level_label, DEFAULT_LEVEL_LABEL),
      direction: nonEmptyText(latest.direction, ""),
      prediction: nonEmptyText(summary.prediction, "-"),
      predColor: nonEmptyText(summary.pred_color, "neutral"),
      predConfidence: typeof summary.pred_confidence === "number" ? summary.pred_confidence : 0,
      predReasons: Array.isArray(summary.pred_reasons) ? summary.pred_reasons.map((r) => String(r)) : [],
      reasons: shortReasons(latest),
    };
  }

  /** One row per name: a known name is replaced where it stands, a new one goes to the front. */
  function upsertRecent(rows, row) {
    const at = rows.findIndex((r) => r.name === row.name);
    const next = rows.slice();
    if (at >= 0) next[at] = row;
    else next.unshift(row);
    return next.slice(0, MAX_RECENT_ALERTS);
  }

  function directionArrow(direction) {
    return direction === "DOWN" ? "↓跌" : "↑涨";
  }

  function directionClass(direction) {
    return direction === "DOWN" ? "dir-down" : "dir-up";
  }

  function historyBadge(row) {
    const level = typeof row.level === "string" ? row.level : "";
    const classes = ["level-badge"];
    if (level !== "") classes.push(`level-${level.toLowerCase()}`);
    classes.push(directionClass(row.direction));
    const label = nonEmptyText(row.levelLabel, nonEmptyText(level, "-"));
    return { className: classes.join(" "), text: `${label} ${directionArrow(row.direction)}` };
  }

  function recentBadge(row) {
    const classes = ["level-badge"];
    if (row.level !== "NONE") classes.push(`level-${String(row.level).toLowerCase()}`);
    classes.push(directionClass(row.direction));
    return { className: classes.join(" "), text: `${row.levelLabel} ${directionArrow(row.direction)}` };
  }

  function trendTag(row) {
    const colour = row.predColor === "down" ? "pred-down" : row.predColor === "up" ? "pred-up" : "pred-neutral";
    const confidence = row.predConfidence !== 0 ? `${row.predConfidence}%` : "";
    return {
      className: `prediction ${colour}`,
      text: `${row.prediction} ${confidence}`,
      reasons: row.predReasons.join("，"),
    };
  }

  function watchState(latest) {
    if (!latest) return "未扫描";
    return latest.triggered === true ? "触发预警" : "未触发";
  }

  function watchBadge(latest) {
    const classes = ["level-badge"];
    if (latest && typeof latest.level === "string" && latest.level !== "" && latest.level !== "NONE") {
      classes.push(`level-${latest.level.toLowerCase()}`);
    }
    return { className: classes.join(" "), text: latest ? nonEmptyText(latest.level_label, "-") : "-" };
  }

  function pageCount(entryCount) {
    return Math.max(1, Math.ceil(entryCount / MONITOR.PAGE_SIZE));
  }

  /** The QR id: X-QR-UUID, else the last word of the raw login code, else null. */
  function qrIdFromHeaders(uuidHeader, rawCodeHeader) {
    const uuid = typeof uuidHeader === "string" ? uuidHeader.trim() : "";
    if (uuid !== "") return uuid;
    const words = typeof rawCodeHeader === "string" ? rawCodeHeader.split(" ").filter((w) => w !== "") : [];
    return words.length > 0 ? words[words.length - 1] : null;
  }

  function loginCodeFor(qrId) {
    return `login ${CONFIG.APP_ID} ${qrId}`;
  }

  /** Progress of one "update-progress" payload, or null when it carries no usable size. */
  function progressModel(payload) {
    if (!isObject(payload)) return null;
    const done = payload.downloaded_bytes;
    const total = payload.total_bytes;
    if (typeof done !== "number" || typeof total !== "number" || !(done > 0) || !(total > 0)) return null;
    const percent = Math.min(100, Math.round((done / total) * 100));
    const mb = (bytes) => (bytes / 1048576).toFixed(1);
    return { percent, text: `正在下载更新包 (${mb(done)}MB / ${mb(total)}MB)...` };
  }

  function storedText(value) {
    if (typeof value === "string") return value;
    if (typeof value === "number" && Number.isFinite(value)) return String(value);
    return "";
  }

  /**
   * Reads the saved state leniently. Null when nothing can be restored. Each unusable watchlist or
   * history element is skipped on its own so that the next save keeps all the others.
   */
  function parsePersistedState(text) {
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
      };
    }
    if (Array.isArray(data.watchlist)) {
      const byCode = new Map();
      for (const item of data.watchlist) {
        if (!isObject(item)) continue;
        const code = storedText(item.code).trim();
        if (code === "") continue;
        byCode.set(code, {
          code,
          name: nonEmptyText(storedText(item.name), code),
          lastAlertKey: storedText(item.lastAlertKey),
        });
      }
      restored.watchlist = Array.from(byCode.values());
    }
    if (Array.isArray(data.alertHistory)) {
      restored.alertHistory = data.alertHistory.filter(isObject).slice(0, MONITOR.MAX_HISTORY_ENTRIES);
    }
    return restored;
  }

  /** The saved state as JSON text, members in their fixed order. */
  function serializePersistedState(snapshot) {
    const historyRow = (r) => ({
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
    return JSON.stringify({
      settings: {
        preset: snapshot.preset,
        monitorSec: snapshot.monitorSec,
        monitorMode: snapshot.monitorMode,
        compareInterval: snapshot.compareInterval,
      },
      watchlist: snapshot.watchlist.map((e) => ({ code: e.code, name: e.name, lastAlertKey: e.lastAlertKey || "" })),
      alertHistory: snapshot.alertHistory.map(historyRow),
      monitoringOn: snapshot.monitoringOn === true,
    });
  }

  function parseStoredUser(text) {
    if (typeof text !== "string") return null;
    try {
      const user = JSON.parse(text);
      return isObject(user) ? user : null;
    } catch (_) {
      return null;
    }
  }

  const pure = Object.freeze({
    createDesktopApi,
    formatNumber,
    formatLocalDate,
    isTradingSession,
    pollingSeconds,
    computeNextDelayMs,
    validStartSeconds,
    scanBadgeText,
    isAuthFailure,
    alertKey,
    shortReasons,
    notificationContent,
    toneFor,
    buildHistoryRow,
    prependHistory,
    buildRecentRow,
    upsertRecent,
    historyBadge,
    recentBadge,
    trendTag,
    watchState,
    watchBadge,
    pageCount,
    qrIdFromHeaders,
    progressModel,
    parsePersistedState,
    serializePersistedState,
    parseStoredUser,
  });
  window.__tidewellPure = pure;

  // Outside the browser (unit tests in a vm context) only the sections above are wanted.
  if (typeof document === "undefined") return;

  // ---------------------------------------------------------------------------------------------
  // View: element references and drawing (outside text only through textContent)
  // ---------------------------------------------------------------------------------------------
  function h(tag, props, children) {
    const node = document.createElement(tag);
    const p = props || {};
    if (p.className) node.className = p.className;
    if (p.text !== undefined) node.textContent = p.text;
    if (p.attrs) for (const [k, v] of Object.entries(p.attrs)) node.setAttribute(k, v);
    if (p.dataset) for (const [k, v] of Object.entries(p.dataset)) node.dataset[k] = v;
    for (const child of children || []) node.appendChild(child);
    return node;
  }

  function emptyRow(text, columns) {
    return h("tr", null, [h("td", { className: "empty-row", text, attrs: { colspan: String(columns) } })]);
  }

  function cell(text, className) {
    return h("td", { className, text });
  }

  const ELEMENT_IDS = [
    "appShell", "loginGate", "qrImageGate", "loginStatusGate", "refreshQrBtn",
    "checkUpdateBtn", "updateBadgeDot", "currentVersionLabel", "userBar",
    "updateModal", "updateNewVersion", "updateNotesContent", "updateProgressWrap", "updateProgressBar",
    "updateProgressText", "updateProgressPercent", "closeUpdateModalBtn", "updateLaterBtn", "startUpdateBtn",
    "loginModal", "closeModalBtn", "qrImage", "loginCodeText", "loginStatus", "refreshModalQrBtn",
    "pulseDot", "toggleMonitorBtn", "scanNowBtn", "monitorSec", "compareInterval", "monitorMode", "monitorHint",
    "scanStatus", "latestAlerts", "historyBody", "clearHistoryBtn",
    "keyword", "searchBtn", "autoPickBtn", "searchResults", "status", "watchlistCount", "monitorBody",
    "pagination", "presetHint", "saveParamsBtn", "saveParamsStatus",
  ];

  const view = {
    el: {},

    cacheElements() {
      for (const id of ELEMENT_IDS) this.el[id] = document.getElementById(id);
    },

    setStatus(text, type) {
      this.el.status.textContent = text;
      this.el.status.dataset.type = type === "ok" || type === "error" ? type : "normal";
    },

    activateTab(name) {
      document.querySelectorAll(".tab").forEach((b) => b.classList.toggle("active", b.dataset.tab === name));
      document.querySelectorAll(".tab-panel").forEach((p) => p.classList.toggle("active", p.id === `tab-${name}`));
    },

    activateSubTab(button) {
      const panel = button.closest(".tab-panel");
      const name = button.dataset.subtab;
      panel.querySelectorAll(".sub-tab").forEach((b) => b.classList.toggle("active", b === button));
      panel.querySelectorAll(".subtab-panel").forEach((p) => p.classList.toggle("active", p.id === `subtab-${name}`));
    },

    renderPresets() {
      document.querySelectorAll(".preset-btn").forEach((b) => {
        b.classList.toggle("active", b.dataset.preset === state.currentPreset);
      });
      const preset = Object.prototype.hasOwnProperty.call(PRESETS, state.currentPreset) ? PRESETS[state.currentPreset] : null;
      if (preset) this.el.presetHint.textContent = preset.hint;
    },

    renderChips(items) {
      const list = this.el.searchResults;
      list.replaceChildren();
      if (items.length === 0) {
        list.appendChild(h("span", { className: "chip chip-empty", text: "未找到匹配股票" }));
        return;
      }
      for (const item of items) {
        const code = storedText(item.code);
        const name = storedText(item.name);
        list.appendChild(h("button", {
          className: "chip add-stock",
          text: `${name} (${code})`,
          attrs: { type: "button" },
          dataset: { code, name },
        }));
      }
    },

    renderWatchlist() {
      const entries = Array.from(state.watchlist.values());
      const n = entries.length;
      this.el.watchlistCount.textContent = n > 0 ? `${n} 只` : "";
      const body = this.el.monitorBody;
      body.replaceChildren();
      this.el.pagination.replaceChildren();
      if (n === 0) {
        body.appendChild(emptyRow("暂无监控股票，请先搜索添加", 7));
        return;
      }
      const pages = pageCount(n);
      if (state.currentPage > pages) state.currentPage = pages;
      const start = (state.currentPage - 1) * MONITOR.PAGE_SIZE;
      for (const entry of entries.slice(start, start + MONITOR.PAGE_SIZE)) {
        const latest = entry.latest;
        const badge = watchBadge(latest);
        const stateText = watchState(latest);
        body.appendChild(h("tr", null, [
          cell(`${entry.name} (${entry.code})`, "cell-name"),
          cell(stateText, latest && latest.triggered === true ? "cell-state triggered" : "cell-state"),
          h("td", null, [h("span", { className: badge.className, text: badge.text })]),
          cell(formatNumber(latest ? latest.score : undefined), "cell-num"),
          cell(formatNumber(latest ? latest.vol_ratio : undefined), "cell-num"),
          cell(entry.updatedAt || "-", entry.updatedAt.startsWith("失败") ? "cell-time failed" : "cell-time"),
          h("td", null, [h("button", {
            className: "btn btn-small rm-btn", text: "移除", attrs: { type: "button" }, dataset: { code: entry.code },
          })]),
        ]));
      }
      if (pages >= 2) this.renderPager(pages);
    },

    renderPager(pages) {
      const pager = this.el.pagination;
      const button = (text, target, disabled, active) => {
        const b = h("button", {
          className: active ? "page-btn active" : "page-btn", text, attrs: { type: "button" },
          dataset: { page: String(target) },
        });
        b.disabled = disabled;
        return b;
      };
      pager.appendChild(button("上一页", state.currentPage - 1, state.currentPage === 1, false));
      for (let p = 1; p <= pages; p += 1) pager.appendChild(button(String(p), p, false, p === state.currentPage));
      pager.appendChild(button("下一页", state.currentPage + 1, state.currentPage === pages, false));
    },

    renderHistory() {
      const body = this.el.historyBody;
      body.replaceChildren();
      if (state.alertHistory.length === 0) {
        body.appendChild(emptyRow("暂无预警历史", 8));
        return;
      }
      for (const row of state.alertHistory) {
        const badge = historyBadge(row);
        body.appendChild(h("tr", null, [
          cell(nonEmptyText(storedText(row.detectTime), "-"), "cell-time"),
          cell(storedText(row.name), "cell-name"),
          cell(storedText(row.code), "cell-code"),
          cell(nonEmptyText(storedText(row.alertTime), "-"), "cell-time"),
          h("td", null, [h("span", { className: badge.className, text: badge.text })]),
          cell(formatNumber(row.score), "cell-num"),
          cell(formatNumber(row.volRatio), "cell-num"),
          cell(storedText(row.reasons), "cell-reasons"),
        ]));
      }
    },

    renderRecentAlerts() {
      const body = this.el.latestAlerts;
      body.replaceChildren();
      if (state.recentAlerts.length === 0) {
        body.appendChild(emptyRow("暂无预警", 7));
        return;
      }
      for (const row of state.recentAlerts) {
        const badge = recentBadge(row);
        const trend = trendTag(row);
        const trendCell = h("td", null, [h("span", { className: trend.className, text: trend.text })]);
        if (trend.reasons !== "") trendCell.appendChild(h("div", { className: "pred-reasons", text: trend.reasons }));
        body.appendChild(h("tr", null, [
          cell(row.name, "cell-name"),
          h("td", null, [h("span", { className: badge.className, text: badge.text })]),
          cell(formatNumber(row.score), "cell-num"),
          cell(formatNumber(row.volRatio), "cell-num"),
          trendCell,
          cell(nonEmptyText(row.alertTime, "-"), "cell-time"),
          cell(nonEmptyText(row.reasons, "-"), "cell-reasons"),
        ]));
      }
    },

    renderMonitorButton() {
      const on = state.monitoringEnabled;
      const b = this.el.toggleMonitorBtn;
      b.textContent = on ? "停止监控" : "开始监控";
      b.classList.toggle("btn-primary", !on);
      b.classList.toggle("btn-ghost", on);
      this.el.pulseDot.classList.toggle("active", on);
    },

    setScanBadge(text, className) {
      const badge = this.el.scanStatus;
      badge.textContent = text;
      badge.className = className ? `scan-status ${className}` : "scan-status";
    },

    showGate() {
      state.gateShown = true;
      this.el.appShell.hidden = true;
      this.el.loginGate.hidden = false;
    },

    showMain() {
      state.gateShown = false;
      this.el.loginGate.hidden = true;
      this.el.appShell.hidden = false;
    },

    setLoginStatus(element, text, className) {
      element.textContent = text;
      element.className = className ? `login-status ${className}` : "login-status";
    },

    resetQrImage(img) {
      if (img.dataset.objectUrl) URL.revokeObjectURL(img.dataset.objectUrl);
      delete img.dataset.objectUrl;
      img.removeAttribute("src");
      img.classList.remove("loaded");
      img.classList.add("loading");
    },

    showQrImage(img, blob) {
      const url = URL.createObjectURL(blob);
      img.dataset.objectUrl = url;
      img.onload = () => {
        img.classList.remove("loading");
        img.classList.add("loaded");
      };
      img.src = url;
    },

    renderLoginCode(code) {
      const line = this.el.loginCodeText;
      line.replaceChildren();
      if (!code) return;
      line.append("发送 ", h("code", { className: "login-code-value", text: code }), " 到公众号");
    },

    renderUserBar() {
      const bar = this.el.userBar;
      bar.replaceChildren();
      const user = state.currentUser;
      if (!user) {
        bar.appendChild(h("button", { className: "btn btn-ghost btn-small", text: "登录", attrs: { id: "loginBtn", type: "button" } }));
        return;
      }
      const avatar = h("img", { className: "user-avatar", attrs: { alt: "" } });
      const avatarUrl = storedText(user.avatarUrl);
      if (avatarUrl) {
        avatar.addEventListener("error", () => { avatar.hidden = true; });
        avatar.src = avatarUrl;
      } else {
        avatar.hidden = true;
      }
      const nickname = nonEmptyText(storedText(user.nickname), "已登录");
      bar.appendChild(h("div", { className: "user-card" }, [
        avatar,
        h("span", { className: "user-nickname", text: nickname, attrs: { id: "nicknameText" } }),
        h("button", { className: "icon-btn", text: "✎", attrs: { id: "editNicknameBtn", type: "button", title: "修改昵称" } }),
      ]));
      bar.appendChild(h("button", { className: "btn btn-ghost btn-small", text: "退出", attrs: { id: "logoutBtn", type: "button" } }));
    },

    beginNicknameEdit() {
      const text = document.getElementById("nicknameText");
      const button = document.getElementById("editNicknameBtn");
      if (!text || !button) return null;
      const input = h("input", { className: "nickname-input", attrs: { id: "nicknameInput", type: "text" } });
      input.value = state.currentUser ? storedText(state.currentUser.nickname) : "";
      text.replaceWith(input);
      button.textContent = "✓";
      button.title = "保存";
      button.classList.add("saving");
      input.focus();
      input.select();
      return input;
    },

    showUpdateModal(info) {
      const version = storedText(info.version);
      this.el.updateNewVersion.textContent = `v${version}`;
      this.el.updateNotesContent.textContent = nonEmptyText(info.body, "常规功能优化与性能稳定性提升。");
      this.el.updateProgressWrap.hidden = true;
      this.el.startUpdateBtn.disabled = false;
      this.el.startUpdateBtn.textContent = "立即更新并重启";
      this.el.updateModal.hidden = false;
    },

    setProgress(widthPercent, percentText, text) {
      this.el.updateProgressBar.style.width = `${widthPercent}%`;
      this.el.updateProgressPercent.textContent = percentText;
      this.el.updateProgressText.textContent = text;
    },
  };

  // ---------------------------------------------------------------------------------------------
  // Controller: watchlist, search and presets
  // ---------------------------------------------------------------------------------------------
  function addStock(code, name) {
    const key = storedText(code).trim();
    if (key === "") return;
    if (!state.watchlist.has(key)) {
      state.watchlist.set(key, { code: key, name: nonEmptyText(storedText(name), key), latest: null, updatedAt: "", lastAlertKey: "" });
    }
    view.renderWatchlist();
    store.save();
  }

  function removeStock(code) {
    state.watchlist.delete(code);
    view.renderWatchlist();
    store.save();
  }

  function restoreState() {
    const restored = store.load();
    if (!restored) return false;
    try {
      if (restored.settings) {
        const s = restored.settings;
        state.currentPreset = s.preset;
        if (s.monitorSec !== "") view.el.monitorSec.value = s.monitorSec;
        if (s.monitorMode !== "") view.el.monitorMode.value = s.monitorMode;
        if (s.compareInterval !== "") view.el.compareInterval.value = s.compareInterval;
      }
      view.renderPresets();
      for (const item of restored.watchlist) {
        state.watchlist.set(item.code, { ...item, latest: null, updatedAt: "" });
      }
      state.alertHistory = restored.alertHistory;
      return restored.monitoringOn;
    } catch (err) {
      console.warn("恢复状态失败:", errorText(err));
      return false;
    }
  }

  async function searchStocks() {
    const keyword = view.el.keyword.value.trim();
    if (keyword === "") {
      view.setStatus("请输入股票名或代码", "error");
      return;
    }
    view.setStatus("正在搜索股票...", "normal");
    try {
      const result = await api().searchStocks(keyword, 20);
      view.renderChips(result && Array.isArray(result.items) ? result.items : []);
      view.setStatus("搜索完成，点击条目可加入监控", "ok");
    } catch (err) {
      view.setStatus(`搜索失败: ${errorText(err)}`, "error");
    }
  }

  async function autoPick() {
    view.setStatus("自动选股中，约需 2 分钟...", "normal");
    view.el.autoPickBtn.disabled = true;
    try {
      const result = await api().autoPick({ preset: state.currentPreset, universeLimit: 50, pickTop: 8 });
      const picks = result && Array.isArray(result.items) ? result.items : [];
      for (const pick of picks) addStock(pick.code, pick.name);
      view.renderChips(picks);
      view.setStatus(`自动选股完成，已加入 ${picks.length} 只`, "ok");
    } catch (err) {
      view.setStatus(`自动选股失败: ${errorText(err)}`, "error");
    } finally {
      view.el.autoPickBtn.disabled = false;
    }
  }

  function choosePreset(key) {
    state.currentPreset = key;
    view.renderPresets();
    store.save();
  }

  function saveParams() {
    store.save();
    view.el.saveParamsStatus.textContent = "设置已保存";
    view.el.saveParamsStatus.dataset.type = "ok";
    setTimeout(() => { view.el.saveParamsStatus.textContent = ""; }, SAVE_STATUS_CLEAR_MS);
  }

  // ---------------------------------------------------------------------------------------------
  // Controller: monitor scheduler and scan cycle
  // ---------------------------------------------------------------------------------------------
  function scheduleNextMonitorTick(immediate) {
    if (!state.monitoringEnabled) return;
    if (state.monitorTimer !== null) clearTimeout(state.monitorTimer);
    let delayMs = 0;
    if (!immediate) {
      const next = computeNextDelayMs(view.el.monitorSec.value, view.el.monitorMode.value, new Date());
      view.el.monitorHint.textContent = next.hint;
      delayMs = next.delayMs;
    }
    state.monitorTimer = setTimeout(async () => {
      state.monitorTimer = null;
      if (!state.monitoringEnabled) return;
      await scanWatchlistOnce();
      scheduleNextMonitorTick(false);
    }, delayMs);
  }

  function toggleMonitor() {
    if (state.monitoringEnabled) {
      state.monitoringEnabled = false;
      if (state.monitorTimer !== null) clearTimeout(state.monitorTimer);
      state.monitorTimer = null;
      view.setStatus("监控已停止", "normal");
    } else {
      const sec = validStartSeconds(view.el.monitorSec.value);
      if (sec === null) {
        view.setStatus("监控间隔建议不小于10秒", "error");
        return;
      }
      state.monitoringEnabled = true;
      scheduleNextMonitorTick(true);
      view.setStatus(`监控已启动，每 ${sec} 秒扫描一次`, "ok");
    }
    view.renderMonitorButton();
    store.save();
  }

  function logOutLocally() {
    state.currentUser = null;
    store.clearLogin();
    view.renderUserBar();
  }

  async function scanWatchlistOnce() {
    if (state.scanInFlight) return;
    // Nobody is logged in while the gate is shown: the timer chain may run on, but no stock is
    // scanned and no alert raised until a login brings the main area back.
    if (state.gateShown) return;
    const entries = Array.from(state.watchlist.values());
    if (entries.length === 0) {
      view.setStatus("请先添加要监控的股票", "error");
      return;
    }
    state.scanInFlight = true;
    try {
      const n = entries.length;
      let successes = 0;
      let failures = 0;
      let alerts = 0;
      view.setScanBadge(`检测中 0/${n}`, "analyzing");
      for (let i = 0; i < n; i += 1) {
        const entry = entries[i];
        view.setScanBadge(`检测中 ${i + 1}/${n}：${entry.name}`, "analyzing");
        let result;
        try {
          result = await api().detectTrack(entry.code, entry.name, view.el.compareInterval.value);
        } catch (err) {
          const text = errorText(err);
          if (isAuthFailure(text)) {
            logOutLocally();
            checkLogin();
            return;
          }
          entry.updatedAt = `失败: ${text}`;
          failures += 1;
          continue;
        }
        const latest = result && isObject(result.latest) ? result.latest : null;
        entry.latest = latest;
        entry.updatedAt = new Date().toLocaleTimeString();
        successes += 1;
        if (latest && latest.triggered === true) {
          alerts += 1;
          notifyIfTriggered(entry, result);
        }
        updateRecentAlerts(result || {}, entry.name);
      }
      view.renderWatchlist();
      view.setScanBadge(scanBadgeText(successes, failures, alerts), "done");
      store.save();
    } finally {
      state.scanInFlight = false;
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Controller: alerts, notifications, tones and history
  // ---------------------------------------------------------------------------------------------
  function playAlertSound(level) {
    try {
      const AudioContextClass = window.AudioContext || window.webkitAudioContext;
      if (!AudioContextClass) return;
      const tone = toneFor(level);
      const ctx = new AudioContextClass();
      const oscillator = ctx.createOscillator();
      const gain = ctx.createGain();
      oscillator.type = tone.waveform;
      oscillator.frequency.value = tone.frequency;
      oscillator.connect(gain);
      gain.connect(ctx.destination);
      const t = ctx.currentTime;
      gain.gain.setValueAtTime(0.001, t);
      gain.gain.exponentialRampToValueAtTime(tone.peak, t + 0.02);
      gain.gain.exponentialRampToValueAtTime(0.001, t + tone.duration);
      oscillator.start(t);
      oscillator.stop(t + tone.duration + 0.01);
    } catch (_) {
      // No audio here: the alert goes on without its tone.
    }
  }

  function announce(entry, latest, level) {
    const N = window.Notification;
    if (typeof N !== "function") return;
    if (N.permission === "granted") {
      const content = notificationContent(entry, latest);
      try {
        new N(content.title, { body: content.body });
      } catch (_) {
        // A notification that cannot be shown is skipped; the tone and history still follow.
      }
      playAlertSound(level);
    } else if (N.permission === "default") {
      try {
        const asked = N.requestPermission();
        if (asked && typeof asked.catch === "function") asked.catch(() => {});
      } catch (_) {
        // A refused or failed request is ignored.
      }
      playAlertSound(level);
    }
  }

  function notifyIfTriggered(entry, result) {
    const latest = result && isObject(result.latest) ? result.latest : null;
    if (!latest || latest.triggered !== true) return;
    const key = alertKey(latest);
    if (key === entry.lastAlertKey) return;
    entry.lastAlertKey = key;
    announce(entry, latest, nonEmptyText(latest.level, "L1"));
    state.alertHistory = prependHistory(state.alertHistory, buildHistoryRow(entry, latest, new Date()));
    view.renderHistory();
    store.save();
  }

  function updateRecentAlerts(result, name) {
    state.recentAlerts = upsertRecent(state.recentAlerts, buildRecentRow(result, name, new Date()));
    view.renderRecentAlerts();
  }

  function clearHistory() {
    state.alertHistory = [];
    view.renderHistory();
    store.save();
    view.setStatus("已清空预警历史", "ok");
  }

  // ---------------------------------------------------------------------------------------------
  // Controller: login gate, login modal, user bar and account watch
  // ---------------------------------------------------------------------------------------------
  function qrLoginUrl() {
    return `${CONFIG.AUTH_BASE}/api/auth/qr-login?app_id=${encodeURIComponent(CONFIG.APP_ID)}`;
  }

  function qrStatusUrl(qrId) {
    return `${CONFIG.AUTH_BASE}/api/auth/qr-login/status?uuid=${encodeURIComponent(qrId)}`;
  }

  function profileUrl() {
    return `${CONFIG.AUTH_BASE}/api/user/profile`;
  }

  function checkLogin() {
    const user = state.currentUser;
    if (user && user.status === "blocked") {
      view.showGate();
      view.el.qrImageGate.hidden = true;
      view.setLoginStatus(view.el.loginStatusGate, TEXT_BLOCKED, "blocked");
      store.clearLogin();
      state.currentUser = null;
      return false;
    }
    if (!user) {
      view.showGate();
      view.el.qrImageGate.hidden = false;
      view.setLoginStatus(view.el.loginStatusGate, "正在加载...");
      requestAnimationFrame(() => setTimeout(startQRLoginGate, GATE_START_DELAY_MS));
      return false;
    }
    view.showMain();
    return true;
  }

  function resumeAfterLogin() {
    if (!state.restoredMonitoringOn || state.watchlist.size === 0) return;
    state.monitoringEnabled = true;
    scheduleNextMonitorTick(true);
    view.renderMonitorButton();
  }

  function finishLogin(delayMs, afterShown) {
    setTimeout(() => {
      view.showMain();
      if (afterShown) afterShown();
      resumeAfterLogin();
    }, delayMs);
  }

  function stopGatePoll() {
    if (state.gatePollTimer !== null) clearInterval(state.gatePollTimer);
    state.gatePollTimer = null;
  }

  function stopModalPoll() {
    if (state.modalPollTimer !== null) clearInterval(state.modalPollTimer);
    state.modalPollTimer = null;
  }

  async function startQRLoginGate() {
    stopGatePoll();
    state.qrGeneration += 1;
    state.gateConfirmed = false;
    const g = state.qrGeneration;
    const img = view.el.qrImageGate;
    view.resetQrImage(img);
    view.setLoginStatus(view.el.loginStatusGate, "正在获取二维码...");
    try {
      const response = await fetch(qrLoginUrl(), { cache: "no-store" });
      if (g !== state.qrGeneration) return;
      const qrId = qrIdFromHeaders(response.headers.get("X-QR-UUID"), response.headers.get("X-QR-Login-Code-Raw"));
      const blob = await response.blob();
      if (g !== state.qrGeneration) return;
      if (!qrId) {
        img.classList.remove("loading");
        view.setLoginStatus(view.el.loginStatusGate, TEXT_NO_QR_ID);
        return;
      }
      view.showQrImage(img, blob);
      view.setLoginStatus(view.el.loginStatusGate, "等待扫码...");
      startPollingGate(qrId, g);
    } catch (err) {
      if (g !== state.qrGeneration) return;
      img.classList.remove("loading");
      view.setLoginStatus(view.el.loginStatusGate, `获取二维码失败: ${errorText(err)}`);
    }
  }

  function startPollingGate(qrId, g) {
    stopGatePoll();
    state.gatePollTimer = setInterval(() => { pollGateOnce(qrId, g); }, GATE_POLL_MS);
  }

  // Polls are not serialised: answers may come late or out of order. Anything of an older
  // generation, or anything after this generation's confirmation, is dropped.
  async function pollGateOnce(qrId, g) {
    if (g !== state.qrGeneration) {
      stopGatePoll();
      return;
    }
    let answer;
    try {
      // no-store: the status must never come from a cache, and identical requests must not wait
      // for each other behind the browser's cache lock.
      const response = await fetch(qrStatusUrl(qrId), { cache: "no-store" });
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      answer = await response.json();
    } catch (_) {
      if (g === state.qrGeneration && !state.gateConfirmed) {
        stopGatePoll();
        view.setLoginStatus(view.el.loginStatusGate, TEXT_QR_EXPIRED);
      }
      return;
    }
    if (g !== state.qrGeneration || state.gateConfirmed) return;
    const status = isObject(answer) ? answer.status : undefined;
    const statusLine = view.el.loginStatusGate;
    if (status === "confirmed") {
      stopGatePoll();
      state.gateConfirmed = true;
      acceptConfirmedLogin(answer, statusLine, null);
    } else if (status === "blocked") {
      stopGatePoll();
      view.setLoginStatus(statusLine, TEXT_BLOCKED, "blocked");
    } else if (isObject(answer) && "error" in answer) {
      stopGatePoll();
      useStoredLoginOrExpire(statusLine, null);
    }
  }

  // A confirmed answer may come without a user record: the token is kept, no record is stored and
  // the user bar offers the login modal.
  function acceptConfirmedLogin(answer, statusLine, afterShown) {
    const user = isObject(answer.user) ? answer.user : null;
    if (user && user.status === "blocked") {
      view.setLoginStatus(statusLine, TEXT_BLOCKED, "blocked");
      store.clearLogin();
      state.currentUser = null;
      return;
    }
    view.setLoginStatus(statusLine, TEXT_LOGIN_OK, "confirmed");
    state.currentUser = user;
    store.saveLogin(answer.token, user);
    view.renderUserBar();
    finishLogin(LOGIN_DONE_DELAY_MS, afterShown);
  }

  function useStoredLoginOrExpire(statusLine, afterShown) {
    const stored = store.storedLogin();
    if (!stored) {
      view.setLoginStatus(statusLine, TEXT_QR_EXPIRED);
      return;
    }
    state.currentUser = stored.user;
    view.setLoginStatus(statusLine, TEXT_LOGIN_OK, "confirmed");
    view.renderUserBar();
    finishLogin(STORED_LOGIN_DELAY_MS, afterShown);
  }

  function openLoginModal() {
    view.el.loginModal.hidden = false;
    startQRLoginModal();
  }

  function closeLoginModal() {
    view.el.loginModal.hidden = true;
    stopModalPoll();
  }

  async function startQRLoginModal() {
    stopModalPoll();
    state.modalGeneration += 1;
    const g = state.modalGeneration;
    const img = view.el.qrImage;
    view.resetQrImage(img);
    view.renderLoginCode("");
    view.setLoginStatus(view.el.loginStatus, "正在获取二维码...");
    try {
      const response = await fetch(qrLoginUrl(), { cache: "no-store" });
      if (g !== state.modalGeneration) return;
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      const uuid = (response.headers.get("X-QR-UUID") || "").trim();
      const rawCode = (response.headers.get("X-QR-Login-Code-Raw") || "").trim();
      const blob = await response.blob();
      if (g !== state.modalGeneration) return;
      if (uuid === "") {
        img.classList.remove("loading");
        view.setLoginStatus(view.el.loginStatus, TEXT_NO_QR_ID);
        return;
      }
      view.showQrImage(img, blob);
      view.renderLoginCode(rawCode || loginCodeFor(uuid));
      view.setLoginStatus(view.el.loginStatus, "等待扫码...");
      state.modalPollTimer = setInterval(() => { pollModalOnce(uuid, g); }, MODAL_POLL_MS);
    } catch (err) {
      if (g !== state.modalGeneration) return;
      img.classList.remove("loading");
      view.setLoginStatus(view.el.loginStatus, `获取二维码失败: ${errorText(err)}`);
    }
  }

  // The modal ignores failed polls and keeps asking; only its generation guards late answers.
  async function pollModalOnce(qrId, g) {
    if (g !== state.modalGeneration) {
      stopModalPoll();
      return;
    }
    let answer;
    try {
      const response = await fetch(qrStatusUrl(qrId), { cache: "no-store" });
      answer = await response.json();
    } catch (_) {
      return;
    }
    if (g !== state.modalGeneration) return;
    const status = isObject(answer) ? answer.status : undefined;
    const statusLine = view.el.loginStatus;
    if (status === "confirmed") {
      stopModalPoll();
      acceptConfirmedLogin(answer, statusLine, stopModalPoll);
    } else if (status === "blocked") {
      stopModalPoll();
      view.setLoginStatus(statusLine, TEXT_BLOCKED, "blocked");
    } else if (isObject(answer) && "error" in answer) {
      stopModalPoll();
      useStoredLoginOrExpire(statusLine, stopModalPoll);
    }
  }

  function logout() {
    logOutLocally();
    view.showGate();
    startQRLoginGate();
  }

  async function saveNickname(input) {
    const name = input.value.trim();
    if (name === "" || !state.currentUser) {
      view.renderUserBar();
      return;
    }
    try {
      const response = await fetch(profileUrl(), {
        method: "PUT",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${store.token()}` },
        body: JSON.stringify({ nickname: name }),
      });
      if (response.ok && state.currentUser) {
        let answer = null;
        try {
          answer = await response.json();
        } catch (_) {
          answer = null;
        }
        const stored = isObject(answer) && typeof answer.nickname === "string" ? answer.nickname : name;
        state.currentUser = { ...state.currentUser, nickname: stored };
        store.saveUser(state.currentUser);
      }
    } catch (_) {
      // A failed change keeps the old nickname without a message.
    }
    view.renderUserBar();
  }

  async function watchAccountOnce() {
    if (!state.currentUser) return;
    try {
      const response = await fetch(profileUrl(), { cache: "no-store", headers: { Authorization: `Bearer ${store.token()}` } });
      if (!state.currentUser) return;
      if (response.status === 401) {
        logOutLocally();
        checkLogin();
        return;
      }
      if (!response.ok) return;
      const profile = await response.json();
      if (isObject(profile) && profile.status === "blocked") {
        logOutLocally();
        view.showGate();
        view.el.qrImageGate.hidden = true;
        view.setLoginStatus(view.el.loginStatusGate, TEXT_BLOCKED, "blocked");
      }
    } catch (_) {
      // Other answers and failures leave the user logged in.
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Controller: updates
  // ---------------------------------------------------------------------------------------------
  async function triggerCheckUpdate(manual) {
    const button = view.el.checkUpdateBtn;
    if (manual) button.style.opacity = "0.7";
    let info;
    try {
      info = await api().checkForUpdates();
    } catch (err) {
      if (manual) button.style.opacity = "";
      console.warn("检查更新出错:", err);
      if (manual) window.alert(`检查更新失败: ${errorText(err)}`);
      return;
    }
    if (manual) button.style.opacity = "";
    const answer = isObject(info) ? info : {};
    if (nonEmptyText(answer.current_version, "")) view.el.currentVersionLabel.textContent = `v${answer.current_version}`;
    if (answer.available === true) {
      view.el.updateBadgeDot.hidden = false;
      state.pendingUpdateInfo = answer;
      view.showUpdateModal(answer);
      return;
    }
    view.el.updateBadgeDot.hidden = true;
    if (manual) window.alert(`当前已是最新版本 (v${nonEmptyText(answer.current_version, "1.0.0")})`);
  }

  function closeUpdateModal() {
    if (state.isUpdating) return;
    view.el.updateModal.hidden = true;
  }

  async function startUpdate() {
    if (state.isUpdating) return;
    state.isUpdating = true;
    const button = view.el.startUpdateBtn;
    button.disabled = true;
    button.textContent = "正在准备更新...";
    view.el.updateProgressWrap.hidden = false;
    view.setProgress(5, "0%", "连接下载节点中...");
    let result;
    try {
      result = await api().installLatestUpdate();
    } catch (err) {
      console.error("更新失败:", err);
      state.isUpdating = false;
      button.disabled = false;
      button.textContent = "重试更新";
      window.alert(`更新失败: ${errorText(err) || "网络异常"}`);
      return;
    }
    if (result === null || result === undefined) {
      // Nothing was installed: say so and hand the dialog back instead of waiting for a restart.
      view.el.updateProgressText.textContent = "未检测到可用的更新包";
      state.isUpdating = false;
      button.disabled = false;
      button.textContent = "立即更新并重启";
      return;
    }
    view.setProgress(100, "100%", "更新包校验成功，正在重启应用...");
  }

  function onUpdateProgress(event) {
    const model = progressModel(event && event.payload);
    if (!model) return;
    view.setProgress(model.percent, `${model.percent}%`, model.text);
  }

  // ---------------------------------------------------------------------------------------------
  // Controller: event wiring
  // ---------------------------------------------------------------------------------------------
  function bindEvents() {
    const el = view.el;
    document.getElementById("tabs").addEventListener("click", (e) => {
      const button = e.target.closest(".tab");
      if (button) view.activateTab(button.dataset.tab);
    });
    document.querySelectorAll(".sub-tabs").forEach((row) => row.addEventListener("click", (e) => {
      const button = e.target.closest(".sub-tab");
      if (button) view.activateSubTab(button);
    }));

    el.searchBtn.addEventListener("click", searchStocks);
    el.autoPickBtn.addEventListener("click", autoPick);
    el.searchResults.addEventListener("click", (e) => {
      const chip = e.target.closest(".add-stock");
      if (!chip) return;
      const { code, name } = chip.dataset;
      addStock(code, name);
      view.setStatus(`已加入监控: ${name}(${code})`, "ok");
    });
    el.monitorBody.addEventListener("click", (e) => {
      const button = e.target.closest(".rm-btn");
      if (button) removeStock(button.dataset.code);
    });
    el.pagination.addEventListener("click", (e) => {
      const button = e.target.closest(".page-btn");
      if (!button || button.disabled) return;
      const target = Number(button.dataset.page);
      if (target >= 1 && target <= pageCount(state.watchlist.size)) {
        state.currentPage = target;
        view.renderWatchlist();
      }
    });
    document.querySelector(".preset-grid").addEventListener("click", (e) => {
      const card = e.target.closest(".preset-btn");
      if (card) choosePreset(card.dataset.preset);
    });
    el.saveParamsBtn.addEventListener("click", saveParams);

    el.toggleMonitorBtn.addEventListener("click", toggleMonitor);
    el.scanNowBtn.addEventListener("click", () => { scanWatchlistOnce(); });
    for (const field of [el.monitorSec, el.monitorMode, el.compareInterval]) {
      field.addEventListener("change", () => store.save());
    }
    el.clearHistoryBtn.addEventListener("click", clearHistory);

    el.refreshQrBtn.addEventListener("click", () => { startQRLoginGate(); });
    el.refreshModalQrBtn.addEventListener("click", () => { startQRLoginModal(); });
    el.closeModalBtn.addEventListener("click", closeLoginModal);
    el.loginModal.addEventListener("click", (e) => { if (e.target === el.loginModal) closeLoginModal(); });
    el.userBar.addEventListener("click", (e) => {
      const target = e.target.closest("button");
      if (!target) return;
      if (target.id === "loginBtn") openLoginModal();
      else if (target.id === "logoutBtn") logout();
      else if (target.id === "editNicknameBtn") {
        const input = document.getElementById("nicknameInput");
        if (input) saveNickname(input);
        else view.beginNicknameEdit();
      }
    });
    el.userBar.addEventListener("keydown", (e) => {
      if (e.target.id !== "nicknameInput") return;
      if (e.key === "Enter") saveNickname(e.target);
      else if (e.key === "Escape") view.renderUserBar();
    });

    el.checkUpdateBtn.addEventListener("click", () => { triggerCheckUpdate(true); });
    el.closeUpdateModalBtn.addEventListener("click", closeUpdateModal);
    el.updateLaterBtn.addEventListener("click", closeUpdateModal);
    el.updateModal.addEventListener("click", (e) => { if (e.target === el.updateModal) closeUpdateModal(); });
    el.startUpdateBtn.addEventListener("click", startUpdate);
  }

  function subscribeUpdateProgress() {
    const listen = findShellListen(window);
    if (!listen) return;
    try {
      Promise.resolve(listen("update-progress", onUpdateProgress)).catch((err) => {
        console.warn("订阅更新进度失败:", errorText(err));
      });
    } catch (err) {
      console.warn("订阅更新进度失败:", errorText(err));
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Boot
  // ---------------------------------------------------------------------------------------------
  function boot() {
    view.cacheElements();
    bindEvents();
    state.restoredMonitoringOn = restoreState() === true;
    view.renderWatchlist();
    view.renderHistory();
    view.renderMonitorButton();
    state.currentUser = store.loadUser();
    checkLogin();
    view.renderUserBar();
    setInterval(() => { watchAccountOnce(); }, ACCOUNT_WATCH_MS);
    subscribeUpdateProgress();
    setTimeout(() => { triggerCheckUpdate(false); }, UPDATE_CHECK_DELAY_MS);
  }

  boot();
})();
