// What lives across starts of the app, and how it fails to start.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import { APP, freshDataHome, startApp, waitFor } from './harness.mjs';

function comm(pid) {
  try { return readFileSync(`/proc/${pid}/comm`, 'utf8').trim(); } catch { return ''; }
}

function childPids(parent) {
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const text = readFileSync(`/proc/${name}/stat`, 'utf8');
      if (Number(text.slice(text.lastIndexOf(')') + 2).split(' ')[1]) === parent) found.push(Number(name));
    } catch { /* gone */ }
  }
  return found;
}

async function withApp(options, body) {
  const app = await startApp(options);
  try { return await body(app); } finally { await app.stop(); }
}

describe('the app across restarts', () => {
  test('keeps local storage in the per-user data folder', async () => {
    const data = freshDataHome();
    try {
      let app = await startApp({ dataHome: data.dir });
      try {
        await app.execute('localStorage.setItem("velmora-desktop-state-v1", arguments[0]); localStorage.setItem("auth_token", "t-1");',
          JSON.stringify({ watchlist: [{ code: '600000', name: '浦发银行' }] }));
        app = await app.restart();
        const kept = await app.execute('return [localStorage.getItem("velmora-desktop-state-v1"), localStorage.getItem("auth_token")];');
        assert.deepEqual(kept, [JSON.stringify({ watchlist: [{ code: '600000', name: '浦发银行' }] }), 't-1']);
      } finally { await app.stop(); }
      // A different user (data folder) starts empty.
      const other = freshDataHome();
      try {
        const empty = await withApp({ dataHome: other.dir }, (fresh) => fresh.execute('return localStorage.length;'));
        assert.equal(empty, 0);
      } finally { other.remove(); }
    } finally { data.remove(); }
  });

  // WebKit shows a refused origin to the page as undecided ("default"); the shell drops its
  // notifications all the same. The page's ask_notifications gets the remembered choice: a driven
  // app never shows the question.
  test('gives the page the notification permission that the user chose', async () => {
    const cases = [['granted', 'granted', 'granted'], ['denied', 'default', 'denied'], ['', 'granted', 'undecided'],
      ['garbled', 'granted', 'undecided']];
    for (const [remembered, want, choice] of cases) {
      const data = freshDataHome();
      try {
        const folder = path.join(data.dir, 'com.stock.velmora');
        mkdirSync(folder, { recursive: true });
        if (remembered) writeFileSync(path.join(folder, 'notification-permission'), remembered + '\n');
        const seen = await withApp({ dataHome: data.dir }, async (app) => [await app.execute('return Notification.permission;'),
          await app.executeAsync('return await window.ferrantShell.invoke("ask_notifications", { again: true });')]);
        assert.deepEqual(seen, [want, choice], `remembered "${remembered}"`);
      } finally { data.remove(); }
    }
  });
});

// Where GL is a software renderer (as here) the web process holds some 90 MB less when WebKit paints
// with the CPU; the setting reaches the web process only through the environment it starts with.
describe('drawing', () => {
  test('paints the page with the CPU unless FERRANT_WEB_ACCELERATION=gpu asks for the GPU', async () => {
    for (const [choice, want] of [[undefined, true], ['gpu', false]]) {
      const data = freshDataHome();
      try {
        const env = choice ? { FERRANT_WEB_ACCELERATION: choice } : {};
        const painting = await withApp({ dataHome: data.dir, env }, async (app) => {
          assert.equal(await app.execute('return document.readyState;'), 'complete');
          const appPid = childPids(app.driver.pid).find((pid) => comm(pid) === 'ferrant');
          const web = childPids(appPid).filter((pid) => comm(pid).startsWith('WebKitWebProces'));
          assert.equal(web.length, 1, 'one web process');
          return readFileSync(`/proc/${web[0]}/environ`, 'utf8').split('\0').includes('WEBKIT_SKIA_ENABLE_CPU_RENDERING=1');
        });
        assert.equal(painting, want, `FERRANT_WEB_ACCELERATION=${choice ?? '(unset)'}`);
      } finally { data.remove(); }
    }
  });
});

describe('start-up failure', () => {
  test('ends with a fatal message and exit code 1 when there is no display', async () => {
    const data = freshDataHome();
    try {
      const env = { ...process.env, XDG_DATA_HOME: data.dir };
      delete env.DISPLAY;
      delete env.WAYLAND_DISPLAY;
      const child = spawn(APP, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
      let stderr = '';
      child.stderr.on('data', (chunk) => { stderr += chunk; });
      const code = await Promise.race([
        new Promise((resolve) => child.on('exit', resolve)),
        new Promise((_, reject) => setTimeout(() => { child.kill('SIGKILL'); reject(new Error('the app did not end')); }, 10000)),
      ]);
      assert.equal(code, 1);
      assert.match(stderr, /^ferrant: fatal start-up error: cannot open a display/m);
    } finally { data.remove(); }
  });
});

describe('process control', () => {
  // The driver loses an app that execs itself, so this looks at the process from outside.
  test('restarts by running the executable anew in the same process, with the same arguments', async () => {
    const data = freshDataHome();
    const app = await startApp({ dataHome: data.dir });
    try {
      const appPid = childPids(app.driver.pid).find((pid) => comm(pid) === 'ferrant');
      assert.ok(appPid, 'app process found');
      const before = childPids(appPid);
      assert.ok(before.length > 0, 'web processes found');
      await app.execute('setTimeout(() => window.__ferrantShellInternals.invoke("automation_restart", {}), 300); return true;');
      // The old web processes end (reaped, no zombies left) and new ones start for the new page.
      const after = await waitFor('new web processes', () => {
        const now = childPids(appPid).filter((pid) => comm(pid).startsWith('WebKit'));
        return now.length > 0 && now.every((pid) => !before.includes(pid)) && now;
      }, 15000);
      assert.equal(comm(appPid), 'ferrant');
      assert.deepEqual(readFileSync(`/proc/${appPid}/cmdline`, 'utf8').split('\0').filter(Boolean).slice(1), ['--automation']);
      assert.ok(after.length > 0);
    } finally {
      await app.stop();
      data.remove();
    }
  });
});
