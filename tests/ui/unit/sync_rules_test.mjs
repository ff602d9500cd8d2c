// The synced document: local edits stamped, the merge of two machines' documents, the history rows
// and the user bar's line.
import "./page_globals.mjs";

import assert from "node:assert/strict";
import test from "node:test";

import { channelRoute, documentView, historyPost, mergeDocuments, mergeHistory, pushPlan, syncLine, TOMBSTONE_MS,
  trackChannelEdits, trackLocalEdits } from "../../../ui/app/sync/rules.js";

const DAY = 24 * 3600 * 1000;
const T0 = Date.parse("2027-01-01T02:31:00Z");  // 10:31 in China

const item = (code, at, name = `股${code}`) => ({ code, name, at });
const doc = (items, removed = [], settings = {}) => ({ watchlist: { items, removed }, settings });
const codes = (d) => documentView(d).watchlist.map((i) => i.code);

test("local edits: new stocks and changed fields stamped now, removals leave a tombstone, the rest keeps its time", () => {
  const prev = doc([item("600519", 1), item("000001", 2)], [item("300750", 3)],
    { monitorSec: { value: "60", at: 4 }, preset: { value: "balanced", at: 5 } });
  const next = trackLocalEdits(prev, {
    watchlist: [{ code: "000001", name: "平安银行" }, { code: "300750", name: "宁德时代" }],
    settings: { monitorSec: "60", preset: "aggressive" },
  }, T0);
  assert.deepEqual(next.watchlist.items, [
    { code: "000001", name: "平安银行", at: 2 },
    { code: "300750", name: "宁德时代", at: T0 },  // re-added: its tombstone goes
  ]);
  assert.deepEqual(next.watchlist.removed, [{ code: "600519", at: T0 }]);
  assert.deepEqual(next.settings, { monitorSec: { value: "60", at: 4 }, preset: { value: "aggressive", at: T0 } });

  // Nothing changed: the same document, times and all.
  assert.deepEqual(trackLocalEdits(next, documentView(next), T0 + 1000), next);
});

test("merge of the watchlist: per stock the latest event wins, a tie keeps the stock", () => {
  const cases = [
    // [what, local, remote, expected codes]
    ["each side's addition is kept", doc([item("A", 10)]), doc([item("B", 20)]), ["B", "A"]],
    ["removed on the other machine after this one added it", doc([item("A", 10)]), doc([], [item("A", 20)]), []],
    ["re-added here after the other's removal", doc([item("A", 30)]), doc([], [item("A", 20)]), ["A"]],
    ["removed here after the other added it", doc([], [item("A", 30)]), doc([item("A", 20)]), []],
    ["a removal at the same time as an addition", doc([], [item("A", 20)]), doc([item("A", 20)]), ["A"]],
    ["the service's empty first document", doc([item("A", 10), item("B", 10)]), null, ["A", "B"]],
  ];
  for (const [what, local, remote, expected] of cases) {
    assert.deepEqual(codes(mergeDocuments(local, remote, T0)), expected, what);
  }
});

test("merge keeps the order and the names, and lets old tombstones go", () => {
  // The service's order, then the stocks only this machine has, in its order.
  const local = doc([item("A", 1), item("Y", 9), item("B", 1), item("X", 9)]);
  const remote = doc([item("B", 1), item("C", 5), item("A", 1)]);
  assert.deepEqual(codes(mergeDocuments(local, remote, T0)), ["B", "C", "A", "Y", "X"]);

  // The later addition's name.
  const named = mergeDocuments(doc([item("A", 1, "旧名")]), doc([item("A", 2, "新名")]), T0);
  assert.equal(named.watchlist.items[0].name, "新名");

  const merged = mergeDocuments(doc([], [item("A", T0 - TOMBSTONE_MS - 1)]), doc([], [item("B", T0 - DAY)]), T0);
  assert.deepEqual(merged.watchlist.removed, [{ code: "B", at: T0 - DAY }]);
});

test("merge of the settings: the later change per field; the service's on a tie; unknown members kept", () => {
  const local = { ...doc([], [], { a: { value: 1, at: 10 }, b: { value: 1, at: 30 }, c: { value: 1, at: 20 }, d: { value: "l", at: 5 } }) };
  const remote = { ...doc([], [], { a: { value: 2, at: 20 }, b: { value: 2, at: 10 }, c: { value: 2, at: 20 } }), radar: { filters: { value: {}, at: 1 } } };
  const merged = mergeDocuments(local, remote, T0);
  assert.deepEqual(documentView(merged).settings, { a: 2, b: 1, c: 2, d: "l" });
  assert.deepEqual(merged.radar, { filters: { value: {}, at: 1 } });
});

test("a conflicting edit of two machines loses no stock and no field", () => {
  // Both started from the same synced document; A was offline meanwhile.
  const base = doc([item("600519", 1), item("000001", 1)], [], { monitorSec: { value: "60", at: 1 } });
  const onA = trackLocalEdits(base, { watchlist: [{ code: "600519" }, { code: "000001" }, { code: "300750" }], settings: { monitorSec: "30" } }, T0);
  const onB = trackLocalEdits(base, { watchlist: [{ code: "600519" }, { code: "002594" }], settings: { monitorSec: "60", preset: "steady" } }, T0 + 1000);
  const merged = mergeDocuments(onA, onB, T0 + 2000);
  assert.deepEqual(codes(merged), ["600519", "002594", "300750"]);  // B's order, then A's new stock
  assert.deepEqual(merged.watchlist.removed.map((s) => s.code), ["000001"]);
  assert.deepEqual(documentView(merged).settings, { monitorSec: "30", preset: "steady" });
  // Merging again, either way round, changes nothing.
  assert.deepEqual(codes(mergeDocuments(merged, onB, T0 + 3000)), codes(merged));
  assert.deepEqual(codes(mergeDocuments(onB, merged, T0 + 3000)), codes(merged));
});

test("a document read leniently: bad stocks, fields and times are dropped", () => {
  const merged = mergeDocuments({ watchlist: { items: [{ code: " A " }, { code: "" }, 5, { code: "A", at: 9 }], removed: "x" }, settings: { a: 1, b: { value: 2, at: "x" } } }, "junk", T0);
  assert.deepEqual(merged.watchlist, { items: [{ code: "A", name: "A", at: 0 }], removed: [] });
  assert.deepEqual(merged.settings, { b: { value: 2, at: 0 } });
});

// A channel as the backend lists it: masked secrets, its address, its routing.
const masked = (id, extra = {}) => ({ id, kind: "dingtalk", label: "钉钉", name: "群", enabled: true, min_level: "L1", codes: [],
  quiet_start: "", quiet_end: "", url: "https://oapi.dingtalk.com/••••3210", secret: "••••demo", token: "", topic: "", proxy: "",
  username: "", password: "", from: "", to: [], needs_key: false, ...extra });
const route = (id, at, extra = {}) => ({ ...channelRoute(masked(id)), ...extra, at });
const push = (channels, removed = []) => ({ ...doc([]), push: { channels, removed } });
const levels = (d) => Object.fromEntries(d.push.channels.map((c) => [c.id, c.minLevel]));

test("push channels: the routing alone, edits stamped against what the backend held, merged per channel", () => {
  assert.deepEqual(channelRoute(masked("ch-1", { min_level: "L3", quiet_start: "22:00", quiet_end: "07:00", codes: ["600519"] })),
    { id: "ch-1", kind: "dingtalk", name: "群", enabled: true, minLevel: "L3", codes: ["600519"], quietStart: "22:00", quietEnd: "07:00" });
  assert.equal(channelRoute(masked("../x")), null);

  // Never looked before: what the backend holds counts as oldest.
  const first = trackChannelEdits(doc([]), null, [masked("ch-1")], T0);
  assert.deepEqual(first.push, { channels: [route("ch-1", 0)], removed: [] });
  // A changed level and a new channel stamped now; one gone leaves a tombstone; the rest keeps its time.
  const base = push([route("ch-1", 5), route("ch-2", 5), route("ch-3", 5)]);
  const seen = [masked("ch-1"), masked("ch-2"), masked("ch-3")];
  const edited = trackChannelEdits(base, seen, [masked("ch-1", { min_level: "L2" }), masked("ch-3"), masked("ch-4")], T0);
  assert.deepEqual(edited.push, { channels: [route("ch-1", T0, { minLevel: "L2" }), route("ch-3", 5), route("ch-4", T0)],
    removed: [{ id: "ch-2", at: T0 }] });
  assert.deepEqual(trackChannelEdits(edited, [masked("ch-1", { min_level: "L2" }), masked("ch-3"), masked("ch-4")],
    [masked("ch-1", { min_level: "L2" }), masked("ch-3"), masked("ch-4")], T0 + 1000), edited);

  const cases = [
    // [what, local, remote, expected levels by id]
    ["the later routing", push([route("c", 10, { minLevel: "L2" })]), push([route("c", 20, { minLevel: "L3" })]), { c: "L3" }],
    ["this machine's later routing", push([route("c", 30, { minLevel: "L2" })]), push([route("c", 20, { minLevel: "L3" })]), { c: "L2" }],
    ["removed elsewhere after", push([route("c", 10)]), push([], [{ id: "c", at: 20 }]), {}],
    ["a removal at the same time as an edit", push([], [{ id: "c", at: 20 }]), push([route("c", 20)]), { c: "L1" }],
    ["each side's own channel", push([route("a", 1)]), push([route("b", 1)]), { b: "L1", a: "L1" }],
  ];
  for (const [what, local, remote, expected] of cases) assert.deepEqual(levels(mergeDocuments(local, remote, T0)), expected, what);
});

test("push channels: what the backend must take, and no address or key in the document", () => {
  const merged = push([route("ch-1", 9, { minLevel: "L3" }), route("ch-2", 9)], [{ id: "ch-3", at: 9 }]);
  const held = [masked("ch-1"), masked("ch-3")];
  assert.deepEqual(pushPlan(merged, held), {
    channels: [channelRoute(masked("ch-1", { min_level: "L3" })), channelRoute(masked("ch-2"))], removed: ["ch-3"] });
  assert.equal(pushPlan(merged, [masked("ch-1", { min_level: "L3" }), masked("ch-2", { needs_key: true })]), null);

  const text = JSON.stringify(trackChannelEdits(doc([]), [], held, T0));
  for (const word of ["url", "secret", "token", "password", "proxy", "topic", "demo", "3210", "needs_key"]) {
    assert.equal(text.includes(word), false, word);
  }
});

test("history rows: the posted id and time, and rows from others merged once, newest first", () => {
  const row = (code, detectTime, level = "L2") => ({ tradeDate: detectTime.slice(0, 10), detectTime, name: "贵州茅台", code, level });
  const posted = historyPost("0a1b2c3d4e5f6071", row("600519", "2027-01-01 10:31:05"));
  assert.equal(posted.id, "0a1b2c3d4e5f6071|600519|2027-01-01|2027-01-01_10:31:05|L2");
  assert.equal(posted.at, new Date(2027, 0, 1, 10, 31, 5).getTime());
  assert.match(historyPost("d", { code: "名".repeat(200) }).id, /^[\x21-\x7e]{1,128}$/);

  const mine = [row("600519", "2027-01-01 10:31:05"), row("000001", "2027-01-01 09:40:00")];
  const theirs = [
    { id: "x|1", at: 1, ...row("300750", "2027-01-01 10:00:00") },
    { id: "x|2", at: 2, ...row("600519", "2027-01-01 10:31:05") },  // the same alert, seen here too
    { id: "x|3", at: 3, ...row("002594", "2027-01-01 09:00:00") },
  ];
  const merged = mergeHistory(mine, theirs, 3);
  assert.deepEqual(merged.map((r) => r.code), ["600519", "300750", "000001"]);
  assert.equal("id" in merged[1], false);
  assert.equal(mergeHistory(mine, [{ id: "x", ...mine[0] }], 200), mine);
});

test("the user bar's line", () => {
  assert.deepEqual([
    syncLine({ kind: "idle" }),
    syncLine({ kind: "syncing", lastOkMs: 0 }),
    syncLine({ kind: "ok", lastOkMs: T0 + 59000 }),
    syncLine({ kind: "syncing", lastOkMs: T0 }),
    syncLine({ kind: "failed", httpStatus: 0, pending: false }),
    syncLine({ kind: "failed", httpStatus: 503, pending: true }),
    syncLine({ kind: "failed", httpStatus: 500, pending: false }),
  ], [
    "",
    "正在同步…",
    "已同步 10:31",
    "已同步 10:31",
    "同步失败：无法连接账号服务，稍后重试",
    "同步失败：账号服务暂不可用，稍后重试（改动已保存在本机，恢复后自动同步）",
    "同步失败：账号服务返回 500，稍后重试",
  ]);
});
