// The shared status line `status` (in the stock-pool sub-panel): every feature writes its messages
// here through setStatus.
import { claimElements, failureNodes } from "./dom.js";

let el = null;

export function bindStatusLine() {
  el = claimElements(["status"]);
}

/**
 * Shows `text`; `type` "ok" or "error" colours it, anything else is "normal". With a `detail`
 * (a failure's raw text) it is shown behind "详情".
 */
export function setStatus(text, type, detail) {
  if (detail) el.status.replaceChildren(...failureNodes({ text, detail }));
  else el.status.textContent = text;
  el.status.dataset.type = type === "ok" || type === "error" ? type : "normal";
}

/** A failure in the status line: its Chinese line, and the raw text behind "详情" (see failureLine). */
export function setFailureStatus(line) {
  setStatus(line.text, "error", line.detail);
}
