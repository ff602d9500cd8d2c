// The bridge: the only way page logic reaches the backend commands (window.desktopApi).

const BRIDGE_NOT_READY = "桌面命令通道未就绪，请稍后重试";
const NO_SHELL_UPDATE_ANSWER = Object.freeze({ available: false, current_version: "1.0.0" });

// The shell may finish its set-up after the page has loaded, so its functions are looked up afresh
// at every call: public interface first, then the internal one.
function findShellFunction(win, name) {
  for (const shell of [win.ferrantShell, win.__ferrantShellInternals]) {
    if (shell && typeof shell[name] === "function") return (...args) => shell[name](...args);
  }
  return null;
}

/** The shell's command-call function, or null without a shell. */
export function findShellInvoke(win) {
  return findShellFunction(win, "invoke");
}

/** The shell's event-listen function, or null when the shell offers none. */
export function findShellListen(win) {
  return findShellFunction(win, "listen");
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

/** The bridge over the shell of `win`; every method rejects with an Error carrying the command's text. */
export function createDesktopApi(win) {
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
    // `volumeWindow` ("fresh" or "day") is sent only when given; the backend's default is "day".
    // `thresholds` holds the sensitivity keys (`sensitivity`, or the six numbers), none for the
    // detector's default.
    detectTrack(code, name, compareInterval, volumeWindow, thresholds) {
      const args = {
        code,
        name: name === undefined || name === null || name === "" ? null : name,
        compareInterval: toNumberOrNull(compareInterval),
      };
      if (volumeWindow === "fresh" || volumeWindow === "day") args.volumeWindow = volumeWindow;
      if (thresholds && typeof thresholds === "object") Object.assign(args, thresholds);
      return call("detect_track", args);
    },
    /** Today's minutes of the watched stocks through the monitor once per sensitivity. */
    replaySensitivity(args) {
      return call("replay_sensitivity", args);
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
    getMinuteChart(code) {
      return call("get_minute_chart", { code });
    },
    getDailyChart(code, count) {
      return call("get_daily_chart", { code, count });
    },
    getQuotes(codes) {
      return call("get_quotes", { codes: Array.isArray(codes) ? codes.map(String) : [] })
        .then((result) => (Array.isArray(result) ? result : []));
    },
    marketStatus(at, dataDate) {
      return call("market_status", { at: orNull(at), dataDate: orNull(dataDate) });
    },
    scanMarketRadar(preset) {
      return call("scan_market_radar", { preset: orNull(preset) });
    },
    checkForUpdates() {
      if (!findShellInvoke(win)) return Promise.resolve({ ...NO_SHELL_UPDATE_ANSWER });
      return call("check_for_updates", {});
    },
    installLatestUpdate() {
      return call("install_latest_update", {});
    },
    pushChannels() {
      return call("push_channels", {});
    },
    savePushChannel(channel) {
      return call("save_push_channel", channel);
    },
    deletePushChannel(id) {
      return call("delete_push_channel", { id });
    },
    syncPushChannels(plan) {
      return call("sync_push_channels", plan);
    },
    testPushChannel(id) {
      return call("test_push_channel", { id });
    },
    pushAlert(alert) {
      return call("push_alert", alert);
    },
    pushLog() {
      return call("push_log", {});
    },
    historyAdd(row) {
      return call("history_add", row);
    },
    historyQuery(filter) {
      return call("history_query", filter || {});
    },
    historyExport(filter) {
      return call("history_export", filter || {});
    },
    historyImport(rows) {
      return call("history_import", { rows: Array.isArray(rows) ? rows : [] });
    },
    historyImportSynced(rows) {
      return call("history_import_synced", { rows: Array.isArray(rows) ? rows : [] });
    },
    historyStockDays(code, days) {
      return call("history_stock_days", { code, days: typeof days === "number" ? days : 30 });
    },
    historyClear() {
      return call("history_clear", {});
    },
    alertOutcomes(filter) {
      return call("alert_outcomes", filter || {});
    },
    /** The window's question whether it may show desktop notifications: "granted", "denied" or "undecided". */
    askNotifications(again) {
      return call("ask_notifications", { again: again === true });
    },
  };
}

/** Installs the bridge on `win` unless an embedding host brought its own, which is kept. */
export function installDesktopApi(win) {
  if (!win.desktopApi) win.desktopApi = createDesktopApi(win);
}

/** The bridge in use, looked up at each call. */
export function api() {
  return globalThis.desktopApi;
}
