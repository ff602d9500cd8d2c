// The page's state: one object, read by the views and changed by the controllers. The settings are
// kept here as the user entered them (the fields show them; the saved state writes them).
import { normalizeAlertSettings } from "./alert-settings/rules.js";
import { MONITOR } from "./constants.js";
import { DEFAULT_RADAR_SETTINGS } from "./radar/rules.js";

export const DEFAULT_PRESET = "balanced";

export const state = {
  settings: {
    preset: DEFAULT_PRESET,
    monitorSec: String(MONITOR.DEFAULT_INTERVAL_SEC),
    monitorMode: "smart",
    compareInterval: String(MONITOR.COMPARE_WINDOW_MIN),
    alerts: normalizeAlertSettings(undefined),  // sound, tones, lowest level, quiet time and hours
  },
  watchlist: new Map(),  // code → {code, name, latest, updatedAt, lastAlertKey}, in insertion order
  currentPage: 1,
  alertHistory: [],
  recentAlerts: [],
  detailStock: null,  // {code, name} of the stock the detail panel shows, null while it is closed
  quotes: new Map(),       // code → the latest get_quotes record
  quoteMoment: null,       // {date, time} of the newest quote, China time
  marketStatus: null,      // the latest market_status answer, or null when it failed
  lastAnnounced: new Map(),  // code → when the stock last alerted aloud (ms), for the quiet time
  restoredMonitoringOn: false,
  monitoringEnabled: false,
  monitorTimer: null,
  scanInFlight: false,
  pendingUpdateInfo: null,
  isUpdating: false,
  radar: {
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
  },
};
