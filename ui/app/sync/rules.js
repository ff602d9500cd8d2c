// The synced document and its merge. One document per user on the account service:
//   watchlist: {items: [{code, name, at}], removed: [{code, at}]}   items in the watchlist's order
//   settings:  {field: {value, at}}                                 one entry per setting field
//   push:      {channels: [{id, kind, name, enabled, minLevel, codes, quietStart, quietEnd, at}],
//               removed: [{id, at}]}                                the channels' routing only
// `at` (milliseconds) is when this field, stock or channel last changed on some machine: the later
// change wins, per stock, per field and per channel. A removed stock or channel keeps a tombstone
// for 30 days so that another machine which still has it learns of the removal instead of adding
// it back. A channel's address and keys never enter the document. Pure: time and data are
// arguments.
import { isObject, storedText } from "../format.js";
import { chinaClock } from "../market/rules.js";

export const TOMBSTONE_MS = 30 * 24 * 3600 * 1000;

function finiteAt(value) {
  return typeof value === "number" && Number.isFinite(value) && value >= 0 ? value : 0;
}

function sameValue(a, b) {
  return JSON.stringify(a) === JSON.stringify(b);
}

/** A document as read from the service or local storage, leniently: the usable parts, the rest dropped. */
export function normalizeDocument(raw) {
  const doc = isObject(raw) ? raw : {};
  const list = isObject(doc.watchlist) ? doc.watchlist : {};
  const items = [];
  const seen = new Set();
  for (const item of Array.isArray(list.items) ? list.items : []) {
    const code = isObject(item) ? storedText(item.code).trim() : "";
    if (code === "" || seen.has(code)) continue;
    seen.add(code);
    items.push({ code, name: storedText(item.name) || code, at: finiteAt(item.at) });
  }
  const removed = new Map();
  for (const stone of Array.isArray(list.removed) ? list.removed : []) {
    const code = isObject(stone) ? storedText(stone.code).trim() : "";
    if (code === "") continue;
    removed.set(code, Math.max(removed.get(code) || 0, finiteAt(stone.at)));
  }
  const settings = {};
  for (const [key, field] of Object.entries(isObject(doc.settings) ? doc.settings : {})) {
    if (isObject(field) && "value" in field) settings[key] = { value: field.value, at: finiteAt(field.at) };
  }
  // Members this page does not know (a later version's) are kept as they came.
  const rest = { ...doc };
  delete rest.watchlist;
  delete rest.settings;
  delete rest.push;
  return {
    ...rest,
    watchlist: { items, removed: Array.from(removed, ([code, at]) => ({ code, at })) },
    settings,
    push: normalizePush(doc.push),
  };
}

const LEVELS = ["L1", "L2", "L3"];

/**
 * A channel's routing as the document holds it, from a route or from the backend's (masked)
 * channel record; null without a usable id. Nothing but these members is taken.
 */
export function channelRoute(raw) {
  if (!isObject(raw)) return null;
  const id = storedText(raw.id);
  if (!/^[A-Za-z0-9_-]{1,64}$/.test(id)) return null;
  const level = storedText(raw.minLevel ?? raw.min_level);
  const codes = Array.isArray(raw.codes) ? raw.codes.map(storedText).filter((c) => c !== "") : [];
  return {
    id,
    kind: storedText(raw.kind),
    name: storedText(raw.name),
    enabled: raw.enabled !== false,
    minLevel: LEVELS.includes(level) ? level : "L1",
    codes,
    quietStart: storedText(raw.quietStart ?? raw.quiet_start),
    quietEnd: storedText(raw.quietEnd ?? raw.quiet_end),
  };
}

function normalizePush(raw) {
  const push = isObject(raw) ? raw : {};
  const channels = [];
  const seen = new Set();
  for (const item of Array.isArray(push.channels) ? push.channels : []) {
    const route = channelRoute(item);
    if (!route || seen.has(route.id)) continue;
    seen.add(route.id);
    channels.push({ ...route, at: finiteAt(item.at) });
  }
  const removed = new Map();
  for (const stone of Array.isArray(push.removed) ? push.removed : []) {
    const id = isObject(stone) ? storedText(stone.id) : "";
    if (id !== "") removed.set(id, Math.max(removed.get(id) || 0, finiteAt(stone.at)));
  }
  return { channels, removed: Array.from(removed, ([id, at]) => ({ id, at })) };
}

function sameRoute(a, b) {
  return sameValue(channelRoute(a), channelRoute(b));
}

function dropOldTombstones(removed, now) {
  return removed.filter((s) => now - s.at <= TOMBSTONE_MS);
}

/**
 * The page's document after its own edits: `prev` is the document the page knew, `snapshot` what
 * the page holds now ({watchlist: [{code, name}], settings: {field: value}}). A stock that is new
 * here is stamped `now`, one that is gone gets a tombstone stamped `now`, a setting whose value
 * changed is stamped `now`; everything else keeps its time.
 */
export function trackLocalEdits(prev, snapshot, now) {
  const base = normalizeDocument(prev);
  const known = new Map(base.watchlist.items.map((i) => [i.code, i]));
  const present = new Set();
  const items = [];
  for (const entry of snapshot.watchlist) {
    const code = storedText(entry.code).trim();
    if (code === "" || present.has(code)) continue;
    present.add(code);
    const old = known.get(code);
    items.push({ code, name: storedText(entry.name) || code, at: old ? old.at : now });
  }
  const removed = new Map(base.watchlist.removed.filter((s) => !present.has(s.code)).map((s) => [s.code, s.at]));
  for (const item of base.watchlist.items) {
    if (!present.has(item.code)) removed.set(item.code, now);
  }
  const settings = { ...base.settings };
  for (const [key, value] of Object.entries(snapshot.settings)) {
    const old = settings[key];
    if (!old || !sameValue(old.value, value)) settings[key] = { value, at: now };
  }
  return {
    ...base,
    watchlist: { items, removed: dropOldTombstones(Array.from(removed, ([code, at]) => ({ code, at })), now) },
    settings,
  };
}

/**
 * Merges two documents (this page's and the service's). Per stock the latest event wins: kept when
 * its latest addition is not older than its latest removal, so that a tie keeps the stock. Order:
 * the service's, then the stocks only this page has. Settings
 * per field: the later `at`; on a tie the service's. Members this page does not know: the service's.
 */
export function mergeDocuments(localRaw, remoteRaw, now) {
  const local = normalizeDocument(localRaw);
  const remote = normalizeDocument(remoteRaw);
  const added = new Map();
  for (const item of local.watchlist.items) added.set(item.code, item);
  for (const item of remote.watchlist.items) {
    const mine = added.get(item.code);
    // The name of the later addition; the service's on a tie.
    if (!mine || item.at >= mine.at) added.set(item.code, item);
  }
  const removedAt = new Map();
  for (const s of local.watchlist.removed.concat(remote.watchlist.removed)) {
    removedAt.set(s.code, Math.max(removedAt.get(s.code) || 0, s.at));
  }
  const kept = (code) => added.has(code) && added.get(code).at >= (removedAt.get(code) || 0);

  // The service's order, then the stocks only this page has, in this page's order (a stock is
  // added at the end of the watchlist).
  const order = remote.watchlist.items.map((i) => i.code).filter(kept);
  const placed = new Set(order);
  for (const item of local.watchlist.items) {
    if (placed.has(item.code) || !kept(item.code)) continue;
    order.push(item.code);
    placed.add(item.code);
  }
  const items = order.map((code) => ({ ...added.get(code) }));
  const removed = dropOldTombstones(
    Array.from(removedAt, ([code, at]) => ({ code, at })).filter((s) => !placed.has(s.code)), now);

  const settings = { ...local.settings };
  for (const [key, field] of Object.entries(remote.settings)) {
    if (!settings[key] || field.at >= settings[key].at) settings[key] = field;
  }
  const { watchlist: _w, settings: _s, push: _p, ...localRest } = local;
  const { watchlist: _rw, settings: _rs, push: _rp, ...remoteRest } = remote;
  return { ...localRest, ...remoteRest, watchlist: { items, removed }, settings, push: mergePush(local.push, remote.push, now) };
}

// The channels as the stocks: per channel the latest event wins, a tie keeps it; the service's order.
function mergePush(local, remote, now) {
  const latest = new Map();
  for (const c of local.channels) latest.set(c.id, c);
  for (const c of remote.channels) {
    const mine = latest.get(c.id);
    if (!mine || c.at >= mine.at) latest.set(c.id, c);
  }
  const removedAt = new Map();
  for (const s of local.removed.concat(remote.removed)) removedAt.set(s.id, Math.max(removedAt.get(s.id) || 0, s.at));
  const kept = (id) => latest.get(id).at >= (removedAt.get(id) || 0);
  const order = [];
  for (const c of remote.channels.concat(local.channels)) {
    if (!order.includes(c.id) && kept(c.id)) order.push(c.id);
  }
  const channels = order.map((id) => ({ ...latest.get(id) }));
  const removed = dropOldTombstones(
    Array.from(removedAt, ([id, at]) => ({ id, at })).filter((s) => !order.includes(s.id)), now);
  return { channels, removed };
}

/**
 * The document after this machine's channel edits. `seen` is the routing the backend held after
 * the last round (null when this page never looked: what it holds then counts as oldest, so the
 * account's routing and removals win over it), `current` what it holds now. A channel that is new
 * or changed since `seen` is stamped `now`, one that is gone gets a tombstone stamped `now`.
 */
export function trackChannelEdits(prev, seen, current, now) {
  const doc = normalizeDocument(prev);
  const before = seen === null ? null : new Map(seen.map(channelRoute).filter(Boolean).map((c) => [c.id, c]));
  const channels = new Map(doc.push.channels.map((c) => [c.id, c]));
  const removed = new Map(doc.push.removed.map((s) => [s.id, s.at]));
  const present = new Set();
  for (const route of current.map(channelRoute).filter(Boolean)) {
    present.add(route.id);
    const prior = before && before.get(route.id);
    if (before && (!prior || !sameRoute(prior, route))) {
      channels.set(route.id, { ...route, at: now });
      removed.delete(route.id);
    } else if (!channels.has(route.id) && !removed.has(route.id)) {
      channels.set(route.id, { ...route, at: 0 });
    }
  }
  for (const id of before ? before.keys() : []) {
    if (present.has(id)) continue;
    channels.delete(id);
    removed.set(id, now);
  }
  return {
    ...doc,
    push: { channels: Array.from(channels.values()), removed: Array.from(removed, ([id, at]) => ({ id, at })) },
  };
}

/**
 * What the backend must take for its channels to follow the document (sync_push_channels'
 * arguments), or null when they already do: the routes it lacks or holds otherwise, and the ids
 * it holds that the document has removed.
 */
export function pushPlan(raw, current) {
  const doc = normalizeDocument(raw);
  const held = new Map(current.map(channelRoute).filter(Boolean).map((c) => [c.id, c]));
  const channels = doc.push.channels.filter((c) => !held.has(c.id) || !sameRoute(held.get(c.id), c))
    .map(({ at: _at, ...route }) => route);
  const removed = doc.push.removed.map((s) => s.id).filter((id) => held.has(id));
  return channels.length === 0 && removed.length === 0 ? null : { channels, removed };
}

/** What the page shows of a document: the watchlist in order and each setting's value. */
export function documentView(raw) {
  const doc = normalizeDocument(raw);
  const settings = {};
  for (const [key, field] of Object.entries(doc.settings)) settings[key] = field.value;
  return { watchlist: doc.watchlist.items.map(({ code, name }) => ({ code, name })), settings };
}

export function sameDocument(a, b) {
  return sameValue(normalizeDocument(a), normalizeDocument(b));
}

// ---- The alert history's rows ----

/** A row's own key, the same on every machine that holds it: stock, time and level. */
export function historyKey(row) {
  return [storedText(row.code), storedText(row.tradeDate), storedText(row.detectTime), storedText(row.level)].join("|");
}

/**
 * The row as posted: the app's row id (this machine's id and the row's key, printable ASCII, at
 * most 128 characters) and its time `at` (its local detection time), besides the row itself.
 */
export function historyPost(device, row) {
  const id = `${device}|${historyKey(row)}`.replace(/[^\x21-\x7e]/g, "_").slice(0, 128);
  const at = Date.parse(storedText(row.detectTime).replace(" ", "T"));
  return { ...row, id, ...(Number.isFinite(at) ? { at } : {}) };
}

/**
 * The page's rows with the rows another machine posted: each key once, newest detection first,
 * cut to `max`. The service's members (`id`, `at`) are dropped: the page's rows keep their form.
 */
export function mergeHistory(rows, incoming, max) {
  const keys = new Set(rows.map(historyKey));
  const added = [];
  for (const raw of incoming) {
    if (!isObject(raw)) continue;
    const { id: _id, at: _at, ...row } = raw;
    const key = historyKey(row);
    if (keys.has(key)) continue;
    keys.add(key);
    added.push(row);
  }
  if (added.length === 0) return rows;
  const all = rows.concat(added);
  // Stable: rows of the same second keep the page's order.
  return all
    .map((row, i) => ({ row, i }))
    .sort((a, b) => {
      const ta = storedText(a.row.detectTime);
      const tb = storedText(b.row.detectTime);
      return ta === tb ? a.i - b.i : (ta < tb ? 1 : -1);
    })
    .map((x) => x.row)
    .slice(0, max);
}

// ---- The line in the user bar ----

/** Why a sync round failed, from its HTTP status (0: the service could not be reached). */
export function syncFailureText(status) {
  if (status === 0) return "同步失败：无法连接账号服务，稍后重试";
  if (status === 401) return "同步失败：登录已失效，请重新登录";
  if (status === 403) return "同步失败：账号已被停用";
  if (status === 412) return "同步失败：其他设备同时在修改，稍后重试";
  if (status === 413) return "同步失败：数据超过 64 KiB 上限";
  if (status === 429) return "同步失败：同步过于频繁，一分钟后重试";
  if (status === 503) return "同步失败：账号服务暂不可用，稍后重试";
  return `同步失败：账号服务返回 ${status}，稍后重试`;
}

/** The user bar's line: "已同步 10:31" (China time) after a round, else why not. */
export function syncLine(status) {
  if (!status || status.kind === "idle") return "";
  if (status.kind === "syncing" && !status.lastOkMs) return "正在同步…";
  if (status.kind === "failed") {
    const waiting = status.pending ? "（改动已保存在本机，恢复后自动同步）" : "";
    return `${syncFailureText(status.httpStatus)}${waiting}`;
  }
  const t = chinaClock(status.lastOkMs);
  return `已同步 ${String(t.hour).padStart(2, "0")}:${String(t.minute).padStart(2, "0")}`;
}
