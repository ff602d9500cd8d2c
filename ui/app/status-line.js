// The shared status line `status` (in the stock-pool sub-panel): every feature writes its messages
// here through setStatus.
import { claimElements } from "./dom.js";

let el = null;

export function bindStatusLine() {
  el = claimElements(["status"]);
}

/** Shows `text`; `type` "ok" or "error" colours it, anything else is "normal". */
export function setStatus(text, type) {
  el.status.textContent = text;
  el.status.dataset.type = type === "ok" || type === "error" ? type : "normal";
}
