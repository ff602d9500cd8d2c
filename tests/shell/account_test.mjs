// The real app against the real account service in local mode, as `make run` starts them: the
// gate lets the local user in by itself, and the service's CORS answers suit the app's own origin.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { freshDataHome, startAccount, startApp, waitFor } from './harness.mjs';

test('make run: the local account service lets the local user in, and keeps the login across a restart', async () => {
  const data = freshDataHome();
  const account = await startAccount(data.dir);
  // Quotes from a closed port: the test is about the login, and must not reach the internet.
  const env = { FERRANT_AUTH_BASE: account.base, FERRANT_QUOTE_BASE: 'http://127.0.0.1:9' };
  let app;
  try {
    app = await startApp({ dataHome: data.dir, env });
    await waitFor('the QR code', () => app.execute(`const image = document.getElementById("qrImageGate");
      return image.classList.contains("loaded") && image.naturalWidth > 0;`), 15000);
    const shown = Date.now();
    await waitFor('the main area', () => app.execute(`return !document.getElementById("appShell").hidden
      && document.getElementById("loginGate").hidden;`), 15000, 50);
    console.log(`logged in ${Date.now() - shown} ms after the QR code showed`);
    assert.equal(await app.execute('return document.getElementById("nicknameText").textContent;'), '本机用户');
    const token = await app.execute('return localStorage.getItem("auth_token");');
    assert.match(token, /^[0-9a-f]{64}$/);

    app = await app.restart();
    await waitFor('the main area after the restart', () => app.execute(`return !document.getElementById("appShell").hidden;`), 15000);
    // The stored token is still good with the service: the page's own profile request says so.
    const status = await app.executeAsync(`const r = await fetch(window.APP_CONFIG.AUTH_BASE + "/api/user/profile",
      { headers: { Authorization: "Bearer " + localStorage.getItem("auth_token") } });
      return r.status + " " + (await r.json()).nickname;`);
    assert.equal(status, '200 本机用户');
  } catch (e) {
    e.message += `\n--- ferrant-account output ---\n${account.log.join('')}`;
    throw e;
  } finally {
    if (app) await app.stop();
    account.stop();
    data.remove();
  }
});
