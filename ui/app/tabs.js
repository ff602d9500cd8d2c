// Tab navigation: the main tabs and each main panel's own row of sub-tabs. Tab choices live only
// in the page and are not saved.
import { claimElements } from "./dom.js";

function activateTab(name) {
  document.querySelectorAll(".tab").forEach((b) => b.classList.toggle("active", b.dataset.tab === name));
  document.querySelectorAll(".tab-panel").forEach((p) => p.classList.toggle("active", p.id === `tab-${name}`));
}

// Only the sub-tabs of the button's own main panel change; the other panel keeps its choice.
function activateSubTab(button) {
  const panel = button.closest(".tab-panel");
  const name = button.dataset.subtab;
  panel.querySelectorAll(".sub-tab").forEach((b) => b.classList.toggle("active", b === button));
  panel.querySelectorAll(".subtab-panel").forEach((p) => p.classList.toggle("active", p.id === `subtab-${name}`));
}

/** Shows the main tab `name` and, when given, its sub-tab `subtab`. */
export function showTab(name, subtab) {
  activateTab(name);
  const button = subtab ? document.querySelector(`#tab-${name} .sub-tab[data-subtab="${subtab}"]`) : null;
  if (button) activateSubTab(button);
}

export function bindTabs() {
  const el = claimElements(["tabs"]);
  el.tabs.addEventListener("click", (e) => {
    const button = e.target.closest(".tab");
    if (button) activateTab(button.dataset.tab);
  });
  document.querySelectorAll(".sub-tabs").forEach((row) => row.addEventListener("click", (e) => {
    const button = e.target.closest(".sub-tab");
    if (button) activateSubTab(button);
  }));
}
