// Asking whether the app may show desktop notifications: at the first alert that would show one,
// or from the button of 预警提醒; never while one of the page's dialogs is open (the update
// dialog, the login, the detail panel), where the question would cover it: the next alert asks.
// The desktop window asks itself (ask_notifications); in a browser, the browser's own question.
import { api } from "../desktop-api.js";

const CHOICE_TEXT = Object.freeze({ granted: "桌面通知：已允许", denied: "桌面通知：已拒绝", undecided: "桌面通知：尚未决定" });

let asked = false;  // at an alert, once per page life

/** True while one of the page's dialogs is on screen. */
export function dialogOpen() {
  return document.querySelector(".overlay:not([hidden])") !== null;
}

/** The line beside the button for a choice ("granted", "denied", "undecided"). */
export function choiceText(choice) {
  return CHOICE_TEXT[choice] || CHOICE_TEXT.undecided;
}

function browserChoice(N) {
  if (typeof N !== "function") return "denied";
  return N.permission === "granted" || N.permission === "denied" ? N.permission : "undecided";
}

// The window's question; a shell or host without it answers with the browser's permission.
async function askWindow(again) {
  const bridge = api();
  if (!bridge || typeof bridge.askNotifications !== "function") return browserChoice(window.Notification);
  try {
    const choice = await bridge.askNotifications(again);
    return typeof choice === "string" && Object.hasOwn(CHOICE_TEXT, choice) ? choice : "undecided";
  } catch (_) {
    return browserChoice(window.Notification);
  }
}

/**
 * At an alert that would show a notification: asks once, unless a dialog is open. An undecided
 * browser permission is asked for without waiting (a refusal or failure is ignored).
 */
export function askAtFirstAlert() {
  if (asked || dialogOpen()) return;
  asked = true;
  const N = window.Notification;
  if (typeof N === "function" && N.permission === "default") {
    try {
      const answer = N.requestPermission();
      if (answer && typeof answer.catch === "function") answer.catch(() => {});
    } catch (_) {
      // A refused or failed request is ignored.
    }
    return;
  }
  askWindow(false);
}

/** The button's question: asked again whatever was answered before; resolves with the choice. */
export async function askFromButton() {
  const N = window.Notification;
  if (typeof N === "function" && N.permission === "default") {
    try {
      const answer = await N.requestPermission();
      return answer === "granted" || answer === "denied" ? answer : "undecided";
    } catch (_) {
      return browserChoice(N);
    }
  }
  return askWindow(true);
}
