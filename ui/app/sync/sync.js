// The sync loop: while a user is logged in, the page's watchlist, settings and alert history meet
// the other machines' through the account service (docs/sync.md). A round reads the service's
// document, merges it with this page's (rules.js), shows the result and writes it back over the
// version it read; a 412 answer merges the newer document and writes once more. Rounds run after
// login, a moment after each saved change, and every few minutes; a failed one keeps the changes
// and is tried again soon. The document also carries the radar's filters and the push channels'
// routing (never their addresses or keys: a channel new to this machine comes without them and
// sends nothing until they are entered here). The history rows this page made are posted with
// their row ids, and the rows of others fetched after the last mark and stored in the backend's
// history. Its own record (the document as last merged, the version, the history mark, rows
// waiting to go, the channels as last seen) is kept under its own storage key.
import { postUserHistory, readUserHistory, readUserState, writeUserState } from "../account-api.js";
import { normalizeAlertSettings } from "../alert-settings/rules.js";
import { MONITOR } from "../constants.js";
import { api } from "../desktop-api.js";
import { isObject, storedText } from "../format.js";
import { setSyncLine } from "../login/user-bar.js";
import { onChannelsChanged, reloadPushChannels } from "../push/push.js";
import { applyRadarFilters } from "../radar/radar.js";
import { RADAR_FILTER_KEYS } from "../radar/rules.js";
import { onRadarSaved, radarStore } from "../radar/store.js";
import { normalizeSensitivity } from "../sensitivity/rules.js";
import { session } from "../session.js";
import { state } from "../state.js";
import { onStateSaved, saveState } from "../store.js";
import { channelRoute, documentView, historyKey, historyPost, mergeDocuments, mergeHistory, normalizeDocument, pushPlan,
  sameDocument, syncLine, trackChannelEdits, trackLocalEdits } from "./rules.js";

const SYNC_KEY = "velmora-sync-v1";
const DEBOUNCE_MS = 2000;
const PERIOD_MS = 180000;
const RETRY_MS = 30000;
const HISTORY_BATCH = 1000;
const SEEN_KEYS_KEPT = 2000;

// The settings that travel: the monitor's fields, each alert setting and each radar filter on its
// own, and the monitor's sensitivity as one.
const MONITOR_FIELDS = ["preset", "monitorSec", "monitorMode", "compareInterval"];

// {device, user, doc, version, since, pending: [rows], seen: [keys], unimported: [rows],
//  channels: the push channels' routing as the backend held it after the last round, or null}
let record = null;
let status = { kind: "idle", lastOkMs: 0, httpStatus: 0, pending: false };
let timer = 0;
let running = null;  // the round under way, a Promise
let again = false;   // a change came during a round: one more round after it
let applying = false;
let onApplied = () => {};

class HttpFailure extends Error {
  constructor(httpStatus) {
    super(`HTTP ${httpStatus}`);
    this.httpStatus = httpStatus;
  }
}

function newDevice() {
  const bytes = new Uint8Array(8);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

function loadRecord() {
  let raw = null;
  try {
    raw = JSON.parse(localStorage.getItem(SYNC_KEY) || "null");
  } catch (_) {
    raw = null;
  }
  const r = isObject(raw) ? raw : {};
  return {
    device: /^[0-9a-f]{16}$/.test(r.device) ? r.device : newDevice(),
    user: storedText(r.user),
    doc: normalizeDocument(r.doc),
    version: Number.isInteger(r.version) && r.version >= 0 ? r.version : 0,
    since: r.since === undefined || r.since === null ? 0 : r.since,
    pending: Array.isArray(r.pending) ? r.pending.filter(isObject) : [],
    seen: Array.isArray(r.seen) ? r.seen.filter((k) => typeof k === "string") : [],
    unimported: Array.isArray(r.unimported) ? r.unimported.filter(isObject) : [],
    channels: Array.isArray(r.channels) ? r.channels.map(channelRoute).filter(Boolean) : null,
  };
}

function storeRecord() {
  try {
    localStorage.setItem(SYNC_KEY, JSON.stringify(record));
  } catch (err) {
    console.warn("保存同步记录失败:", err && err.message);
  }
}

function userKey(user) {
  if (!isObject(user)) return "";
  return storedText(user.id) || storedText(user.userId) || storedText(user.uid) || storedText(user.nickname);
}

// What the page holds now, in the document's terms.
function pageView() {
  const settings = {};
  for (const field of MONITOR_FIELDS) settings[field] = state.settings[field];
  for (const [key, value] of Object.entries(state.settings.alerts)) settings[`alerts.${key}`] = value;
  const radar = radarStore.load();
  for (const key of RADAR_FILTER_KEYS) settings[`radar.${key}`] = radar[key];
  settings.sensitivity = state.settings.sensitivity;
  return {
    watchlist: Array.from(state.watchlist.values(), (e) => ({ code: e.code, name: e.name })),
    settings,
  };
}

// Shows a merged document: the watchlist in its order (entries this page had keep their figures),
// the settings' values; then the page draws and saves.
function applyDocument(doc) {
  const view = documentView(doc);
  const current = pageView();
  if (JSON.stringify(view.watchlist) === JSON.stringify(current.watchlist)
    && JSON.stringify({ ...current.settings, ...view.settings }) === JSON.stringify(current.settings)) return;
  // The same Map, refilled in the merged order.
  const entries = view.watchlist.map(({ code, name }) => {
    const old = state.watchlist.get(code);
    return old ? { ...old, name } : { code, name, latest: null, updatedAt: "", lastAlertKey: "" };
  });
  state.watchlist.clear();
  for (const entry of entries) state.watchlist.set(entry.code, entry);
  const alerts = { ...state.settings.alerts };
  const radar = {};
  for (const [key, value] of Object.entries(view.settings)) {
    if (MONITOR_FIELDS.includes(key)) state.settings[key] = storedText(value) || state.settings[key];
    else if (key.startsWith("alerts.")) alerts[key.slice(7)] = value;
    else if (key.startsWith("radar.")) radar[key.slice(6)] = value;
    else if (key === "sensitivity") state.settings.sensitivity = normalizeSensitivity(value);
  }
  state.settings.alerts = normalizeAlertSettings(alerts);
  applying = true;
  try {
    if (Object.keys(radar).length > 0) applyRadarFilters(radar);
    onApplied();
    saveState();
  } finally {
    applying = false;
  }
}

// After each save: this page's edits stamped into the document, new alert rows queued.
function noteSaved() {
  if (!record || applying) return;
  const now = Date.now();
  const doc = trackLocalEdits(record.doc, pageView(), now);
  let changed = !sameDocument(doc, record.doc);
  record.doc = doc;
  const seen = new Set(record.seen);
  for (const row of state.alertHistory) {
    const key = historyKey(row);
    if (seen.has(key)) continue;
    seen.add(key);
    record.seen.push(key);
    record.pending.push(historyPost(record.device, row));
    changed = true;
  }
  if (record.seen.length > SEEN_KEYS_KEPT) record.seen = record.seen.slice(-SEEN_KEYS_KEPT);
  if (!changed) return;
  storeRecord();
  roundSoon();
}

// A change to go: a round after the debounce.
function roundSoon() {
  if (!record || !session.user) return;
  status.pending = true;
  // A change during a round: one more round after it (whose end would clear a timer set now).
  if (running) again = true;
  else schedule(DEBOUNCE_MS);
}

// The backend's push channels as routes; null without a backend to ask (then they are left alone).
async function readChannels() {
  try {
    const list = await api().pushChannels();
    return Array.isArray(list) ? list.map(channelRoute).filter(Boolean) : null;
  } catch (_) {
    return null;
  }
}

// This machine's channels follow the merged document: routing taken, channels that are new here
// added without their keys, removed ones deleted. A failure is tried again at the next round.
async function applyChannels(doc, current) {
  const plan = pushPlan(doc, current);
  record.channels = current;
  if (!plan) return;
  try {
    const answer = await api().syncPushChannels(plan);
    if (isObject(answer) && Array.isArray(answer.channels)) record.channels = answer.channels.map(channelRoute).filter(Boolean);
  } catch (err) {
    console.warn("同步推送通道失败:", err && err.message);
  }
  reloadPushChannels();
}

function show() {
  setSyncLine(syncLine(status), status.kind === "failed" ? "error" : "normal");
}

function schedule(ms) {
  clearTimeout(timer);
  timer = setTimeout(() => { syncNow(); }, ms);
}

async function answerJson(response) {
  if (!response.ok && response.status !== 412) throw new HttpFailure(response.status);
  try {
    return await response.json();
  } catch (_) {
    throw new HttpFailure(response.status);
  }
}

async function pushState(token) {
  const answer = await answerJson(await readUserState(token));
  let version = Number.isInteger(answer.version) ? answer.version : 0;
  let merged = mergeDocuments(record.doc, answer.state, Date.now());
  applyDocument(merged);
  if (answer.state !== null && sameDocument(merged, answer.state)) return { version, merged };
  for (let attempt = 0; ; attempt += 1) {
    const response = await writeUserState(token, version, merged);
    if (response.status !== 412 || attempt === 1) {
      const stored = await answerJson(response);
      if (response.status === 412) throw new HttpFailure(412);
      return { version: Number.isInteger(stored.version) ? stored.version : version + 1, merged };
    }
    // Another machine wrote meanwhile: its document with this page's edits, over its version.
    const current = await answerJson(response);
    version = Number.isInteger(current.version) ? current.version : version;
    // This page's edits made while the write was under way are in `record.doc`.
    merged = mergeDocuments(mergeDocuments(record.doc, merged, Date.now()), current.state, Date.now());
    applyDocument(merged);
  }
}

// Other machines' rows into the backend's history (each row id once), so that its table, queries
// and export hold them; what the backend could not take waits for the next round.
async function importRows(rows) {
  const waiting = record.unimported.concat(rows).slice(-HISTORY_BATCH);
  if (waiting.length === 0) return false;
  try {
    await api().historyImportSynced(waiting);
    record.unimported = [];
    return true;
  } catch (_) {
    record.unimported = waiting;
    return false;
  }
}

async function syncHistory(token) {
  while (record.pending.length > 0) {
    const batch = record.pending.slice(0, HISTORY_BATCH);
    await answerJson(await postUserHistory(token, batch));
    record.pending = record.pending.slice(batch.length);
    storeRecord();
  }
  for (;;) {
    const answer = await answerJson(await readUserHistory(token, record.since));
    const rows = Array.isArray(answer.rows) ? answer.rows.filter(isObject) : [];
    const theirs = rows.filter((r) => !storedText(r.id).startsWith(`${record.device}|`));
    const imported = await importRows(theirs);
    const merged = mergeHistory(state.alertHistory, theirs, MONITOR.MAX_HISTORY_ENTRIES);
    const changed = merged !== state.alertHistory;
    if (changed) {
      for (const row of theirs) record.seen.push(historyKey(row));
      state.alertHistory = merged;
    }
    if (changed || imported) {
      applying = true;
      try {
        onApplied();
        saveState();
      } finally {
        applying = false;
      }
    }
    if (answer.next !== undefined && answer.next !== null) record.since = answer.next;
    storeRecord();
    if (answer.more !== true || rows.length === 0) break;
  }
}

async function round() {
  const token = session.token();
  if (!session.user || !token) return;
  const user = userKey(session.user);
  if (record.user !== user) {
    // Another user on this profile: the service's version and history mark are theirs to learn.
    record.user = user;
    record.version = 0;
    record.since = 0;
  }
  status = { ...status, kind: "syncing" };
  show();
  try {
    const channels = await readChannels();
    if (channels) {
      // Stamped once: the edits are in the document from now on, whether or not this round gets through.
      record.doc = trackChannelEdits(record.doc, record.channels, channels, Date.now());
      record.channels = channels;
      storeRecord();
    }
    const { version, merged } = await pushState(token);
    record.version = version;
    // What the service now holds, with this page's edits made during the round kept on top.
    record.doc = mergeDocuments(record.doc, merged, Date.now());
    if (channels) await applyChannels(merged, channels);
    storeRecord();
    await syncHistory(token);
    status = { kind: "ok", lastOkMs: Date.now(), httpStatus: 0, pending: false };
    show();
    schedule(PERIOD_MS);
  } catch (err) {
    const httpStatus = err instanceof HttpFailure ? err.httpStatus : 0;
    status = { ...status, kind: "failed", httpStatus, pending: status.pending || record.pending.length > 0 };
    show();
    if (httpStatus === 401) {
      session.expire();
      return;
    }
    schedule(httpStatus === 429 ? 60000 : RETRY_MS);
  }
}

/** Runs a round now, or one more after the round under way. */
export function syncNow() {
  if (running) {
    again = true;
    return running;
  }
  clearTimeout(timer);
  running = round().finally(() => {
    running = null;
    if (again) {
      again = false;
      syncNow();
    }
  });
  return running;
}

/**
 * Starts syncing: `applied` draws what a merge changed (the watchlist, the settings' fields, the
 * history). The first round runs as soon as a user is logged in.
 */
export function startSync(applied) {
  onApplied = applied;
  let stored = null;
  try {
    stored = localStorage.getItem(SYNC_KEY);
  } catch (_) {
    stored = null;
  }
  record = loadRecord();
  // Edits made while the page was closed count as now. What a profile held before it ever synced
  // counts as oldest: the account's settings and removals win over it, its stocks are joined.
  record.doc = trackLocalEdits(record.doc, pageView(), stored === null ? 0 : Date.now());
  onStateSaved(noteSaved);
  onRadarSaved(noteSaved);
  onChannelsChanged(roundSoon);
  // The rows this page holds that the service has not had from it yet (all of them at first). The
  // record is written once there is something in it: a fresh profile's storage stays empty.
  noteSaved();
  session.on("user", () => {
    if (session.user) {
      schedule(0);
    } else {
      clearTimeout(timer);
      status = { kind: "idle", lastOkMs: 0, httpStatus: 0, pending: false };
      show();
    }
  });
  if (session.user) schedule(0);
}
