// The login gate: a full-window QR login that hides the main area while nobody is logged in. It
// runs the login check at start and whenever the session's token expires, and shows the main
// area again when a login has finished.
import { claimElements } from "../dom.js";
import { session } from "../session.js";
import { createQrLogin, setLoginStatus } from "./qr-flow.js";
import { TEXT_BLOCKED, qrIdFromHeaders } from "./rules.js";

const GATE_POLL_MS = 3000;
const GATE_START_DELAY_MS = 50;

let el = null;
let flow = null;

function showGate() {
  session.setLocked(true);
  el.appShell.hidden = true;
  el.loginGate.hidden = false;
}

function showMain() {
  session.setLocked(false);
  el.loginGate.hidden = true;
  el.appShell.hidden = false;
}

/** Locks the page behind the gate with the blocked text and no QR image; no QR is requested. */
export function lockBlocked() {
  showGate();
  el.qrImageGate.hidden = true;
  setLoginStatus(el.loginStatusGate, TEXT_BLOCKED, "blocked");
}

/** Locks the page behind the gate and requests a new QR code at once. */
export function lockWithNewQrCode() {
  showGate();
  flow.start();
}

/** The login check: the main area for a user, else the gate (blocked, or with a fresh QR code). */
export function checkLogin() {
  const user = session.user;
  if (user && user.status === "blocked") {
    lockBlocked();
    session.signOut();
    return false;
  }
  if (!user) {
    showGate();
    el.qrImageGate.hidden = false;
    setLoginStatus(el.loginStatusGate, "正在加载...");
    requestAnimationFrame(() => setTimeout(flow.start, GATE_START_DELAY_MS));
    return false;
  }
  showMain();
  return true;
}

export function bindGate() {
  el = claimElements(["appShell", "loginGate", "qrImageGate", "loginStatusGate", "refreshQrBtn"]);
  flow = createQrLogin(el.qrImageGate, el.loginStatusGate, {
    pollMs: GATE_POLL_MS,
    qrIdOf: (headers) => qrIdFromHeaders(headers.get("X-QR-UUID"), headers.get("X-QR-Login-Code-Raw")),
    strictQrRequest: false,
    pollFailuresExpire: true,
    ignoreAfterConfirm: true,
  });
  el.refreshQrBtn.addEventListener("click", () => { flow.start(); });
  session.on("expired", checkLogin);
  session.on("entered", showMain);
}
