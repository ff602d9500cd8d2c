// The page's state: one object, read by the views and changed by the controllers. The settings are
// kept here as the user entered them (the fields show them; the saved state writes them).
import { MONITOR } from "./constants.js";

export const DEFAULT_PRESET = "balanced";

export const state = {
  settings: {
    preset: DEFAULT_PRESET,
    monitorSec: String(MONITOR.DEFAULT_INTERVAL_SEC),
    monitorMode: "smart",
    compareInterval: String(MONITOR.COMPARE_WINDOW_MIN),
  },
  watchlist: new Map(),  // code → {code, name, latest, updatedAt, lastAlertKey}, in insertion order
  currentPage: 1,
  alertHistory: [],
  recentAlerts: [],
  detailStock: null,  // {code, name} of the stock the detail panel shows, null while it is closed
  restoredMonitoringOn: false,
  monitoringEnabled: false,
  monitorTimer: null,
  scanInFlight: false,
  pendingUpdateInfo: null,
  isUpdating: false,
};
