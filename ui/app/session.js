// Who is logged in, and whether the login gate locks the page. Neither the login views nor the
// monitor own this: they meet here. Events, each handler called with no argument:
//   "user"     the current user changed (the user bar draws itself again);
//   "expired"  the token stopped working: the login check is due (the gate runs it);
//   "entered"  a login finished: the main area comes back and monitoring resumes.
import { loginStore } from "./store.js";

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
    setUser(loginStore.loadUser());
  },

  /** A confirmed login: keeps the token and the user record (null when the answer had none). */
  signIn(token, user) {
    loginStore.saveLogin(token, user);
    setUser(user);
  },

  /** Takes the stored login when both keys hold one; false otherwise. */
  resumeStored() {
    const stored = loginStore.storedLogin();
    if (!stored) return false;
    setUser(stored.user);
    return true;
  },

  /** A changed user record, stored again. */
  updateUser(user) {
    loginStore.saveUser(user);
    setUser(user);
  },

  /** Nobody is logged in any more; the stored login is removed. */
  signOut() {
    loginStore.clearLogin();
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
