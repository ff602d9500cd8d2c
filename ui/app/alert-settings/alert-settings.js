// The alert controls of the set-up tab (notifications, sound and tones, lowest level, quiet time
// and quiet hours) and the mute button of the monitor's toolbar. Saved with the state.
import { claimElements } from "../dom.js";
import { state } from "../state.js";
import { saveState } from "../store.js";
import { LEVELS, normalizeAlertSettings, toneFor } from "./rules.js";
import { playTone } from "./tone.js";

const TONE_IDS = { L1: "toneL1", L2: "toneL2", L3: "toneL3" };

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
  };
}

export function bindAlertSettings() {
  el = claimElements(["alertNotify", "alertSound", "toneL1", "toneL2", "toneL3", "alertMinLevel", "alertQuietMinutes",
    "quietStart", "quietEnd", "muteBtn", "alertSettingsPanel"]);
  el.alertSettingsPanel.addEventListener("change", () => change(fromControls()));
  el.alertSettingsPanel.addEventListener("click", (e) => {
    const button = e.target.closest(".tone-try");
    if (button) playTone(toneFor(button.dataset.level, state.settings.alerts));
  });
  el.muteBtn.addEventListener("click", () => change({ sound: !state.settings.alerts.sound }));
}
