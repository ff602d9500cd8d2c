// Pure rules of the push settings: the fields each channel kind needs, the arguments of the save
// and push commands, and the rows of the channel list and the delivery log.
import { pad2 } from "../format.js";

const FIELD = (key, label, placeholder, secret = false) => Object.freeze({ key, label, placeholder, secret });

/** Per kind: its Chinese name and the fields it asks for, in the order shown. */
export const KINDS = Object.freeze({
  wecom: { label: "企业微信", fields: [
    FIELD("url", "Webhook 地址", "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=…", true)] },
  dingtalk: { label: "钉钉", fields: [
    FIELD("url", "Webhook 地址", "https://oapi.dingtalk.com/robot/send?access_token=…", true),
    FIELD("secret", "加签密钥（SEC 开头；用关键词“Tidewell”时可不填）", "SEC…", true)] },
  feishu: { label: "飞书", fields: [
    FIELD("url", "Webhook 地址", "https://open.feishu.cn/open-apis/bot/v2/hook/…", true),
    FIELD("secret", "签名校验密钥（可不填）", "", true)] },
  serverchan: { label: "Server酱", fields: [
    FIELD("token", "SendKey", "SCT…", true),
    FIELD("url", "服务器地址（可不填）", "")] },
  bark: { label: "Bark", fields: [
    FIELD("token", "设备 Key", "", true),
    FIELD("url", "服务器地址（默认 https://api.day.app）", "https://api.day.app")] },
  ntfy: { label: "ntfy", fields: [
    FIELD("topic", "主题", "tidewell-alerts", true),
    FIELD("url", "服务器地址（默认 https://ntfy.sh）", "https://ntfy.sh"),
    FIELD("token", "访问令牌（可不填）", "tk_…", true)] },
  telegram: { label: "Telegram", fields: [
    FIELD("token", "Bot Token", "123456:ABC…", true),
    FIELD("topic", "Chat ID", "-100…"),
    FIELD("proxy", "代理（可不填）", "socks5h://127.0.0.1:1080", true),
    FIELD("url", "API 地址（可不填）", "https://api.telegram.org")] },
  email: { label: "邮件", fields: [
    FIELD("url", "SMTP 服务器", "smtps://smtp.example.com:465"),
    FIELD("username", "用户名", ""),
    FIELD("password", "密码 / 授权码", "", true),
    FIELD("from", "发件地址", "me@example.com"),
    FIELD("to", "收件地址（多个用逗号分隔）", "a@example.com, b@example.com")] },
});

export const FIELD_KEYS = Object.freeze(["url", "secret", "token", "topic", "proxy", "username", "password", "from", "to"]);

/** The fields of a kind (none for an unknown kind). */
export function fieldsOf(kind) {
  return KINDS[kind] ? KINDS[kind].fields : [];
}

/** Stock codes or e-mail addresses from one text: split at commas, semicolons and blanks. */
export function splitList(text) {
  return String(text || "").split(/[\s,;，；]+/).filter((s) => s !== "");
}

/**
 * The arguments of save_push_channel from the form's values. A secret left empty while editing
 * is not sent, so the backend keeps the stored one (the page never learns it).
 */
export function channelArgs(values, editingId) {
  const kind = values.kind;
  const args = {
    kind,
    name: String(values.name || "").trim(),
    enabled: values.enabled !== false,
    minLevel: values.minLevel || "L1",
    codes: splitList(values.codes),
    quietStart: String(values.quietStart || "").trim(),
    quietEnd: String(values.quietEnd || "").trim(),
  };
  if (editingId) args.id = editingId;
  for (const field of fieldsOf(kind)) {
    const raw = values[field.key];
    const text = typeof raw === "string" ? raw.trim() : "";
    if (field.key === "to") args.to = splitList(text);
    else if (field.secret && editingId && text === "") continue;
    else args[field.key] = text;
  }
  return args;
}

/** What a secret input shows while editing: how the stored value ends, and that empty keeps it. */
export function secretPlaceholder(masked, fallback) {
  return masked ? `已设置 ${masked}（留空不变）` : fallback;
}

/** The push_alert arguments for an alert of `entry` with the page's key. */
export function alertPayload(entry, latest, key) {
  return {
    key,
    code: entry.code,
    name: entry.name,
    level: typeof latest.level === "string" && latest.level ? latest.level : "L1",
    levelLabel: typeof latest.level_label === "string" ? latest.level_label : "",
    alertTime: typeof latest.date === "string" ? latest.date : "",
    direction: typeof latest.direction === "string" ? latest.direction : "",
    score: typeof latest.score === "number" ? latest.score : null,
    volRatio: typeof latest.vol_ratio === "number" ? latest.vol_ratio : null,
    changePct: typeof latest.change_pct === "number" ? latest.change_pct : null,
    reasons: Array.isArray(latest.reasons) ? latest.reasons.map((r) => String(r)) : [],
  };
}

/** The channel list's texts for one (masked) channel. */
export function channelRow(c) {
  const codes = Array.isArray(c.codes) ? c.codes : [];
  return {
    name: c.name || "",
    kind: c.label || (KINDS[c.kind] ? KINDS[c.kind].label : String(c.kind || "")),
    level: `${c.min_level || "L1"} 及以上`,
    stocks: codes.length === 0 ? "全部" : codes.join(", "),
    quiet: c.quiet_start && c.quiet_end ? `${c.quiet_start}–${c.quiet_end}` : "无",
    ...channelStatus(c),
  };
}

/** The status cell: a channel whose routing came from another machine without its key sends nothing here. */
function channelStatus(c) {
  if (c.needs_key === true) return { status: "此电脑未填写密钥", statusClass: "push-key" };
  return c.enabled !== false ? { status: "启用", statusClass: "push-on" } : { status: "停用", statusClass: "push-off" };
}

const OUTCOMES = Object.freeze({
  sent: { text: "已送达", className: "outcome-ok" },
  retrying: { text: "重试中", className: "outcome-warn" },
  failed: { text: "失败", className: "outcome-fail" },
  quiet: { text: "静默时段", className: "outcome-muted" },
});

/** "HH:MM:SS" for today, else "MM-DD HH:MM:SS", in the page's local time. */
export function logTime(ms, now) {
  const d = new Date(ms);
  const time = `${pad2(d.getHours())}:${pad2(d.getMinutes())}:${pad2(d.getSeconds())}`;
  const sameDay = d.getFullYear() === now.getFullYear() && d.getMonth() === now.getMonth() && d.getDate() === now.getDate();
  return sameDay ? time : `${pad2(d.getMonth() + 1)}-${pad2(d.getDate())} ${time}`;
}

/** "贵州茅台(600519) 10:08": a stock of a log record with the minute of its surge. */
function loggedStock(s) {
  const code = String(s.code || "");
  const name = String(s.name || "");
  const stock = name && name !== code ? `${name}(${code})` : code || name || "-";
  return s.minute ? `${stock} ${s.minute}` : stock;
}

/** The delivery log's texts for one record; `stock` names every stock the request carried. */
export function logRow(r, now) {
  const keys = Array.isArray(r.keys) ? r.keys.map(String) : [];
  const stocks = Array.isArray(r.stocks) ? r.stocks.filter((s) => s && typeof s === "object").map(loggedStock) : [];
  const named = stocks.length > 0 ? stocks : keys;
  const outcome = OUTCOMES[r.outcome] || { text: String(r.outcome || "-"), className: "outcome-muted" };
  const attempt = r.attempt > 1 ? `（第 ${r.attempt} 次）` : "";
  let code = r.code ? String(r.code) : "";
  if (r.http_status && String(r.http_status) !== code) code = code ? `${code} / HTTP ${r.http_status}` : `HTTP ${r.http_status}`;
  return {
    time: typeof r.time_ms === "number" ? logTime(r.time_ms, now) : "-",
    channel: r.channel_name || r.channel_id || "-",
    stock: r.digest ? `汇总 ${named.length} 只：${named.join("、")}` : named.join("、") || "-",
    outcome: outcome.text + attempt,
    outcomeClass: outcome.className,
    code: code || "-",
    detail: r.detail ? String(r.detail) : "-",
  };
}
