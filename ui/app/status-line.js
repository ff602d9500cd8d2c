// The shared status line `status` (in the stock-pool sub-panel): every feature writes its messages
// here through setStatus. The monitor tab has a line of its own, `monitorStatus`, which shows the
// same message while that tab is the one on screen (where the user is looking) and clears itself
// after a while so that it does not take the alert table's room for good.
import { claimElements, failureNodes } from "./dom.js";

const MONITOR_LINE_MS = 10000;

let el = null;
let clearTimer = null;

export function bindStatusLine() {
  el = claimElements(["status", "monitorStatus"]);
}

function show(line, text, detail) {
  if (detail) line.replaceChildren(...failureNodes({ text, detail }));
  else line.textContent = text;
}

/**
 * Shows `text`; `type` "ok" or "error" colours it, anything else is "normal". With a `detail`
 * (a failure's raw text) it is shown behind "详情".
 */
export function setStatus(text, type, detail) {
  const kind = type === "ok" || type === "error" ? type : "normal";
  show(el.status, text, detail);
  el.status.dataset.type = kind;
  if (clearTimer !== null) clearTimeout(clearTimer);
  clearTimer = null;
  const onMonitor = el.monitorStatus.closest(".tab-panel").classList.contains("active");
  if (onMonitor) show(el.monitorStatus, text, detail);
  else el.monitorStatus.textContent = "";
  el.monitorStatus.dataset.type = kind;
  if (onMonitor && text !== "") {
    clearTimer = setTimeout(() => {
      clearTimer = null;
      el.monitorStatus.textContent = "";
    }, MONITOR_LINE_MS);
  }
}

/** A failure in the status line: its Chinese line, and the raw text behind "详情" (see failureLine). */
export function setFailureStatus(line) {
  setStatus(line.text, "error", line.detail);
}
