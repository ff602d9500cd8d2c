// Whole user journeys through the real desktop app and the simulator, each from a fresh data
// folder: log in, build a watchlist, monitor until an alert, restart; automatic pick; an update
// into a newer program; failing quote services; the market radar; a blocked account.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';

import { parse as parseCsv } from 'csv-parse/sync';

import { APP, BUILD_DIR, freshDataHome, startApp, startSim, waitFor } from './harness.mjs';

// One simulated session minute per real second: a monitor cycle every 10 s sees new minutes.
const FAST_MARKET = { 'minute-seconds': 1 };
const NEXT_APP = path.join(BUILD_DIR, 'ferrant-next');

async function simControl(sim, route, body = '') {
  const response = await fetch(sim.base + route, { method: 'POST', body, signal: AbortSignal.timeout(10000) });
  assert.equal(response.status, 200, `${route} answered ${response.status}`);
}

/// Runs `body(app, sim)` against a fresh simulator, data folder and app; cleans all up after.
/// `prepare(dataDir, sim)` runs before the app starts; `app.env` adds to the simulator's variables.
async function journey({ sim: simOptions = FAST_MARKET, app: appOptions = {}, prepare }, body) {
  const sim = await startSim(simOptions);
  const data = freshDataHome();
  const apps = [];
  try {
    if (prepare) prepare(data.dir, sim);
    const app = await startApp({ dataHome: data.dir, ...appOptions, env: { ...sim.env, ...appOptions.env } });
    apps.push(app);
    // A restart inside the journey hands over the new app for the clean-up.
    await body(app, sim, (next) => apps.push(next));
  } finally {
    for (const app of apps) await app.stop();
    data.remove();
    sim.stop();
  }
}

// What the page shows, read in one round trip per question.
const page = {
  text: (app, css) => app.execute('const el = document.querySelector(arguments[0]); return el ? el.textContent.trim() : null;', css),
  shown: (app, id) => app.execute('const el = document.getElementById(arguments[0]); return !!el && !el.hidden;', id),
  value: (app, id) => app.execute('return document.getElementById(arguments[0]).value;', id),
  /// The text of every cell, row by row, of a table body.
  rows: (app, id) => app.execute(`return Array.from(document.getElementById(arguments[0]).rows,
    (row) => Array.from(row.cells, (cell) => cell.textContent.trim()));`, id),
  status: (app) => app.execute('const s = document.getElementById("status"); return [s.textContent, s.dataset.type];'),
};

async function click(app, css) { await app.click(await app.find(css)); }

/// Replaces a field's content by typing, then commits it with Enter, as a user does.
async function typeInto(app, css, text, commit = true) {
  const field = await app.find(css);
  await app.clear(field);
  await app.type(field, commit ? text + '\uE007' : text);
}

async function waitForStatus(app, text, ms = 15000) {
  return waitFor(`the status line "${text}"`, async () => {
    const [shown, type] = await page.status(app);
    return (typeof text === 'string' ? shown === text : text.test(shown)) && [shown, type];
  }, ms);
}

/// The gate's status line reads "等待扫码..." from the start; the code is there once its image is.
async function waitForQrCode(app) {
  await waitFor('the gate to show a QR code', () => app.execute(`const image = document.getElementById("qrImageGate");
    return !document.getElementById("loginGate").hidden && !image.hidden && image.classList.contains("loaded")
      && document.getElementById("loginStatusGate").textContent === "等待扫码...";`), 15000);
}

/// The gate shows a QR code; the simulated WeChat scan confirms it; the main area opens.
async function logIn(app, sim) {
  assert.equal(await page.shown(app, 'appShell'), false, 'the main area is locked before the login');
  await waitForQrCode(app);
  await simControl(sim, '/sim/account/scan');
  await waitFor('the gate to confirm', async () => (await page.text(app, '#loginStatusGate')) === '登录成功！', 10000);
  await waitFor('the main area to open', async () => (await page.shown(app, 'appShell'))
    && !(await page.shown(app, 'loginGate')), 5000);
}

/// Searches `keyword` on the set-up tab and adds the chip that reads `chip`.
async function searchAndAdd(app, keyword, chip) {
  await typeInto(app, '#keyword', keyword, false);
  await click(app, '#searchBtn');
  await waitForStatus(app, '搜索完成，点击条目可加入监控');
  const chips = await app.execute('return Array.from(document.querySelectorAll("#searchResults .add-stock"), (c) => c.textContent);');
  assert.ok(chips.includes(chip), `search "${keyword}" offered ${JSON.stringify(chips)}`);
  const index = chips.indexOf(chip);
  await click(app, `#searchResults .add-stock:nth-child(${index + 1})`);
  const [, name, code] = chip.match(/^(.*) \((\d{6})\)$/);
  await waitForStatus(app, `已加入监控: ${name}(${code})`);
}

/// Polling every 10 s around the clock (the local clock may lie outside trading hours).
async function setFastMonitor(app) {
  await typeInto(app, '#monitorSec', '10');
  await typeInto(app, '#compareInterval', '5');
  await click(app, '#monitorMode option[value="always"]');
  assert.equal(await page.value(app, 'monitorMode'), 'always');
}

async function startMonitor(app) {
  await click(app, '#toggleMonitorBtn');
  assert.equal(await page.text(app, '#toggleMonitorBtn'), '停止监控');
}

// The user's folders of a data folder as the app sees them (the harness puts the configuration
// beside the data): a 钉钉 channel at the simulator's push receiver, a download folder, and 250
// older alerts already in the lasting history, more than the page's own 200.
const SEEDED_ROWS = 250;
function prepareUserFolders(dataDir, sim) {
  const config = path.join(dataDir, 'config');
  mkdirSync(path.join(config, 'com.stock.velmora'), { recursive: true, mode: 0o700 });
  writeFileSync(path.join(config, 'com.stock.velmora', 'push.json'), JSON.stringify({ version: 1, channels: [{
    id: 'ch-e2e', kind: 'dingtalk', name: '模拟钉钉群', enabled: true, min_level: 'L1',
    url: `${sim.base}/push/dingtalk/robot/send?access_token=e2e`, secret: 'SECtidewell-demo' }] }), { mode: 0o600 });
  writeFileSync(path.join(config, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${path.join(dataDir, '下载')}"\n`);
  const now = Date.now();
  const lines = Array.from({ length: SEEDED_ROWS }, (_, i) => JSON.stringify({ command: 'history_add', args: {
    detectTime: '昨天', name: `旧预警${i}`, code: String(300000 + i), alertTime: '14:00', score: 50, volRatio: 2, level: 'L1',
    levelLabel: '温和放量', direction: 'UP', reasons: '-', key: `14:00-50-L1-${i}`, detectAt: now - (i + 1) * 3600000 } }));
  const cli = spawnSync(path.join(BUILD_DIR, 'ferrant-cli'), [], { input: lines.join('\n') + '\n', encoding: 'utf8',
    env: { ...process.env, XDG_DATA_HOME: dataDir, XDG_CONFIG_HOME: config }, timeout: 30000 });
  assert.equal(cli.status, 0, cli.stderr);
  assert.equal(cli.stdout.split('\n').filter((l) => l.startsWith('{"ok":{"id":')).length, SEEDED_ROWS);
}

describe('user journeys', () => {
  test('log in, watch three stocks, get an alert pushed to the phone, and find it all again after a restart', async () => {
    await journey({ prepare: prepareUserFolders }, async (first, sim, handOver) => {
      let app = first;
      await logIn(app, sim);
      assert.equal(await page.text(app, '#nicknameText'), '模拟用户');

      await click(app, '.tab[data-tab="setup"]');
      await searchAndAdd(app, '茅台', '贵州茅台 (600519)');
      await searchAndAdd(app, '300750', '宁德时代 (300750)');
      await searchAndAdd(app, '五粮液', '五粮液 (000858)');
      assert.equal(await page.text(app, '#watchlistCount'), '3 只');

      await click(app, '.sub-tab[data-subtab="params"]');
      await click(app, '.preset-btn[data-preset="strict"]');
      await click(app, '.tab[data-tab="monitor"]');
      await setFastMonitor(app);
      await startMonitor(app);
      assert.deepEqual(await page.status(app), ['监控已启动，每 10 秒扫描一次', 'ok']);

      // The surging stock triggers once the detector has two snapshots to compare.
      const alert = await waitFor('an alert in the recent table', async () => {
        const rows = await app.execute(`return Array.from(document.getElementById("latestAlerts").rows, (row) => [
          ...Array.from(row.cells, (cell) => cell.textContent.trim()), row.querySelector(".level-badge")?.className]);`);
        return rows.find((r) => r[0] === '贵州茅台' && /\blevel-l[123]\b/.test(r[10]));
      }, 60000, 500);
      assert.match(alert[1], /^\d+\.\d{2}/, 'the price');
      assert.match(alert[2], /^([+-]\d+\.\d{2}|0\.00)%$/, "the day's change");
      assert.match(alert[4], /^\S+ (↑涨|↓跌)$/, 'the level and direction');
      assert.match(alert[5], /^\d+(\.\d+)?$/, 'the score');
      assert.match(alert[8], /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}$/, 'the alert time: today and the minute');
      await waitFor('the alert in the history', async () => (await page.rows(app, 'historyBody'))
        .some((r) => r[1] === '贵州茅台' && r[2] === '600519'), 5000);
      // The backend pushed it through the configured 钉钉 bot, signed as the bot expects.
      const pushed = await waitFor('the alert at the push receiver', async () => {
        const received = await (await fetch(`${sim.base}/sim/push/received`)).json();
        return received.find((r) => r.channel === 'dingtalk' && r.text.includes('贵州茅台(600519)'));
      }, 15000, 250);
      assert.deepEqual([pushed.accepted, pushed.sign], [true, 'ok']);

      // Stop, and let a cycle still running finish, so that the history holds still.
      await click(app, '#toggleMonitorBtn');
      await waitFor('the last cycle to end', () => app.execute('return document.getElementById("scanStatus").classList.contains("done");'), 30000);
      const history = await page.rows(app, 'historyBody');
      const watchlist = (await page.rows(app, 'monitorBody')).map((r) => r[0]);
      assert.deepEqual(watchlist, ['贵州茅台 (600519)', '宁德时代 (300750)', '五粮液 (000858)']);

      app = await app.restart();
      handOver(app);
      // The stored login opens the main area at once; the monitor starts off.
      await waitFor('the main area', () => page.shown(app, 'appShell'), 5000);
      assert.equal(await page.shown(app, 'loginGate'), false);
      assert.equal(await page.text(app, '#toggleMonitorBtn'), '开始监控');
      assert.deepEqual((await page.rows(app, 'monitorBody')).map((r) => [r[0], r[4], r[8]]),
        watchlist.map((name) => [name, '未扫描', '-']));
      await waitFor('the lasting history', async () => /^共 \d+ 条$/.test(await page.text(app, '#historyTotal')), 5000);
      assert.deepEqual(await page.rows(app, 'historyBody'), history);
      const total = Number((await page.text(app, '#historyTotal')).match(/\d+/)[0]);
      assert.ok(total > SEEDED_ROWS, `the history holds ${total} rows`);
      // Exported to the download folder (a driven app shows no dialog), readable as CSV with its Chinese.
      await click(app, '.sub-tab[data-subtab="history"]');
      await click(app, '#exportHistoryBtn');
      const note = await waitFor('the export', async () => {
        const text = await page.text(app, '#historyNote');
        return text.startsWith('已导出') && text;
      }, 15000);
      const file = note.match(/^已导出 (\d+) 条到 (.+)$/);
      assert.equal(Number(file[1]), total);
      assert.ok(file[2].startsWith(path.join(app.options.dataHome, '下载')), file[2]);
      const csv = readFileSync(file[2], 'utf8');
      assert.ok(csv.startsWith('\uFEFF'), 'a byte order mark for Excel');
      const records = parseCsv(csv, { bom: true, columns: true });
      assert.equal(records.length, total);
      assert.ok(records.some((r) => r['名称'] === '贵州茅台' && r['代码'] === '600519'));
      assert.equal(records.at(-1)['名称'], `旧预警${SEEDED_ROWS - 1}`);
      assert.deepEqual(await page.rows(app, 'latestAlerts'), [['暂无预警信号']]);
      assert.deepEqual([await page.value(app, 'monitorSec'), await page.value(app, 'compareInterval'), await page.value(app, 'monitorMode')],
        ['10', '5', 'always']);
      assert.equal(await app.execute('return document.querySelector(".preset-btn.active").dataset.preset;'), 'strict');
      assert.match(await page.text(app, '#presetHint'), /^严格模式：/);
    });
  });

  test('the automatic pick fills the watchlist with its picks', async () => {
    await journey({}, async (app, sim) => {
      await logIn(app, sim);
      await click(app, '.tab[data-tab="setup"]');
      await click(app, '#autoPickBtn');
      const [done] = await waitForStatus(app, /^自动选股完成，已加入 \d+ 只（新增 \d+ 只）$/, 120000);
      const [, n, fresh] = done.match(/已加入 (\d+) 只（新增 (\d+) 只）$/).map(Number);
      assert.ok(n >= 1 && n <= 8, `picked ${n}`);
      assert.equal(fresh, n, 'the watchlist was empty: every pick is new');
      const chips = await app.execute('return Array.from(document.querySelectorAll("#searchResults .add-stock .chip-label"), (c) => c.textContent);');
      assert.equal(chips.length, n);
      assert.deepEqual((await page.rows(app, 'monitorBody')).map((r) => r[0]), chips);
      assert.equal(await page.text(app, '#watchlistCount'), `${n} 只`);
      assert.equal(await app.execute('return document.getElementById("autoPickBtn").disabled;'), false);
    });
  });

  test('a newer version on the update server: the dialog, the progress, the restart into it', async () => {
    const next = readFileSync(NEXT_APP);
    const version = '1.0.2';
    // The install replaces the running executable: run a copy, never the build's own file.
    const dir = mkdtempSync(path.join(tmpdir(), 'ferrant-app-'));
    const binary = path.join(dir, 'ferrant');
    copyFileSync(APP, binary);
    try {
      const sim = { ...FAST_MARKET, 'update-version': version, 'update-file': NEXT_APP, 'update-notes': '修复已知问题',
        'update-chunk-bytes': 1 << 20, 'update-chunk-ms': 60 };
      await journey({ sim, app: { binary } }, async (app, simulator) => {
        await logIn(app, simulator);
        // The check 3 s after the start has opened the dialog, seen once the main area is open.
        await waitFor('the update dialog', () => page.shown(app, 'updateModal'), 15000);
        assert.equal(await page.text(app, '#updateNewVersion'), `v${version}`);
        assert.equal(await page.text(app, '#updateNotesContent'), '修复已知问题');
        assert.equal(await page.shown(app, 'updateBadgeDot'), true);
        assert.equal(await page.text(app, '#currentVersionLabel'), 'v1.0.1');

        await click(app, '#startUpdateBtn');
        const total = (next.length / 1048576).toFixed(1).replace('.', '\\.');
        const downloading = new RegExp(`^正在下载更新包 \\(\\d+\\.\\dMB / ${total}MB\\)\\.\\.\\. ([1-9]|[1-9]\\d)%$`);
        const seen = [];
        await waitFor('the download progress', async () => {
          const [text, percent] = await app.execute(`return [document.getElementById("updateProgressText").textContent,
            document.getElementById("updateProgressPercent").textContent];`);
          seen.push(`${text} ${percent}`);
          return downloading.test(seen.at(-1));
        }, 20000, 50).catch((e) => { e.message += `\nseen: ${[...new Set(seen)].join(' | ')}`; throw e; });
        assert.equal(await app.execute('return document.getElementById("startUpdateBtn").disabled;'), true);

        await waitFor('the newer program to be installed', () => readFileSync(binary).equals(next), 30000);
        // The restart runs the installed program in the same process; its page checks again and
        // finds nothing newer than itself, which only the new version can.
        const before = app.log.join('').split('当前已是最新版本').length;
        await waitFor('the restarted program to find itself up to date',
          () => app.log.join('').split('当前已是最新版本').length > before, 20000);
        assert.match(app.log.join(''), new RegExp(`发现新版本: ${version.replace(/\./g, '\\.')} \\(当前: 1\\.0\\.1\\)`));
      });
    } finally { rmSync(dir, { recursive: true, force: true }); }
  });

  test('failing quote services: every row shows its failure and the app keeps answering', async () => {
    await journey({}, async (app, sim) => {
      await logIn(app, sim);
      await click(app, '.tab[data-tab="setup"]');
      await searchAndAdd(app, '茅台', '贵州茅台 (600519)');
      await searchAndAdd(app, '比亚迪', '比亚迪 (002594)');
      await simControl(sim, '/sim/quotes/mode', 'fail');

      await click(app, '.tab[data-tab="monitor"]');
      await setFastMonitor(app);
      await startMonitor(app);
      await waitFor('the failed cycle', async () => (await page.text(app, '#scanStatus')) === '0 只完成 | 2 只失败', 20000);
      for (const row of await page.rows(app, 'monitorBody')) assert.match(row[8], /^失败: \S.*/, row[0]);
      assert.match(await page.text(app, '#feedBanner .failure-line'), /^\S+：\S+，\d+ (秒|分钟)后重试$/);
      assert.match(await page.text(app, '#feedBanner .failure-sub'), /^行情连接失败 \d{2}:\d{2}:\d{2} · 2 只失败$/);
      assert.equal(await page.text(app, '#engineStatusText'), '行情中断');
      assert.equal(await page.shown(app, 'feedBanner'), true);

      // Still answering: a search reports its own failure, and a later cycle recovers.
      await click(app, '.tab[data-tab="setup"]');
      await typeInto(app, '#keyword', '平安', false);
      await click(app, '#searchBtn');
      const [text, type] = await waitForStatus(app, /^搜索失败( · |: )\S/);
      assert.equal(type, 'error', text);
      await simControl(sim, '/sim/quotes/mode', 'ok');
      await waitFor('a cycle without failures', async () => /^2 只完成/.test(await page.text(app, '#scanStatus')), 30000);
      for (const row of await page.rows(app, 'monitorBody')) assert.match(row[8], /^\d{2}:\d{2}:\d{2}$/, row[0]);
      assert.equal(await page.shown(app, 'feedBanner'), false, 'the good cycle clears the banner');
      assert.notEqual(await page.text(app, '#engineStatusText'), '行情中断');
      for (const row of await page.rows(app, 'monitorBody')) assert.match(row[1], /^\d+\.\d{2}/, `${row[0]}: its price`);
    });
  });

  test('the market radar: the whole market graded, one stock added, stale rows when the list fails', async () => {
    // The session stands at 10:30, and the app is told that the market is in session, as in the demo.
    await journey({ sim: { clock: '10:30' }, app: { env: { FERRANT_SIMULATED_SESSION: '1' } } }, async (app, sim) => {
      await logIn(app, sim);
      await click(app, '#radarTab');
      // Before its first cycle the radar's line reads "暂无行情", also in the "ok" state.
      await waitFor('the radar', () => app.execute(`const line = document.getElementById("radarStatus");
        return line.dataset.state === "ok" && line.textContent.startsWith("行情 ");`), 20000);
      assert.match(await page.text(app, '#radarStatus'), /^行情 10:30:03 · \d+ 只，显示 \d+ 只 · \d{2}:\d{2}:\d{2} 刷新$/);
      const rows = await page.rows(app, 'radarBody');
      // The stocks sealed at a limit, if any, are folded into one group row at the top.
      const stocks = rows.filter((r) => r.length > 1);
      assert.ok(stocks.length >= 10, `${stocks.length} rows`);
      if (stocks.length < rows.length) assert.match(rows[0][0], /^涨停 \d+ · 跌停 \d+$/);
      // Ranked: the sharp moves first, then by grade.
      const moves = stocks.filter((r) => /急拉|急跌/.test(r[9])).length;
      assert.ok(stocks.slice(0, moves).every((r) => /急拉|急跌/.test(r[9])), 'the sharp moves first');
      const grades = stocks.slice(moves).map((r) => Number((r[1].match(/^L(\d)/) || [0, 0])[1]));
      assert.deepEqual(grades, [...grades].sort((x, y) => y - x), 'then by grade');
      const [first] = stocks;
      assert.match(first[2], /^\d+\.\d{2}x$/, 'its 量比');
      assert.match(first[11], /^10:30:03$/, 'its time');
      assert.ok(stocks.every((r) => r[10] !== '-'), 'every row names its lists');
      const [, name, code] = first[0].match(/^(.+?)(?:新进)?(\d{6}) 10:30 上榜$/);

      await click(app, '#radarBody tr[data-code] .radar-add');
      await waitForStatus(app, `已加入监控: ${name}(${code})`);
      assert.equal(await page.text(app, '#radarBody tr[data-code] .radar-add'), '已自选');
      assert.deepEqual((await page.rows(app, 'monitorBody')).map((r) => r[0]), [`${name} (${code})`]);

      await simControl(sim, '/sim/quotes/mode', 'list=html');
      await click(app, '#radarRefreshBtn');
      await waitFor('stale rows', () => app.execute('return document.getElementById("radarStatus").dataset.state === "stale";'), 20000);
      assert.match(await page.text(app, '#radarStatus .failure-line'), /^行情 10:30:03 已过期 · 连续失败 1 次 · 行情服务返回的不是有效数据：服务暂时异常，60 秒后重试$/);
      assert.match(await page.text(app, '#radarStatus .failure-raw'), /^解析市场列表JSON失败: .+/);
      assert.equal((await page.rows(app, 'radarBody')).length, rows.length, 'the last rows stay');
    });
  });

  test('a blocked account locks the app behind the gate, and cannot log in again', async () => {
    // The account watch asks every five minutes; here the page's clock for it runs faster.
    const dir = mkdtempSync(path.join(tmpdir(), 'ferrant-script-'));
    const script = path.join(dir, 'fast-account-watch.js');
    writeFileSync(script, `(() => {
      const setIntervalAsUsual = window.setInterval;
      window.setInterval = (fn, ms, ...rest) => setIntervalAsUsual(fn, ms === 300000 ? 1000 : ms, ...rest);
    })();`);
    try {
      await journey({ app: { args: [`--automation-script=${script}`] } }, async (first, sim, handOver) => {
        await logIn(first, sim);
        await simControl(sim, '/sim/account/block');
        await waitFor('the gate to lock the app', async () => (await page.shown(first, 'loginGate'))
          && !(await page.shown(first, 'appShell')), 10000);
        assert.equal(await page.text(first, '#loginStatusGate'), '您的账号已被禁用，无法使用系统');
        assert.equal(await first.execute('return document.getElementById("loginStatusGate").classList.contains("blocked");'), true);
        assert.equal(await page.shown(first, 'qrImageGate'), false);
        assert.deepEqual(await first.execute('return [localStorage.getItem("auth_token"), localStorage.getItem("auth_user")];'),
          [null, null]);

        // After a restart nobody is logged in; a scan of the new code is refused.
        const app = await first.restart();
        handOver(app);
        await waitForQrCode(app);
        await simControl(sim, '/sim/account/scan');
        await waitFor('the refusal', async () => (await page.text(app, '#loginStatusGate')) === '您的账号已被禁用，无法使用系统', 10000);
        assert.equal(await page.shown(app, 'appShell'), false);
      });
    } finally { rmSync(dir, { recursive: true, force: true }); }
  });
});
