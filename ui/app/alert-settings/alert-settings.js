// The alert controls of the set-up tab (notifications, sound and tones, lowest level, quiet time
// and quiet hours) and the mute button of the monitor's toolbar. Saved with the state.
import { claimElements } from "../dom.js";
import { state } from "../state.js";
import { saveState } from "../store.js";
import { askFromButton, choiceText } from "./permission.js";
import { LEVELS, normalizeAlertSettings, toneFor } from "./rules.js";
import { playTone } from "./tone.js";
import { LIMIT_KIND_NAMES } from "../alerts/limit-rules.js";

const TONE_IDS = { L1: "toneL1", L2: "toneL2", L3: "toneL3" };
// The ids of a limit event's two controls: limitSealUpOn, limitSealUpLevel, …
const limitId = (kind, part) => `limit${kind[0].toUpperCase()}${kind.slice(1)}${part}`;
const LIMIT_IDS = LIMIT_KIND_NAMES.flatMap((k) => [limitId(k, "On"), limitId(k, "Level")]);

let el = null;

export function renderAlertSettings() {
  const a = state.settings.alerts;
  el.alertNotify.checked = a.notify;
  el.alertSound.checked = a.sound;
  for (const level of LEVELS) el[TONE_IDS[level]].value = a.tones[level];
  el.alertMinLevel.value = a.minLevel;
  el.alertQuietMinutes.value = String(a.quietMinutes);
  el.quietStart.value = a.quietStart;
  el.quietEnd.value = a.quietEnd;
  el.alertEpisodeOnce.checked = a.episodeOnce;
  el.alertRepeatMinutes.value = String(a.repeatMinutes);
  el.alertRepeatMinutes.disabled = !a.episodeOnce;
  el.alertVolumeWindow.value = a.volumeWindow;
  for (const kind of LIMIT_KIND_NAMES) {
    el[limitId(kind, "On")].checked = a.limits[kind].on;
    el[limitId(kind, "Level")].value = a.limits[kind].level;
    el[limitId(kind, "Level")].disabled = !a.limits[kind].on;
  }
  el.muteBtn.textContent = a.sound ? "🔔 提示音" : "🔕 已静音";
  el.muteBtn.classList.toggle("muted", !a.sound);
  el.muteBtn.setAttribute("aria-pressed", a.sound ? "false" : "true");
}

function change(patch) {
  state.settings.alerts = normalizeAlertSettings({ ...state.settings.alerts, ...patch });
  renderAlertSettings();
  saveState();
}

function fromControls() {
  const tones = {};
  for (const level of LEVELS) tones[level] = el[TONE_IDS[level]].value;
  return {
    notify: el.alertNotify.checked,
    sound: el.alertSound.checked,
    tones,
    minLevel: el.alertMinLevel.value,
    quietMinutes: el.alertQuietMinutes.value,
    quietStart: el.quietStart.value,
    quietEnd: el.quietEnd.value,
    episodeOnce: el.alertEpisodeOnce.checked,
    repeatMinutes: el.alertRepeatMinutes.value,
    volumeWindow: el.alertVolumeWindow.value,
    limits: Object.fromEntries(LIMIT_KIND_NAMES.map((k) => [k, { on: el[limitId(k, "On")].checked, level: el[limitId(k, "Level")].value }])),
  };
}

export function bindAlertSettings() {
  el = claimElements(["alertNotify", "alertSound", "toneL1", "toneL2", "toneL3", "alertMinLevel", "alertQuietMinutes",
    "quietStart", "quietEnd", "muteBtn", "alertSettingsPanel", "alertEpisodeOnce", "alertRepeatMinutes", "alertVolumeWindow",
    ...LIMIT_IDS, "notifyPermissionBtn", "notifyPermissionState"]);
  el.notifyPermissionBtn.addEventListener("click", async () => {
    el.notifyPermissionBtn.disabled = true;
    el.notifyPermissionState.textContent = "正在询问…";
    try {
      el.notifyPermissionState.textContent = choiceText(await askFromButton());
    } finally {
      el.notifyPermissionBtn.disabled = false;
    }
  });
  el.alertSettingsPanel.addEventListener("change", () => change(fromControls()));
  el.alertSettingsPanel.addEventListener("click", (e) => {
    const button = e.target.closest(".tone-try");
    if (button) playTone(toneFor(button.dataset.level, state.settings.alerts));
  });
  el.muteBtn.addEventListener("click", () => change({ sound: !state.settings.alerts.sound }));
}
