// The shared status line `status` (in the stock-pool sub-panel): every feature writes its messages
// here through setStatus. The monitor tab has a line of its own, `monitorStatus`, which shows the
// same message while that tab is the one on screen (where the user is looking) and clears itself
// after a while so that it does not take the alert table's room for good.
import { claimElements } from "./dom.js";

const MONITOR_LINE_MS = 10000;

let el = null;
let clearTimer = null;

export function bindStatusLine() {
  el = claimElements(["status", "monitorStatus"]);
}

/** Shows `text`; `type` "ok" or "error" colours it, anything else is "normal". */
export function setStatus(text, type) {
  const kind = type === "ok" || type === "error" ? type : "normal";
  el.status.textContent = text;
  el.status.dataset.type = kind;
  if (clearTimer !== null) clearTimeout(clearTimer);
  clearTimer = null;
  const onMonitor = el.monitorStatus.closest(".tab-panel").classList.contains("active");
  el.monitorStatus.textContent = onMonitor ? text : "";
  el.monitorStatus.dataset.type = kind;
  if (onMonitor && text !== "") {
    clearTimer = setTimeout(() => {
      clearTimer = null;
      el.monitorStatus.textContent = "";
    }, MONITOR_LINE_MS);
  }
}
