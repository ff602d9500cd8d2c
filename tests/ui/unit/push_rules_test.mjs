// The push settings' rules: which fields a kind asks for, the save and push arguments (secrets left
// out when unchanged), and the rows of the channel list and the delivery log.
import "./page_globals.mjs";

import assert from "node:assert/strict";
import test from "node:test";

import { alertPayload, channelArgs, channelRow, fieldsOf, logRow, logTime, secretPlaceholder, splitList } from "../../../ui/app/push/rules.js";

test("each kind asks for its own fields", () => {
  const keys = (kind) => fieldsOf(kind).map((f) => f.key);
  assert.deepEqual(keys("dingtalk"), ["url", "secret"]);
  assert.deepEqual(keys("ntfy"), ["topic", "url", "token"]);
  assert.deepEqual(keys("telegram"), ["token", "topic", "proxy", "url"]);
  assert.deepEqual(keys("email"), ["url", "username", "password", "from", "to"]);
  assert.deepEqual(keys("pager"), []);
  assert.equal(fieldsOf("wecom")[0].secret, true, "a bot's webhook carries its token");
  assert.equal(fieldsOf("bark").find((f) => f.key === "url").secret, false);
});

test("save arguments: lists split, secrets sent when typed, kept when left empty in an edit", () => {
  const values = { kind: "dingtalk", name: " 交易群 ", enabled: true, minLevel: "L2", codes: "600519，000001 300750",
    quietStart: "22:00", quietEnd: "07:00", url: " https://oapi.dingtalk.com/robot/send?access_token=x ", secret: "SEC1", token: "ignored" };
  assert.deepEqual(channelArgs(values, null), {
    kind: "dingtalk", name: "交易群", enabled: true, minLevel: "L2", codes: ["600519", "000001", "300750"],
    quietStart: "22:00", quietEnd: "07:00", url: "https://oapi.dingtalk.com/robot/send?access_token=x", secret: "SEC1",
  });
  const edit = channelArgs({ ...values, url: "", secret: "" }, "ch-1");
  assert.equal(edit.id, "ch-1");
  assert.equal("url" in edit, false);
  assert.equal("secret" in edit, false);
  const mail = channelArgs({ kind: "email", url: "smtps://s:465", to: "a@x.cn; b@x.cn", from: "m@x.cn", password: "" }, "ch-2");
  assert.deepEqual([mail.to, mail.from, "password" in mail], [["a@x.cn", "b@x.cn"], "m@x.cn", false]);
  assert.deepEqual(splitList(""), []);
  assert.equal(secretPlaceholder("••••abcd", "SEC…"), "已设置 ••••abcd（留空不变）");
  assert.equal(secretPlaceholder("", "SEC…"), "SEC…");
});

test("the push_alert payload carries the page's key and the signal's figures", () => {
  const latest = { triggered: true, date: "10:32", score: 67.5, vol_ratio: 5.2, level: "L3", level_label: "爆量",
    direction: "DOWN", change_pct: -1.2, reasons: ["a", 2] };
  assert.deepEqual(alertPayload({ code: "600519", name: "贵州茅台" }, latest, "10:32-67.5-L3"), {
    key: "10:32-67.5-L3", code: "600519", name: "贵州茅台", level: "L3", levelLabel: "爆量", alertTime: "10:32",
    direction: "DOWN", score: 67.5, volRatio: 5.2, changePct: -1.2, reasons: ["a", "2"],
  });
  const bare = alertPayload({ code: "1", name: "n" }, {}, "k");
  assert.deepEqual([bare.level, bare.score, bare.reasons], ["L1", null, []]);
});

test("channel and delivery-log rows", () => {
  assert.deepEqual(channelRow({ name: "群", kind: "dingtalk", label: "钉钉", min_level: "L2", codes: [], quiet_start: "", quiet_end: "", enabled: false }),
    { name: "群", kind: "钉钉", level: "L2 及以上", stocks: "全部", quiet: "无", status: "停用", statusClass: "push-off" });
  assert.equal(channelRow({ kind: "wecom", enabled: true }).status, "启用");
  // Its routing came from another machine, its webhook not: it sends nothing until one is entered here.
  assert.deepEqual([channelRow({ kind: "wecom", enabled: true, needs_key: true })].map((r) => [r.status, r.statusClass]),
    [["此电脑未填写密钥", "push-key"]]);
  assert.equal(channelRow({ kind: "bark", codes: ["1", "2"], quiet_start: "22:00", quiet_end: "07:30" }).quiet, "22:00–07:30");

  const now = new Date(2026, 0, 5, 15, 0, 0);
  assert.equal(logTime(new Date(2026, 0, 5, 9, 3, 7).getTime(), now), "09:03:07");
  assert.equal(logTime(new Date(2026, 0, 4, 9, 3, 7).getTime(), now), "01-04 09:03:07");
  const digest = logRow({ time_ms: now.getTime(), channel_name: "群", keys: ["k1", "k2", "k3", "k4"], digest: true, outcome: "failed",
    http_status: 502, code: "", detail: "bad gateway", attempt: 3 }, now);
  assert.deepEqual(digest, { time: "15:00:00", channel: "群", stock: "汇总 4 只：k1、k2、k3、k4", outcome: "失败（第 3 次）",
    outcomeClass: "outcome-fail", code: "HTTP 502", detail: "bad gateway" });
  // Every stock the request carried, with the minute of its surge; a record of old keeps its keys.
  const named = logRow({ keys: ["10:32-60-L3", "10:33-50-L2", "k"], digest: true, outcome: "sent",
    stocks: [{ code: "600519", name: "贵州茅台", minute: "10:08" }, { code: "000001", name: "", minute: "10:20" },
      { code: "300750", name: "宁德时代<b>", minute: "" }] }, now);
  assert.equal(named.stock, "汇总 3 只：贵州茅台(600519) 10:08、000001 10:20、宁德时代<b>(300750)");
  assert.equal(logRow({ keys: ["k"], stocks: [{ code: "600519", name: "贵州茅台", minute: "10:08" }] }, now).stock, "贵州茅台(600519) 10:08");
  const sent = logRow({ time_ms: now.getTime(), channel_id: "ch-1", keys: ["k"], outcome: "sent", http_status: 200, code: "0", detail: "ok", attempt: 1 }, now);
  assert.deepEqual([sent.channel, sent.outcome, sent.code], ["ch-1", "已送达", "0 / HTTP 200"]);
  assert.equal(logRow({ outcome: "quiet", keys: [] }, now).outcome, "静默时段");
});
