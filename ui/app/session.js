// Who is logged in, and whether the login gate locks the page. Neither the login views nor the
// monitor own this: they meet here. Events, each handler called with no argument:
//   "user"     the current user changed (the user bar draws itself again);
//   "expired"  the token stopped working: the login check is due (the gate runs it);
//   "entered"  a login finished: the main area comes back and monitoring resumes.
import { isObject } from "./format.js";

// The login, kept in local storage under two keys: the token and the user record.
const AUTH_TOKEN_KEY = "auth_token";
const AUTH_USER_KEY = "auth_user";

/** A stored user record: the parsed object, or null for anything that is not a JSON object. */
export function parseStoredUser(text) {
  if (typeof text !== "string") return null;
  try {
    const user = JSON.parse(text);
    return isObject(user) ? user : null;
  } catch (_) {
    return null;
  }
}

function storedUser() {
  return parseStoredUser(localStorage.getItem(AUTH_USER_KEY));
}

// The token is stored only when it is a real text; a confirmed answer without a user record
// leaves no record behind rather than a text such as "undefined".
function saveLogin(token, user) {
  if (typeof token === "string" && token !== "") localStorage.setItem(AUTH_TOKEN_KEY, token);
  if (isObject(user)) localStorage.setItem(AUTH_USER_KEY, JSON.stringify(user));
  else localStorage.removeItem(AUTH_USER_KEY);
}

function clearLogin() {
  localStorage.removeItem(AUTH_TOKEN_KEY);
  localStorage.removeItem(AUTH_USER_KEY);
}

const handlers = new Map();
let currentUser = null;
let locked = false;

function emit(event) {
  for (const handler of handlers.get(event) || []) handler();
}

function setUser(user) {
  currentUser = user;
  emit("user");
}

export const session = {
  /** The current user record, or null when nobody is logged in. */
  get user() {
    return currentUser;
  },

  /** The stored login token, "" when there is none. */
  token() {
    return localStorage.getItem(AUTH_TOKEN_KEY) || "";
  },

  /** True while the login gate covers the page. */
  get locked() {
    return locked;
  },

  on(event, handler) {
    if (!handlers.has(event)) handlers.set(event, []);
    handlers.get(event).push(handler);
  },

  setLocked(value) {
    locked = value;
  },

  /** The stored user, at page start. */
  restore() {
    setUser(storedUser());
  },

  /** A confirmed login: keeps the token and the user record (null when the answer had none). */
  signIn(token, user) {
    saveLogin(token, user);
    setUser(user);
  },

  /** Takes the stored login when both keys hold one; false otherwise. */
  resumeStored() {
    const token = localStorage.getItem(AUTH_TOKEN_KEY);
    const user = storedUser();
    if (!token || !user) return false;
    setUser(user);
    return true;
  },

  /** A changed user record, stored again. */
  updateUser(user) {
    localStorage.setItem(AUTH_USER_KEY, JSON.stringify(user));
    setUser(user);
  },

  /** Nobody is logged in any more; the stored login is removed. */
  signOut() {
    clearLogin();
    setUser(null);
  },

  /** The token was refused: logged out, and the login check is due. */
  expire() {
    session.signOut();
    emit("expired");
  },

  /** A login finished and its delay passed. */
  enter() {
    emit("entered");
  },
};
