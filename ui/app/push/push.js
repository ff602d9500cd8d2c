// 系统配置 › 消息推送: the push channels (list, form, test buttons) and the delivery log. The backend
// keeps the channels and their secrets; the page only ever sees them masked.
import { api } from "../desktop-api.js";
import { cell, claimElements, fillTable, h } from "../dom.js";
import { errorText } from "../format.js";
import { alertPayload, channelArgs, channelRow, FIELD_KEYS, fieldsOf, logRow, secretPlaceholder } from "./rules.js";

const INPUT_IDS = {
  url: "pushUrl", secret: "pushSecret", token: "pushToken", topic: "pushTopic", proxy: "pushProxy",
  username: "pushUsername", password: "pushPassword", from: "pushFrom", to: "pushTo",
};
const LOG_REFRESH_MS = 15000;

let el = null;
let channels = [];
let editing = null;  // the masked channel being edited, or null for a new one
let logTimer = null;
const changeHandlers = [];

function setPushStatus(text, type) {
  el.pushStatus.textContent = text;
  el.pushStatus.dataset.type = type === "ok" || type === "error" ? type : "normal";
}

// Shows the kind's fields with their labels; secrets of a stored channel show how they end.
function renderFields() {
  const kind = el.pushKind.value;
  const shown = new Map(fieldsOf(kind).map((f) => [f.key, f]));
  for (const key of FIELD_KEYS) {
    const input = el[INPUT_IDS[key]];
    const wrapper = input.closest(".push-field");
    const field = shown.get(key);
    wrapper.hidden = !field;
    if (!field) continue;
    wrapper.querySelector(".push-field-label").textContent = field.label;
    input.type = field.secret && key !== "url" ? "password" : "text";
    const masked = editing && field.secret ? editing[key] : "";
    input.placeholder = secretPlaceholder(masked, field.placeholder);
  }
}

function fillForm(channel) {
  editing = channel;
  el.pushKind.value = channel ? channel.kind : "dingtalk";
  el.pushKind.disabled = Boolean(channel);
  el.pushName.value = channel ? channel.name : "";
  el.pushEnabled.checked = channel ? channel.enabled !== false : true;
  el.pushMinLevel.value = channel ? channel.min_level || "L1" : "L1";
  el.pushCodes.value = channel && Array.isArray(channel.codes) ? channel.codes.join(", ") : "";
  el.pushQuietStart.value = channel ? channel.quiet_start || "" : "";
  el.pushQuietEnd.value = channel ? channel.quiet_end || "" : "";
  const secretKeys = new Set(fieldsOf(el.pushKind.value).filter((f) => f.secret).map((f) => f.key));
  for (const key of FIELD_KEYS) {
    let value = "";
    if (channel && !secretKeys.has(key)) value = key === "to" ? (channel.to || []).join(", ") : channel[key] || "";
    el[INPUT_IDS[key]].value = value;
  }
  el.pushFormTitle.textContent = channel ? `编辑推送通道：${channel.name}` : "新增推送通道";
  renderFields();
}

function formValues() {
  const values = {
    kind: el.pushKind.value,
    name: el.pushName.value,
    enabled: el.pushEnabled.checked,
    minLevel: el.pushMinLevel.value,
    codes: el.pushCodes.value,
    quietStart: el.pushQuietStart.value,
    quietEnd: el.pushQuietEnd.value,
  };
  for (const key of FIELD_KEYS) values[key] = el[INPUT_IDS[key]].value;
  return values;
}

function actionButton(text, action, id) {
  return h("button", { className: "btn btn-ghost btn-small", text, attrs: { type: "button" }, dataset: { action, id } });
}

function channelTableRow(channel) {
  const row = channelRow(channel);
  return h("tr", null, [
    cell(row.name, "cell-name"),
    cell(row.kind),
    cell(row.level),
    cell(row.stocks, "cell-code"),
    cell(row.quiet, "cell-time"),
    h("td", null, [h("span", { className: row.statusClass, text: row.status })]),
    h("td", { className: "cell-actions" }, [
      actionButton("测试", "test", channel.id), actionButton("编辑", "edit", channel.id), actionButton("删除", "delete", channel.id),
    ]),
  ]);
}

function renderChannels() {
  fillTable(el.pushChannelsBody, channels, channelTableRow, "尚未配置推送通道", 7);
}

function logTableRow(record) {
  const row = logRow(record, new Date());
  return h("tr", null, [
    cell(row.time, "cell-time"),
    cell(row.channel, "cell-name"),
    cell(row.stock, "cell-name"),
    h("td", null, [h("span", { className: `push-outcome ${row.outcomeClass}`, text: row.outcome })]),
    cell(row.code, "cell-num"),
    cell(row.detail, "cell-reasons"),
  ]);
}

export async function refreshPushLog() {
  try {
    const log = await api().pushLog();
    fillTable(el.pushLogBody, Array.isArray(log) ? log : [], logTableRow, "暂无推送记录", 6);
  } catch (err) {
    fillTable(el.pushLogBody, [], logTableRow, `推送记录读取失败：${errorText(err)}`, 6);
  }
}

/** Calls `handler()` after each channel saved or deleted here (the sync watches them). */
export function onChannelsChanged(handler) {
  changeHandlers.push(handler);
}

function changed() {
  for (const handler of changeHandlers) handler();
}

/** Reads and draws the channel list again (after another machine's routing was taken). */
export function reloadPushChannels() {
  return loadChannels();
}

async function loadChannels() {
  try {
    const list = await api().pushChannels();
    channels = Array.isArray(list) ? list : [];
    renderChannels();
  } catch (err) {
    channels = [];
    fillTable(el.pushChannelsBody, [], channelTableRow, `推送通道读取失败：${errorText(err)}`, 7);
  }
}

async function save() {
  const args = channelArgs(formValues(), editing ? editing.id : null);
  el.pushSaveBtn.disabled = true;
  try {
    const saved = await api().savePushChannel(args);
    setPushStatus(`已保存推送通道：${saved && saved.name ? saved.name : args.name}`, "ok");
    changed();
    await loadChannels();
    fillForm(null);
  } catch (err) {
    setPushStatus(errorText(err), "error");
  } finally {
    el.pushSaveBtn.disabled = false;
  }
}

async function runAction(action, id) {
  const channel = channels.find((c) => c.id === id);
  if (!channel) return;
  if (action === "edit") {
    fillForm(channel);
    if (channel.needs_key === true) setPushStatus(`「${channel.name}」来自其他电脑，此电脑未填写密钥：填写后保存即可推送`, "normal");
    return;
  }
  if (action === "delete") {
    try {
      await api().deletePushChannel(id);
      setPushStatus(`已删除推送通道：${channel.name}`, "ok");
      changed();
      if (editing && editing.id === id) fillForm(null);
      await loadChannels();
    } catch (err) {
      setPushStatus(errorText(err), "error");
    }
    return;
  }
  setPushStatus(`正在向「${channel.name}」发送测试消息…`, "normal");
  try {
    const answer = await api().testPushChannel(id);
    const code = answer && answer.code ? `，服务返回 ${answer.code}` : "";
    setPushStatus(`测试消息已送达「${channel.name}」${code}：${answer && answer.answer ? answer.answer : "ok"}`, "ok");
  } catch (err) {
    setPushStatus(errorText(err), "error");
  }
  await refreshPushLog();
}

/** Hands a new alert to the backend's push channels; returns at once, a failure only shows in the log. */
export function forwardAlert(entry, latest, key) {
  try {
    const pending = api().pushAlert(alertPayload(entry, latest, key));
    if (pending && typeof pending.catch === "function") pending.catch(() => {});
  } catch (_) {
    // Without the backend there is nothing to push to.
  }
}

function panelVisible() {
  return el["subtab-push"].classList.contains("active") && el["subtab-push"].closest(".tab-panel").classList.contains("active");
}

/** Loads the channels and the log; the log refreshes itself while its panel is on screen. */
export function startPush() {
  fillForm(null);
  loadChannels();
  refreshPushLog();
  if (logTimer === null) logTimer = setInterval(() => { if (panelVisible()) refreshPushLog(); }, LOG_REFRESH_MS);
}

export function bindPush() {
  el = claimElements([
    "subtab-push", "pushFormTitle", "pushKind", "pushName", "pushEnabled", "pushMinLevel", "pushCodes", "pushQuietStart",
    "pushQuietEnd", ...Object.values(INPUT_IDS), "pushSaveBtn", "pushNewBtn", "pushStatus", "pushChannelsBody",
    "pushLogBody", "pushLogRefreshBtn",
  ]);
  el.pushKind.addEventListener("change", renderFields);
  el.pushSaveBtn.addEventListener("click", save);
  el.pushNewBtn.addEventListener("click", () => fillForm(null));
  el.pushLogRefreshBtn.addEventListener("click", refreshPushLog);
  el.pushChannelsBody.addEventListener("click", (e) => {
    const button = e.target.closest("button[data-action]");
    if (button) runAction(button.dataset.action, button.dataset.id);
  });
}
