// The account service (APP_CONFIG.AUTH_BASE), called directly from the page: the login, the profile
// and the synced state and history (docs/sync.md). Each function returns
// the fetch's Response (or its rejection); the callers decide what an answer means.
import { CONFIG } from "./constants.js";

const PROFILE_PATH = "/api/user/profile";

// no-store: a login or profile answer must never come from a cache, and identical requests must
// not wait for each other behind the browser's cache lock.

/** Starts a QR login: the body is the QR image, the headers carry the QR id and the login code. */
export function requestQrCode() {
  return fetch(`${CONFIG.AUTH_BASE}/api/auth/qr-login?app_id=${encodeURIComponent(CONFIG.APP_ID)}`, { cache: "no-store" });
}

/** The status of the QR login `qrId`. */
export function requestQrStatus(qrId) {
  return fetch(`${CONFIG.AUTH_BASE}/api/auth/qr-login/status?uuid=${encodeURIComponent(qrId)}`, { cache: "no-store" });
}

/** The profile of the user holding `token`. */
export function readProfile(token) {
  return fetch(`${CONFIG.AUTH_BASE}${PROFILE_PATH}`, { cache: "no-store", headers: { Authorization: `Bearer ${token}` } });
}

/** Changes the nickname of the user holding `token`. */
export function changeNickname(token, nickname) {
  return fetch(`${CONFIG.AUTH_BASE}${PROFILE_PATH}`, {
    method: "PUT",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
    body: JSON.stringify({ nickname }),
  });
}

const STATE_PATH = "/api/user/state";
const HISTORY_PATH = "/api/user/history";

function authorized(token, extra) {
  return { Authorization: `Bearer ${token}`, ...(extra || {}) };
}

/** The user's synced document: {version, state}. */
export function readUserState(token) {
  return fetch(`${CONFIG.AUTH_BASE}${STATE_PATH}`, { cache: "no-store", headers: authorized(token) });
}

/** Writes the whole document over version `version` (412 with the current one when it moved on). */
export function writeUserState(token, version, doc) {
  return fetch(`${CONFIG.AUTH_BASE}${STATE_PATH}`, {
    method: "PUT",
    cache: "no-store",
    headers: authorized(token, { "Content-Type": "application/json", "If-Match": `"${version}"` }),
    body: JSON.stringify(doc),
  });
}

/** Posts alert history rows, each with the app's own row id. */
export function postUserHistory(token, rows) {
  return fetch(`${CONFIG.AUTH_BASE}${HISTORY_PATH}`, {
    method: "POST",
    cache: "no-store",
    headers: authorized(token, { "Content-Type": "application/json" }),
    body: JSON.stringify({ rows }),
  });
}

/** The history rows that reached the service after `since`. */
export function readUserHistory(token, since) {
  return fetch(`${CONFIG.AUTH_BASE}${HISTORY_PATH}?since=${encodeURIComponent(String(since))}`,
    { cache: "no-store", headers: authorized(token) });
}
