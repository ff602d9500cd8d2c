// The page's shared state: what more than one module reads, and what the saved state writes. What
// only one module uses is kept in that module. The settings are kept here as the user entered them
// (the fields show them; the saved state writes them).
import { normalizeAlertSettings } from "./alert-settings/rules.js";
import { MONITOR } from "./constants.js";
import { normalizeSensitivity } from "./sensitivity/rules.js";

export const DEFAULT_PRESET = "balanced";

export const state = {
  settings: {
    preset: DEFAULT_PRESET,
    monitorSec: String(MONITOR.DEFAULT_INTERVAL_SEC),
    monitorMode: "smart",
    compareInterval: String(MONITOR.COMPARE_WINDOW_MIN),
    alerts: normalizeAlertSettings(undefined),  // sound, tones, lowest level, quiet time and hours
    sensitivity: normalizeSensitivity(undefined),  // the live monitor's thresholds: a preset or custom values
  },
  watchlist: new Map(),  // code → {code, name, latest, updatedAt, lastAlertKey}, in insertion order
  alertHistory: [],
  quotes: new Map(),       // code → the latest get_quotes record
  marketStatus: null,      // the latest market_status answer, or null when it failed
  restoredMonitoringOn: false,
  monitoringEnabled: false,
  scanInFlight: false,
};
