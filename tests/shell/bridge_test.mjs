// The page as served by the app, and the command bridge between the page and the backend.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { freshDataHome, startApp } from './harness.mjs';

const SOURCE = path.resolve(import.meta.dirname, '../..');
// Every file under ui/ is embedded (ui/package.json is for Node only, never loaded by the page).
const PAGE_FILES = readdirSync(path.join(SOURCE, 'ui'), { recursive: true })
  .filter((file) => file !== 'package.json' && statSync(path.join(SOURCE, 'ui', file)).isFile())
  .map((file) => `/${file}`);
const TYPES = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript' };

// Texts that would break out of a script or a string literal if an answer were pasted as code.
const HOSTILE = '</script><script>window.__pwned = 1</script>"); window.__pwned = 2; ("\'\\\u2028\u2029\n`${window.__pwned = 3}`';

describe('the app window and its page', () => {
  let data;
  let app;
  let service;
  let serviceBase;
  let suggestRequests = [];

  before(async () => {
    // Stands in for the account service (answers with CORS headers) and the suggest service
    // (answers with names that are markup and script source).
    service = http.createServer((req, res) => {
      const url = new URL(req.url, 'http://x');
      res.writeHead(200, { 'content-type': 'application/json', 'access-control-allow-origin': '*' });
      if (url.pathname === '/api/suggest/get') {
        suggestRequests.push(url.searchParams.get('input'));
        res.end(JSON.stringify({ QuotationCodeTable: { Data: [
          { Code: '600519', Name: HOSTILE, QuoteID: '1.600519' },
          { Code: '000001', Name: '<img src=x onerror="window.__pwned=4">', QuoteID: '0.000001' },
        ] } }));
        return;
      }
      res.end(JSON.stringify({ path: req.url, origin: req.headers.origin ?? null }));
    });
    await new Promise((resolve) => service.listen(0, '127.0.0.1', resolve));
    serviceBase = `http://127.0.0.1:${service.address().port}`;
    data = freshDataHome();
    // The locale of this machine and of CI, under which the web view would report the language "C".
    const locale = { LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' };
    app = await startApp({ dataHome: data.dir, env: { FERRANT_AUTH_BASE: serviceBase, FERRANT_EM_SUGGEST_BASE: serviceBase, ...locale } });
  });

  after(async () => {
    await app?.stop();
    data?.remove();
    service?.close();
  });

  test('opens index.html of the app origin at 1200 x 820', async () => {
    assert.equal(await app.url(), 'ferrant://app/index.html');
    // The document's own title (the window's title "Tidewell" is set by the shell, outside WebDriver's view).
    const pageTitle = readFileSync(path.join(SOURCE, 'ui', 'index.html'), 'utf8').match(/<title>([^<]*)<\/title>/)[1];
    assert.equal(await app.title(), pageTitle);
    assert.deepEqual(await app.execute('return [innerWidth, innerHeight, isSecureContext];'), [1200, 820, true]);
  });

  test('serves every page file as built, the modules as JavaScript', async () => {
    assert.ok(PAGE_FILES.includes('/app/login/qr-flow.js'), PAGE_FILES.join(' '));
    for (const file of PAGE_FILES) {
      const [status, type, body] = await app.executeAsync(
        'const r = await fetch(arguments[0]); return [r.status, r.headers.get("content-type"), await r.text()];', file);
      assert.deepEqual([status, body], [200, readFileSync(path.join(SOURCE, 'ui', file), 'utf8')], file);
      const want = TYPES[path.extname(file)];
      if (want) assert.equal(type, `${want}; charset=utf-8`, file);
    }
  });

  test('answers any other path with index.html', async () => {
    const index = readFileSync(path.join(SOURCE, 'ui/index.html'), 'utf8');
    for (const other of ['/', '/missing.js', '/deep/er/page?x=1#y', '/INDEX.HTML']) {
      const served = await app.executeAsync('return await (await fetch(arguments[0])).text();', other);
      assert.equal(served, index, other);
    }
  });

  test('keeps the window at least 960 x 700 inside', async () => {
    await app.request('POST', '/window/rect', { width: 500, height: 400 });
    const [width, height] = await app.execute('return [innerWidth, innerHeight];');
    await app.request('POST', '/window/rect', { width: 1200, height: 820 });
    assert.ok(width >= 960 && height >= 700, `inner size ${width} x ${height}`);
  });

  test('rejects a failing command with its error text, as a plain string', async () => {
    const cases = [
      ['search_stocks', {}, 'invalid args `keyword` for command `search_stocks`: command search_stocks missing required key keyword'],
      ['detect_track', { code: '600000', compareInterval: '5' }, /^invalid args `compareInterval` for command `detect_track`: /],
      ['auto_pick', { pickTop: -1 }, /^invalid args `pickTop` for command `auto_pick`: /],
      ['no_such_command', {}, 'unknown command `no_such_command`'],
    ];
    for (const [command, args, want] of cases) {
      const out = await app.executeAsync(
        'return await window.ferrantShell.invoke(arguments[0], arguments[1]).then((v) => ({ resolved: v }), (e) => ({ type: typeof e, reason: e }));',
        command, args);
      assert.equal(out.type, 'string', command);
      if (want instanceof RegExp) assert.match(out.reason, want, command);
      else assert.equal(out.reason, want, command);
    }
  });

  test('carries answers as data, never as code', async () => {
    const payload = { text: HOSTILE, [HOSTILE]: [HOSTILE, 1.5, null, true], nested: { deep: HOSTILE } };
    const out = await app.executeAsync(`
      const ok = await window.__ferrantShellInternals.invoke('automation_emit', { event: 'x', payload: arguments[0] });
      const rejected = await window.ferrantShell.invoke(arguments[1], {}).catch((e) => e);
      return { ok, rejected, pwned: window.__pwned ?? null };`, payload, HOSTILE);
    assert.deepEqual(out, { ok: payload, rejected: `unknown command \`${HOSTILE}\``, pwned: null });
  });

  test('carries a command\'s result from an outside service as data', async () => {
    suggestRequests = [];
    const keyword = '</script>"\'茅台';
    const out = await app.executeAsync(`
      const items = await window.ferrantShell.invoke('search_stocks', { keyword: arguments[0], limit: 5 });
      return { items, pwned: window.__pwned ?? null };`, keyword);
    const item = (code, name) => ({ code, name, price: 0, pct: 0, amount: 0, vol_ratio: 0 });
    // Names arrive as the backend reads them: white space dropped, at most 64 characters.
    const folded = (name) => [...name.replace(/\s/g, '')].slice(0, 64).join('');
    assert.deepEqual(out, {
      items: [item('600519', folded(HOSTILE)), item('000001', folded('<img src=x onerror="window.__pwned=4">'))],
      pwned: null,
    });
    assert.deepEqual(suggestRequests, [keyword]);
  });

  test('settles many calls at once, each with its own answer', async () => {
    const out = await app.executeAsync(`
      const names = Array.from({ length: 24 }, (_, i) => 'missing_' + i);
      const calls = names.map((name, i) => i % 2
        ? window.ferrantShell.invoke('automation_emit', { event: 'n', payload: name })
        : window.ferrantShell.invoke(name, {}).catch((e) => e));
      return await Promise.all(calls);`);
    const want = Array.from({ length: 24 }, (_, i) => (i % 2 ? `missing_${i}` : `unknown command \`missing_${i}\``));
    assert.deepEqual(out, want);
  });

  test('delivers emitted events to every listener until it unlistens', async () => {
    const out = await app.executeAsync(`
      const seen = { a: [], b: [] };
      // Events come in the order they were emitted: once a later marker event has come, every
      // listener has had all that was emitted before it.
      let marked = () => {};
      await window.ferrantShell.listen('marker-event', () => marked());
      const delivered = async (event, payload) => {
        const marker = new Promise((resolve) => { marked = resolve; });
        await window.ferrantShell.invoke('automation_emit', { event, payload });
        await window.ferrantShell.invoke('automation_emit', { event: 'marker-event', payload: 0 });
        await marker;
      };
      const stopA = await window.ferrantShell.listen('update-progress', (e) => seen.a.push(e));
      await window.ferrantShell.listen('update-progress', (e) => seen.b.push(e));
      await window.ferrantShell.listen('other-event', (e) => seen.a.push(e));
      await delivered('update-progress', { downloaded_bytes: 512, total_bytes: null, percent: 0.0 });
      stopA();
      await delivered('update-progress', { downloaded_bytes: 1024 });
      return seen;`);
    const first = { event: 'update-progress', payload: { downloaded_bytes: 512, total_bytes: null, percent: 0 } };
    const second = { event: 'update-progress', payload: { downloaded_bytes: 1024 } };
    assert.deepEqual(out, { a: [first], b: [first, second] });
  });

  test('gives the page the account base and lets it call that service across origins', async () => {
    const out = await app.executeAsync(
      'const r = await fetch(window.FERRANT_AUTH_BASE + "/api/status?app_id=x"); return [window.FERRANT_AUTH_BASE, await r.json()];');
    assert.deepEqual(out, [serviceBase, { path: '/api/status?app_id=x', origin: 'ferrant://app' }]);
  });

  test('offers notifications and Web Audio to the page', async () => {
    const out = await app.executeAsync(`
      const context = new AudioContext();
      const tone = context.createOscillator();
      const gain = context.createGain();
      gain.gain.setValueAtTime(0.001, context.currentTime);
      gain.gain.exponentialRampToValueAtTime(0.2, context.currentTime + 0.02);
      tone.connect(gain);
      gain.connect(context.destination);
      tone.start();
      tone.stop(context.currentTime + 0.1);
      return { permission: Notification.permission, sampleRate: context.sampleRate > 0 };`);
    assert.deepEqual(out, { permission: 'granted', sampleRate: true });
  });

  // An alert's tone starts from the scan timer, seconds after the last command answered and with
  // no click anywhere near.
  test('lets a timer start audio long after any call or click', async () => {
    const state = await app.executeAsync(`
      await new Promise((resolve) => setTimeout(resolve, 2500));
      const context = new AudioContext();
      const gain = context.createGain();
      gain.gain.value = 0;
      const tone = context.createOscillator();
      tone.connect(gain);
      gain.connect(context.destination);
      tone.start();
      tone.stop(context.currentTime + 0.3);
      for (let i = 0; i < 20 && context.state !== 'running'; ++i) await new Promise((resolve) => setTimeout(resolve, 50));
      const seen = context.state;
      await context.close();
      return seen;`);
    assert.equal(state, 'running');
  });

  test('speaks the page\'s language, zh-CN, to the page and to Intl', async () => {
    const out = await app.execute(`
      const at = new Date(Date.UTC(2026, 0, 5, 1, 30, 0));
      return [navigator.language, navigator.languages, new Intl.DateTimeFormat(navigator.language).resolvedOptions().locale,
        at.toLocaleString(navigator.language, { timeZone: 'Asia/Shanghai', hour12: false }),
        (12345.6).toLocaleString(navigator.language)];`);
    assert.deepEqual(out, ['zh-CN', ['zh-CN'], 'zh-CN', '2026/1/5 09:30:00', '12,345.6']);
  });
});
