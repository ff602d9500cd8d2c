// The sensitivity presets of the set-up tab: the three cards, the hint, and the save button.
import { PRESETS } from "../constants.js";
import { claimElements } from "../dom.js";
import { state } from "../state.js";
import { saveState } from "../store.js";

const SAVE_STATUS_CLEAR_MS = 2000;

let el = null;

/** Marks the card of the current preset and shows its hint; an unknown key leaves the hint as it is. */
export function renderPresets() {
  el.presetGrid.querySelectorAll(".preset-btn").forEach((b) => {
    b.classList.toggle("active", b.dataset.preset === state.settings.preset);
  });
  const key = state.settings.preset;
  const preset = Object.prototype.hasOwnProperty.call(PRESETS, key) ? PRESETS[key] : null;
  if (preset) el.presetHint.textContent = preset.hint;
}

function choosePreset(key) {
  state.settings.preset = key;
  renderPresets();
  saveState();
}

// Every click starts its own timer to empty the confirmation. A save the storage refused is not
// confirmed: its failure is shown instead.
function saveParams() {
  const failure = saveState();
  el.saveParamsStatus.textContent = failure || "设置已保存";
  el.saveParamsStatus.dataset.type = failure ? "error" : "ok";
  setTimeout(() => { el.saveParamsStatus.textContent = ""; }, SAVE_STATUS_CLEAR_MS);
}

export function bindPresets() {
  el = claimElements(["presetHint", "saveParamsBtn", "saveParamsStatus"]);
  el.presetGrid = document.querySelector(".preset-grid");
  el.presetGrid.addEventListener("click", (e) => {
    const card = e.target.closest(".preset-btn");
    if (card) choosePreset(card.dataset.preset);
  });
  el.saveParamsBtn.addEventListener("click", saveParams);
}
