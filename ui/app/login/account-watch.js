// The account watch: every 5 minutes, while a user is logged in, the profile is read with the
// stored token. A blocked account is locked out; a refused token (HTTP 401) expires the session.
// Any other answer or a failure is ignored.
import { readProfile } from "../account-api.js";
import { isObject } from "../format.js";
import { session } from "../session.js";
import { lockBlocked } from "./gate.js";

const ACCOUNT_WATCH_MS = 300000;

async function watchAccountOnce() {
  if (!session.user) return;
  try {
    const response = await readProfile(session.token());
    if (!session.user) return;
    if (response.status === 401) {
      session.expire();
      return;
    }
    if (!response.ok) return;
    const profile = await response.json();
    if (isObject(profile) && profile.status === "blocked") {
      session.signOut();
      lockBlocked();
    }
  } catch (_) {
    // Other answers and failures leave the user logged in.
  }
}

export function startAccountWatch() {
  setInterval(() => { watchAccountOnce(); }, ACCOUNT_WATCH_MS);
}
