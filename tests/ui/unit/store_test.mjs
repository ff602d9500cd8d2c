// The saved state and the stored user, read leniently and written in their fixed order.
import "./page_globals.mjs";

import assert from "node:assert/strict";
import test from "node:test";

import { normalizeAlertSettings } from "../../../ui/app/alert-settings/rules.js";
import { normalizeSensitivity } from "../../../ui/app/sensitivity/rules.js";
import { parseStoredUser } from "../../../ui/app/session.js";
import { parsePersistedState, saveFailureText, serializePersistedState } from "../../../ui/app/store.js";

test("parsePersistedState restores leniently and skips each unusable element on its own", () => {
  for (const text of [null, "", "{not json", "null", "[1,2]", "42"]) assert.equal(parsePersistedState(text), null, String(text));

  const history = Array.from({ length: 250 }, (_, i) => ({ name: `h${i}` }));
  history.splice(1, 0, "not a row", null);
  const stored = {
    settings: { levelL1: 2.0, monitorSec: 30, monitorMode: "always", compareInterval: "" },
    watchlist: [{ code: "000001", name: "平安银行" }, 7, null, { name: "无代码" }, { code: "" },
      { code: "600519", name: "" }, { code: "000001", name: "重复", lastAlertKey: "10:31-70-L2" }],
    alertHistory: history,
    monitoringOn: "true",
  };
  const restored = parsePersistedState(JSON.stringify(stored));
  const { alerts, sensitivity, ...fields } = restored.settings;
  assert.deepEqual(fields, { preset: "balanced", monitorSec: "30", monitorMode: "always", compareInterval: "" });
  assert.deepEqual(alerts, normalizeAlertSettings(undefined), "a state without alert settings gets the defaults");
  assert.deepEqual(sensitivity, normalizeSensitivity(undefined), "a state without a sensitivity monitors at 平衡");
  assert.deepEqual(restored.watchlist, [
    { code: "000001", name: "重复", lastAlertKey: "10:31-70-L2" },
    { code: "600519", name: "600519", lastAlertKey: "" },
  ]);
  assert.equal(restored.alertHistory.length, 200);
  assert.deepEqual([restored.alertHistory[0].name, restored.alertHistory[1].name, restored.alertHistory[199].name], ["h0", "h1", "h199"]);
  assert.equal(restored.monitoringOn, false, "only a stored true switches monitoring on");
  assert.equal(parsePersistedState('{"monitoringOn":true}').monitoringOn, true);
});

test("serializePersistedState writes the members in order and leaves missing values out", () => {
  const text = serializePersistedState({
    preset: "strict", monitorSec: "60", monitorMode: "smart", compareInterval: "30",
    watchlist: [{ code: "000001", name: "平安银行", lastAlertKey: "", latest: { score: 1 }, updatedAt: "10:00" }],
    alertHistory: [{ reasons: "-", detectTime: "t", name: "n", code: "c", alertTime: "10:31", score: 70,
      volRatio: undefined, level: "L2", levelLabel: "明显放量", direction: "UP" }],
    monitoringOn: true,
  });
  assert.equal(text, '{"settings":{"preset":"strict","monitorSec":"60","monitorMode":"smart","compareInterval":"30"},'
    + '"watchlist":[{"code":"000001","name":"平安银行","lastAlertKey":""}],'
    + '"alertHistory":[{"detectTime":"t","name":"n","code":"c","alertTime":"10:31","score":70,"level":"L2",'
    + '"levelLabel":"明显放量","direction":"UP","reasons":"-"}],"monitoringOn":true}');
});

test("alert settings are saved only when they differ from the defaults, and read back", () => {
  const base = { preset: "balanced", monitorSec: "60", monitorMode: "smart", compareInterval: "30", watchlist: [], alertHistory: [] };
  const plain = serializePersistedState({ ...base, alerts: normalizeAlertSettings({}) });
  assert.equal(JSON.parse(plain).settings.alerts, undefined, "the defaults keep the old form");
  const quiet = normalizeAlertSettings({ sound: false, minLevel: "L2", quietMinutes: 15, quietStart: "22:00", quietEnd: "07:00" });
  const text = serializePersistedState({ ...base, alerts: quiet });
  assert.deepEqual(JSON.parse(text).settings.alerts, quiet);
  assert.deepEqual(parsePersistedState(text).settings.alerts, quiet);
  assert.equal(parsePersistedState('{"settings":{"alerts":{"minLevel":9,"sound":"off"}}}').settings.alerts.minLevel, "L1");
});

test("the monitor's sensitivity is saved only when it is not 平衡 with the 平衡 values, and read back", () => {
  const base = { preset: "balanced", monitorSec: "60", monitorMode: "smart", compareInterval: "30", watchlist: [], alertHistory: [] };
  const plain = serializePersistedState({ ...base, sensitivity: normalizeSensitivity({}) });
  assert.equal(JSON.parse(plain).settings.sensitivity, undefined, "the default keeps the old form");
  for (const chosen of [normalizeSensitivity({ preset: "strict" }),
    normalizeSensitivity({ preset: "custom", custom: { volumeRatio: 2, volumeRatioHigh: 4, priceMove: 0.5, priceMoveHigh: 1, changeShift: 1, dropFromHigh: 2 } })]) {
    const text = serializePersistedState({ ...base, sensitivity: chosen });
    assert.deepEqual(parsePersistedState(text).settings.sensitivity, chosen, chosen.preset);
  }
});

test("a stored user is read only when it is a JSON object", () => {
  assert.deepEqual(parseStoredUser('{"nickname":"a"}'), { nickname: "a" });
  for (const text of [null, "undefined", "{", '"text"', "null"]) assert.equal(parseStoredUser(text), null, String(text));
});

test("saveFailureText names a full storage, and gives any other refusal its own text", () => {
  const full = "保存失败：本地存储空间不足";
  assert.equal(saveFailureText(new DOMException("The quota has been exceeded.", "QuotaExceededError")), full);
  assert.equal(saveFailureText({ name: "Error", code: 22, message: "legacy" }), full);
  assert.equal(saveFailureText(new DOMException("access denied", "SecurityError")), "保存失败：access denied");
});
