// The login modal: a second QR login in a closable dialog, opened from the logged-out user bar.
// It differs from the gate in its texts, the login code it shows, its stricter QR request, a
// faster poll that ignores failures, and its close button.
import { claimElements, h } from "../dom.js";
import { createQrLogin } from "./qr-flow.js";
import { loginCodeFor } from "./rules.js";

const MODAL_POLL_MS = 2000;

let el = null;
let flow = null;

function renderLoginCode(code) {
  el.loginCodeText.replaceChildren();
  if (!code) return;
  el.loginCodeText.append("发送 ", h("code", { className: "login-code-value", text: code }), " 到公众号");
}

export function openLoginModal() {
  el.loginModal.hidden = false;
  flow.start();
}

function closeLoginModal() {
  el.loginModal.hidden = true;
  flow.stop();
}

export function bindModal() {
  el = claimElements(["loginModal", "closeModalBtn", "qrImage", "loginCodeText", "loginStatus", "refreshModalQrBtn"]);
  flow = createQrLogin(el.qrImage, el.loginStatus, {
    pollMs: MODAL_POLL_MS,
    qrIdOf: (headers) => (headers.get("X-QR-UUID") || "").trim(),
    strictQrRequest: true,
    pollFailuresExpire: false,
    ignoreAfterConfirm: false,
    onStart: () => renderLoginCode(""),
    onQrCode: (qrId, headers) => renderLoginCode((headers.get("X-QR-Login-Code-Raw") || "").trim() || loginCodeFor(qrId)),
    // The modal stays open showing its success; only its poll ends.
    afterEntered: () => flow.stop(),
  });
  el.refreshModalQrBtn.addEventListener("click", () => { flow.start(); });
  el.closeModalBtn.addEventListener("click", closeLoginModal);
  el.loginModal.addEventListener("click", (e) => { if (e.target === el.loginModal) closeLoginModal(); });
}
