// One QR login, as the gate and the modal both run it: request a QR code, show it, poll its status
// until it is confirmed, blocked or gone. Each request opens a new generation; an answer of an
// older one is dropped, so a slow answer never overrides a newer QR code.
import { requestQrCode, requestQrStatus } from "../account-api.js";
import { errorText, isObject } from "../format.js";
import { session } from "../session.js";
import { TEXT_BLOCKED, TEXT_LOGIN_OK, TEXT_NO_QR_ID, TEXT_QR_EXPIRED } from "./rules.js";

const LOGIN_DONE_DELAY_MS = 1000;
const STORED_LOGIN_DELAY_MS = 500;

export function setLoginStatus(element, text, className) {
  element.textContent = text;
  element.className = className ? `login-status ${className}` : "login-status";
}

function resetQrImage(img) {
  if (img.dataset.objectUrl) URL.revokeObjectURL(img.dataset.objectUrl);
  delete img.dataset.objectUrl;
  img.removeAttribute("src");
  img.classList.remove("loaded");
  img.classList.add("loading");
}

function showQrImage(img, blob) {
  const url = URL.createObjectURL(blob);
  img.dataset.objectUrl = url;
  img.onload = () => {
    img.classList.remove("loading");
    img.classList.add("loaded");
  };
  img.src = url;
}

/**
 * A QR login shown in `image` and `statusLine`. The options are where the gate and the modal differ:
 *   pollMs              the status poll's interval;
 *   qrIdOf(headers)     the QR id of a QR answer, or a falsy value when it has none;
 *   strictQrRequest     a QR answer with a status outside 200 to 299 fails with "HTTP {status}";
 *   pollFailuresExpire  a failed poll (a status outside 200 to 299 included) ends the QR code as
 *                       expired; otherwise failed polls are ignored and polling goes on;
 *   ignoreAfterConfirm  once confirmed, every later answer of the same QR code is dropped;
 *   onStart()           called as a new QR code is requested;
 *   onQrCode(id, headers)  called as a QR code is shown;
 *   afterEntered()      called once a login through this flow has brought the main area back.
 * start() requests a new QR code (and drops the current one); stop() ends the poll.
 */
export function createQrLogin(image, statusLine, options) {
  let generation = 0;
  let confirmed = false;
  let pollTimer = null;

  function stop() {
    if (pollTimer !== null) clearInterval(pollTimer);
    pollTimer = null;
  }

  function enterAfter(delayMs) {
    setTimeout(() => {
      session.enter();
      if (options.afterEntered) options.afterEntered();
    }, delayMs);
  }

  // A confirmed answer may come without a user record: the token is kept, no record is stored and
  // the user bar offers the login modal.
  function acceptConfirmed(answer) {
    const user = isObject(answer.user) ? answer.user : null;
    if (user && user.status === "blocked") {
      setLoginStatus(statusLine, TEXT_BLOCKED, "blocked");
      session.signOut();
      return;
    }
    setLoginStatus(statusLine, TEXT_LOGIN_OK, "confirmed");
    session.signIn(answer.token, user);
    enterAfter(LOGIN_DONE_DELAY_MS);
  }

  function useStoredLoginOrExpire() {
    if (!session.resumeStored()) {
      setLoginStatus(statusLine, TEXT_QR_EXPIRED);
      return;
    }
    setLoginStatus(statusLine, TEXT_LOGIN_OK, "confirmed");
    enterAfter(STORED_LOGIN_DELAY_MS);
  }

  // Polls are not serialised: answers may come late or out of order.
  async function pollOnce(qrId, g) {
    if (g !== generation) {
      stop();
      return;
    }
    const late = () => options.ignoreAfterConfirm && confirmed;
    let answer;
    try {
      const response = await requestQrStatus(qrId);
      if (options.pollFailuresExpire && !response.ok) throw new Error(`HTTP ${response.status}`);
      answer = await response.json();
    } catch (_) {
      if (options.pollFailuresExpire && g === generation && !late()) {
        stop();
        setLoginStatus(statusLine, TEXT_QR_EXPIRED);
      }
      return;
    }
    if (g !== generation || late()) return;
    const status = isObject(answer) ? answer.status : undefined;
    if (status === "confirmed") {
      stop();
      confirmed = true;
      acceptConfirmed(answer);
    } else if (status === "blocked") {
      stop();
      setLoginStatus(statusLine, TEXT_BLOCKED, "blocked");
    } else if (isObject(answer) && "error" in answer) {
      stop();
      useStoredLoginOrExpire();
    }
  }

  async function start() {
    stop();
    generation += 1;
    confirmed = false;
    const g = generation;
    resetQrImage(image);
    if (options.onStart) options.onStart();
    setLoginStatus(statusLine, "正在获取二维码...");
    try {
      const response = await requestQrCode();
      if (g !== generation) return;
      if (options.strictQrRequest && !response.ok) throw new Error(`HTTP ${response.status}`);
      const qrId = options.qrIdOf(response.headers);
      const blob = await response.blob();
      if (g !== generation) return;
      if (!qrId) {
        image.classList.remove("loading");
        setLoginStatus(statusLine, TEXT_NO_QR_ID);
        return;
      }
      showQrImage(image, blob);
      if (options.onQrCode) options.onQrCode(qrId, response.headers);
      setLoginStatus(statusLine, "等待扫码...");
      stop();
      pollTimer = setInterval(() => { pollOnce(qrId, g); }, options.pollMs);
    } catch (err) {
      if (g !== generation) return;
      image.classList.remove("loading");
      setLoginStatus(statusLine, `获取二维码失败: ${errorText(err)}`);
    }
  }

  return { start, stop };
}
