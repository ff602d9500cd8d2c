// What lives across starts of the app, and how it fails to start.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { writeFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import { APP, freshDataHome, startApp } from './harness.mjs';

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
  // notifications all the same.
  test('gives the page the notification permission that the user chose', async () => {
    for (const [remembered, want] of [['granted', 'granted'], ['denied', 'default'], ['', 'granted'], ['garbled', 'granted']]) {
      const data = freshDataHome();
      try {
        const folder = path.join(data.dir, 'com.stock.velmora');
        mkdirSync(folder, { recursive: true });
        if (remembered) writeFileSync(path.join(folder, 'notification-permission'), remembered + '\n');
        const permission = await withApp({ dataHome: data.dir }, (app) => app.execute('return Notification.permission;'));
        assert.equal(permission, want, `remembered "${remembered}"`);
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
