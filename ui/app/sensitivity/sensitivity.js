// The live monitor's sensitivity on the set-up tab: the preset buttons (a click applies one to the
// next scan and saves it), the custom thresholds with their check, and the hint of what is in use.
// The monitor reads state.settings.sensitivity at each scan.
import { claimElements } from "../dom.js";
import { state } from "../state.js";
import { saveState } from "../store.js";
import {
  PRESET_THRESHOLDS, SENSITIVITY_LABELS, THRESHOLD_FIELDS, normalizeSensitivity, thresholdText, validateCustom,
} from "./rules.js";

const INPUT_IDS = {
  volumeRatio: "customVolumeRatio", volumeRatioHigh: "customVolumeRatioHigh", priceMove: "customPriceMove",
  priceMoveHigh: "customPriceMoveHigh", changeShift: "customChangeShift", dropFromHigh: "customDropFromHigh",
};

let el = null;

function setCustomStatus(text, type) {
  el.customStatus.textContent = text;
  el.customStatus.dataset.type = type;
}

/** Marks the sensitivity in use, shows its thresholds and puts the custom values in their fields. */
export function renderSensitivity() {
  const s = state.settings.sensitivity;
  el.sensitivityGrid.querySelectorAll(".sensitivity-btn").forEach((b) => {
    const on = b.dataset.sensitivity === s.preset;
    b.classList.toggle("active", on);
    b.setAttribute("aria-pressed", on ? "true" : "false");
  });
  const t = s.preset === "custom" ? s.custom : PRESET_THRESHOLDS[s.preset];
  el.sensitivityHint.textContent = `实时监控使用${SENSITIVITY_LABELS[s.preset]}：${thresholdText(t)}`;
  for (const { key } of THRESHOLD_FIELDS) el[INPUT_IDS[key]].value = String(s.custom[key]);
}

/** Makes `preset` the live sensitivity (the custom values kept as they are) and saves it. */
export function applySensitivity(preset, custom = state.settings.sensitivity.custom) {
  state.settings.sensitivity = normalizeSensitivity({ preset, custom });
  renderSensitivity();
  const failure = saveState();
  if (!failure) setCustomStatus(`已应用${SENSITIVITY_LABELS[preset]}灵敏度，下一次扫描生效`, "ok");
}

function applyCustom() {
  const raw = {};
  for (const { key } of THRESHOLD_FIELDS) raw[key] = el[INPUT_IDS[key]].value;
  const checked = validateCustom(raw);
  if (!checked.ok) {
    setCustomStatus(checked.message, "error");
    return;
  }
  applySensitivity("custom", checked.values);
}

export function bindSensitivity() {
  el = claimElements(["sensitivityGrid", "sensitivityHint", "applyCustomBtn", "customStatus", ...Object.values(INPUT_IDS)]);
  el.sensitivityGrid.addEventListener("click", (e) => {
    const button = e.target.closest(".sensitivity-btn");
    if (!button) return;
    if (button.dataset.sensitivity === "custom") applyCustom();
    else applySensitivity(button.dataset.sensitivity);
  });
  el.applyCustomBtn.addEventListener("click", applyCustom);
}
