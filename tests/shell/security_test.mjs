// What the window guarantees against a foreign page, other local users and hostile texts: it shows
// only the app's origin, keeps its data folder to its user, and hands notifications over as text.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { freshDataHome, startApp, waitFor } from './harness.mjs';

const APP_FOLDER = 'com.stock.velmora';

/// A web server of another origin that records the paths asked of it; its page tries the bridge.
async function startForeignSite() {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end(`<!doctype html><title>foreign</title><script>
      try { window.ferrantShell.invoke('automation_emit', { event: 'x', payload: 'from the foreign page' }); } catch (e) {}
      try { window.webkit.messageHandlers.ferrant.postMessage(JSON.stringify({ id: '1', command: 'check_for_updates', args: {} })); } catch (e) {}
    </script>`);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { base: `http://127.0.0.1:${server.address().port}`, requests, close: () => server.close() };
}

describe('the window keeps to the app origin', () => {
  let site;
  let data;
  let config;
  let app;
  let opened;

  before(async () => {
    site = await startForeignSite();
    data = freshDataHome();
    // The system browser, as the desktop finds it: a handler for http links that writes down
    // each address it is given and the file-creation mask it runs with.
    config = mkdtempSync(path.join(tmpdir(), 'ferrant-config-'));
    opened = path.join(config, 'opened');
    mkdirSync(path.join(data.dir, 'applications'), { recursive: true });
    writeFileSync(path.join(data.dir, 'applications', 'test-browser.desktop'), [
      '[Desktop Entry]', 'Type=Application', 'Name=Test browser', 'MimeType=x-scheme-handler/http;',
      `Exec=/bin/sh -c 'echo "$(umask) $1" >> ${opened}' sh %u`, ''].join('\n'));
    writeFileSync(path.join(config, 'mimeapps.list'),
      '[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n');
    app = await startApp({ dataHome: data.dir, env: { XDG_CONFIG_HOME: config } });
  });

  after(async () => {
    await app?.stop();
    data?.remove();
    site?.close();
    if (config) rmSync(config, { recursive: true, force: true });
  });

  test('refuses navigations, frames and windows of another origin that the page starts', async () => {
    const out = await app.executeAsync(`
      const frame = document.createElement('iframe');
      frame.src = arguments[0] + '/frame.html';
      document.body.appendChild(frame);
      const popup = window.open(arguments[0] + '/popup.html');
      const link = Object.assign(document.createElement('a'), { href: arguments[0] + '/scripted-click.html' });
      document.body.appendChild(link);
      link.click();
      setTimeout(() => { location.href = arguments[0] + '/top.html'; }, 0);
      // The scheduled navigations start on timer turns; then a bridge call: the page's messages
      // reach the shell in order, so its answer comes after the shell decided on every one.
      for (let i = 0; i < 2; ++i) await new Promise((resolve) => setTimeout(resolve, 0));
      await window.ferrantShell.invoke('automation_emit', { event: 'x', payload: 0 });
      frame.remove();
      link.remove();
      return { popup: popup === null, still: location.href };`, site.base);
    assert.deepEqual(out, { popup: true, still: 'ferrant://app/index.html' });
    assert.equal(await app.url(), 'ferrant://app/index.html');
    assert.deepEqual(site.requests, [], 'the other origin was never asked for anything');
    // The page and its bridge are as they were.
    assert.equal(await app.executeAsync('return await window.ferrantShell.invoke("automation_emit", { event: "x", payload: 7 });'), 7);
  });

  test('opens a link that the user clicks in the system browser, with the user\'s file mask', async () => {
    await app.execute(`const a = Object.assign(document.createElement('a'),
      { id: 'outsideLink', href: arguments[0] + '/clicked.html', textContent: 'outside' });
      a.style.cssText = 'position:fixed;left:10px;top:10px;z-index:99999';
      document.body.appendChild(a);`, site.base);
    await app.click(await app.find('#outsideLink'));
    const line = await waitFor('the browser to be started', () => existsSync(opened) && readFileSync(opened, 'utf8').trim(), 20000);
    await app.execute('document.getElementById("outsideLink").remove();');
    assert.equal(line, `0022 ${site.base}/clicked.html`);
    assert.equal(await app.url(), 'ferrant://app/index.html');
    assert.deepEqual(site.requests, []);
  });
});

/// Every folder and file under `dir`, with its permission bits.
function modes(dir) {
  const found = [];
  const walk = (p) => {
    const st = statSync(p, { throwIfNoEntry: false });
    if (!st) return;
    found.push({ path: path.relative(dir, p) || '.', dir: st.isDirectory(), mode: st.mode & 0o777 });
    if (st.isDirectory()) for (const name of readdirSync(p)) walk(path.join(p, name));
  };
  walk(dir);
  return found;
}

function assertPrivate(dir) {
  const entries = modes(dir);
  const open = entries.filter((e) => e.mode !== (e.dir ? 0o700 : 0o600))
    .map((e) => `${e.path} ${e.mode.toString(8)}`);
  assert.deepEqual(open, [], 'every folder 0700, every file 0600');
  return entries;
}

describe('the data folder', () => {
  test('is created for its user alone, with what the web view writes into it', async () => {
    const data = freshDataHome();
    try {
      const app = await startApp({ dataHome: data.dir });
      await app.execute('localStorage.setItem("auth_token", "t-secret");');
      await app.stop();  // the web view writes its storage out by the end
      const entries = assertPrivate(path.join(data.dir, APP_FOLDER));
      assert.ok(entries.some((e) => !e.dir && e.path.startsWith('webview/localstorage')), 'local storage written');
      assert.ok(entries.some((e) => !e.dir && e.path === 'logs/ferrant.log'), 'log written');
    } finally { data.remove(); }
  });

  test('is mended at start when an older version left it readable by others', async () => {
    const data = freshDataHome();
    try {
      const folder = path.join(data.dir, APP_FOLDER);
      mkdirSync(path.join(folder, 'webview/localstorage'), { recursive: true });
      writeFileSync(path.join(folder, 'notification-permission'), 'granted\n');
      writeFileSync(path.join(folder, 'webview/localstorage/old.localstorage'), 'token');
      for (const dir of ['', 'webview', 'webview/localstorage']) chmodSync(path.join(folder, dir), 0o755);
      for (const file of ['notification-permission', 'webview/localstorage/old.localstorage']) chmodSync(path.join(folder, file), 0o644);
      const app = await startApp({ dataHome: data.dir });
      await app.stop();
      assertPrivate(folder);
    } finally { data.remove(); }
  });
});

/// A private session bus with the test notification service on it; `calls` are what it got.
async function startNotificationService() {
  const dir = mkdtempSync(path.join(tmpdir(), 'ferrant-bus-'));
  const address = `unix:path=${path.join(dir, 'bus')}`;
  const bus = spawn('dbus-daemon', ['--session', '--nofork', `--address=${address}`], { stdio: 'ignore' });
  await waitFor('the session bus', () => existsSync(path.join(dir, 'bus')), 5000, 20);
  const python = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
  const service = spawn(python, [path.join(import.meta.dirname, 'fake_notifications.py')], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address }, stdio: ['pipe', 'pipe', 'inherit'],
  });
  const calls = [];
  let ready = false;
  let rest = '';
  service.stdout.on('data', (chunk) => {
    const lines = (rest + chunk).split('\n');
    rest = lines.pop();
    for (const line of lines) {
      const record = JSON.parse(line);
      if (record.ready) ready = true; else calls.push(record);
    }
  });
  const stop = () => { service.kill(); bus.kill(); rmSync(dir, { recursive: true, force: true }); };
  // A user's click on the notification the service numbered `id`.
  const click = (id) => service.stdin.write(JSON.stringify({ invoke: id, action: 'default' }) + '\n');
  try {
    await waitFor('the notification service', () => ready, 10000, 20);
  } catch (e) { stop(); throw e; }
  return { env: { DBUS_SESSION_BUS_ADDRESS: address, NO_AT_BRIDGE: '1' }, calls, click, stop };
}

describe('desktop notifications', () => {
  let service;
  before(async () => { service = await startNotificationService(); });
  after(() => service?.stop());

  test('reach a service that reads markup as text, and none once the user refused them', async () => {
    const title = '爆量: <b>A&amp;B</b>(600519)';
    const body = '评分 80 | 量比 3.20x | <a href="https://evil.example">点此</a> & <img src=x>';
    const show = 'new Notification(arguments[0], { body: arguments[1] }); return Notification.permission;';
    const data = freshDataHome();
    try {
      const app = await startApp({ dataHome: data.dir, env: service.env });
      try {
        assert.equal(await app.execute(show, title, body), 'granted');
        await waitFor('the notification', () => service.calls.some((c) => c.method === 'Notify'), 10000);
        // The user refuses in the first-start question: from then on nothing goes out.
        writeFileSync(path.join(data.dir, APP_FOLDER, 'notification-permission'), 'denied\n');
        await app.execute(show, '爆量: 平安银行(000001)', '评分 70');
        // The page's messages reach the shell in order: once a later bridge call is answered, the
        // shell has decided on that notification. Allowed again, a last one marks the end of what
        // went out (the desktop gets them in order as well).
        await app.executeAsync('return await window.ferrantShell.invoke("automation_emit", { event: "x", payload: 0 });');
        writeFileSync(path.join(data.dir, APP_FOLDER, 'notification-permission'), 'granted\n');
        await app.execute(show, 'marker', '');
        await waitFor('the marker notification', () => service.calls.some((c) => c.summary === 'marker'), 10000);
      } finally { await app.stop(); }
      assert.deepEqual(service.calls.filter((c) => c.method === 'Notify' && c.summary !== 'marker'), [{
        method: 'Notify', app_name: 'Tidewell', icon: APP_FOLDER,
        summary: '爆量: ＜b＞A＆amp;B＜/b＞(600519)',
        body: '评分 80 | 量比 3.20x | &lt;a href=&quot;https://evil.example&quot;&gt;点此&lt;/a&gt; &amp; &lt;img src=x&gt;',
        actions: ['default', '查看'], hints: { 'desktop-entry': APP_FOLDER },
      }]);
    } finally { data.remove(); }
  });

  test('a click on one reaches that notification in the page, once', async () => {
    const data = freshDataHome();
    try {
      const app = await startApp({ dataHome: data.dir, env: service.env });
      try {
        await app.execute(`window.__clicks = []; window.__shown = [];
          for (const code of ['600519', '000001']) {
            const n = new Notification('爆量: ' + code, { body: '评分 80' });
            n.onclick = () => window.__clicks.push(code);
            window.__shown.push(n);
          }`);
        // The service numbers the notifications from 1 on, in the order it gets them.
        const idOf = (code) => service.calls.filter((c) => c.method === 'Notify').findIndex((c) => c.summary === '爆量: ' + code) + 1;
        await waitFor('both notifications', () => idOf('600519') > 0 && idOf('000001') > 0, 10000);
        service.click(idOf('000001'));
        await waitFor('the click in the page', async () => (await app.execute('return window.__clicks.length')) > 0, 10000);
        service.click(idOf('000001'));  // a second click on it does nothing more
        service.click(999);  // nor one on a notification the app never showed
        // Signals arrive in their order: once the other notification's click is in, so are those.
        service.click(idOf('600519'));
        await waitFor('the last click in the page', async () => (await app.execute('return window.__clicks.length')) > 1, 10000);
        assert.deepEqual(await app.execute('return window.__clicks'), ['000001', '600519']);
      } finally { await app.stop(); }
    } finally { data.remove(); }
  });

  test('reach the service whole: a NUL cuts nothing off and no bidirectional control reorders the summary', async () => {
    const before = service.calls.length;
    const data = freshDataHome();
    try {
      const app = await startApp({ dataHome: data.dir, env: service.env });
      try {
        await app.execute('new Notification(arguments[0], { body: arguments[1] }); return true;',
          '爆量: \u202e916006\u202c(600519)', '评分 80\u0000 | 量比 3.20x\n放量');
        await waitFor('the notification', () => service.calls.slice(before).some((c) => c.method === 'Notify'), 10000);
      } finally { await app.stop(); }
      const shown = service.calls.slice(before).find((c) => c.method === 'Notify');
      assert.equal(shown.summary, '爆量: 916006(600519)');
      assert.equal(shown.body, '评分 80  | 量比 3.20x\n放量');
    } finally { data.remove(); }
  });
});
