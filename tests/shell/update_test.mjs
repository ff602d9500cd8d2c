// The page's update journey through the real app and the simulated update server: the check's
// answer, the progress events of an install, and the restart into the installed program.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';

import { APP, BUILD_DIR, freshDataHome, startApp, startSim, waitFor } from './harness.mjs';

describe('updates from the page', () => {
  test('a check goes from the page through the backend to the update server and back', async () => {
    const sim = await startSim({ 'update-version': '1.0.2', 'update-notes': '修复已知问题' });
    const data = freshDataHome();
    try {
      const app = await startApp({ dataHome: data.dir, env: sim.env });
      try {
        const answer = await app.executeAsync('return await window.ferrantShell.invoke("check_for_updates", {});');
        assert.equal(typeof answer.date, 'string');
        assert.deepEqual({ ...answer, date: null },
          { available: true, current_version: '1.0.1', version: '1.0.2', date: null, body: '修复已知问题' });
      } finally { await app.stop(); }
    } finally { data.remove(); sim.stop(); }
  });

  test('a failing check rejects with the same error text as the command runner gives', async () => {
    const sim = await startSim({ 'update-version': '1.0.2', 'update-no-platform': true });
    const data = freshDataHome();
    try {
      const app = await startApp({ dataHome: data.dir, env: sim.env });
      try {
        const reason = await app.executeAsync(
          'return await window.ferrantShell.invoke("check_for_updates", {}).then(() => "resolved", (e) => e);');
        const cli = spawnSync(path.join(BUILD_DIR, 'ferrant-cli'), ['check_for_updates'], {
          env: { ...process.env, ...sim.env, XDG_DATA_HOME: data.dir }, encoding: 'utf8', timeout: 20000,
        });
        assert.equal(cli.status, 1);
        assert.ok(cli.stderr.trim().length > 0);
        assert.equal(reason, cli.stderr.trim().split('\n').at(-1));
      } finally { await app.stop(); }
    } finally { data.remove(); sim.stop(); }
  });

  test('an install reports its progress to the page and restarts into the installed program', async () => {
    const sim = await startSim({ 'update-version': '1.0.2', 'update-chunk-bytes': 16, 'update-chunk-ms': 50 });
    const data = freshDataHome();
    // The install replaces the running executable: run a copy, never the build's own file.
    const dir = mkdtempSync(path.join(tmpdir(), 'ferrant-app-'));
    const binary = path.join(dir, 'ferrant');
    copyFileSync(APP, binary);
    // The page hands each event to this recorder, since the page itself ends with the restart.
    const events = [];
    const recorder = http.createServer((req, res) => {
      let body = '';
      req.on('data', (chunk) => { body += chunk; });
      req.on('end', () => {
        if (req.method === 'POST') events.push(JSON.parse(body));  // {seq, e}
        res.writeHead(204, { 'access-control-allow-origin': '*', 'access-control-allow-headers': 'content-type' });
        res.end();
      });
    });
    await new Promise((resolve) => recorder.listen(0, '127.0.0.1', resolve));
    const recorderUrl = `http://127.0.0.1:${recorder.address().port}/event`;
    try {
      const app = await startApp({ dataHome: data.dir, env: sim.env, binary });
      try {
        await app.executeAsync(`
          let seq = 0;
          // A synchronous request: the event has reached the recorder before the listener returns,
          // and the shell lets the page finish its events before the restart ends it.
          await window.ferrantShell.listen('update-progress', (e) => {
            const request = new XMLHttpRequest();
            request.open('POST', arguments[0], false);
            request.send(JSON.stringify({ seq: seq++, e }));
          });
          setTimeout(() => window.ferrantShell.invoke('install_latest_update', {}), 0);`, recorderUrl);
        const installed = '#!/bin/sh\necho "Tidewell 1.0.2 (simulated update)"\n';
        await waitFor('the update to be installed', () => readFileSync(binary, 'utf8') === installed, 20000);
        // The restart runs the installed file, which here is a script that names its version.
        await waitFor('the restart into the installed program',
          () => app.log.join('').includes('Tidewell 1.0.2 (simulated update)'), 15000);
        const chunks = Math.ceil(installed.length / 16);
        await waitFor('every progress event', () => events.length >= chunks, 5000);
        const progress = events.sort((a, b) => a.seq - b.seq).map((entry) => entry.e);
        let previous = 0;
        for (const e of progress) {
          assert.equal(e.event, 'update-progress');
          assert.deepEqual(Object.keys(e.payload), ['downloaded_bytes', 'total_bytes', 'percent']);
          assert.equal(e.payload.total_bytes, installed.length);
          assert.ok(e.payload.downloaded_bytes > previous);
          previous = e.payload.downloaded_bytes;
        }
        assert.equal(progress.at(-1).payload.downloaded_bytes, installed.length);
        assert.equal(progress.at(-1).payload.percent, 100);
      } finally { await app.stop(); }
    } finally {
      recorder.close();
      rmSync(dir, { recursive: true, force: true });
      data.remove();
      sim.stop();
    }
  });
});
