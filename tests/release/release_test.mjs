// scripts/release against this build's programs (make release itself makes a Release build first):
// a throw-away key with a password, the artefacts and their signature, the two packages, and
// updates of a per-user install through a plain static file server over dist/.
//   FERRANT_BUILD_DIR=build node --test tests/release/release_test.mjs
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import {
  chmodSync, createReadStream, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync,
  writeFileSync,
} from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const BUILD = path.resolve(process.env.FERRANT_BUILD_DIR || path.join(ROOT, 'build'));
const CLI = path.join(BUILD, 'ferrant-cli');
const VERSION = '1.0.2';  // build/ferrant-next: this build's program one patch version on
const PLATFORM = 'linux-x86_64';
const PROGRAM = `ferrant-${VERSION}-${PLATFORM}`;
const PASSWORD = 'a throw-away password';
const NOTES = '- 修复已知问题\n- 提升"稳定性"';

function run(command, args, options = {}) {
  const r = spawnSync(command, args, { encoding: 'utf8', timeout: 120000, ...options });
  if (r.error) throw r.error;
  return r;
}

// As run(), but the event loop goes on, so the static server of this process can answer.
function runAsync(command, args, options = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
    let stdout = '';
    let stderr = '';
    child.stdout.setEncoding('utf8').on('data', (d) => { stdout += d; });
    child.stderr.setEncoding('utf8').on('data', (d) => { stderr += d; });
    const timer = setTimeout(() => child.kill('SIGKILL'), 60000);
    child.on('error', reject);
    child.on('close', (status) => {
      clearTimeout(timer);
      resolve({ status, stdout, stderr });
    });
  });
}

function sha256(file) { return createHash('sha256').update(readFileSync(file)).digest('hex'); }

describe('a release made by scripts/release', () => {
  let tmp, dist, out, keys, server, base;
  const requests = [];
  const release = (env) => run('bash', [path.join(ROOT, 'scripts/release')], {
    cwd: ROOT,
    env: {
      ...process.env, VERSION, SIGNING_KEY: path.join(keys, 'release.key'), MINISIGN_PASSWORD: PASSWORD,
      RELEASE_BASE_URL: `${base}/${VERSION}`, RELEASE_BUILD: BUILD, RELEASE_EXECUTABLE: path.join(BUILD, 'ferrant-next'),
      RELEASE_CHANGELOG: path.join(tmp, 'CHANGELOG.md'), DIST: dist, ...env,
    },
  });
  // The command runner as a user of a per-user install at `target`, against `manifest` on the server.
  const cli = (command, manifest, target, extra = {}) => runAsync(extra.command ?? CLI, [...(extra.args ?? []), command], {
    env: {
      PATH: process.env.PATH, HOME: tmp, XDG_DATA_HOME: path.join(tmp, 'data'),
      FERRANT_UPDATE_ENDPOINT: `${base}/${manifest}`, FERRANT_UPDATE_PUBKEY: readFileSync(path.join(keys, 'release.pub')).toString('base64'),
      FERRANT_UPDATE_TARGET: target,
    },
  });
  const programRequests = () => requests.filter((url) => url.endsWith(`/${PROGRAM}`)).length;
  // A per-user install as `make install PREFIX=~/.local` makes it, in a home of its own.
  const userInstall = (home) => {
    const prefix = path.join(home, '.local');
    const r = run('bash', [path.join(ROOT, 'scripts/install-tree'), path.join(BUILD, 'ferrant'), prefix, `${prefix}/bin/ferrant`]);
    assert.equal(r.status, 0, r.stderr);
    return path.join(prefix, 'bin/ferrant');
  };

  before(async () => {
    tmp = mkdtempSync(path.join(tmpdir(), 'ferrant-release-'));
    chmodSync(tmp, 0o755);  // another user's view in the read-only case
    dist = path.join(tmp, 'dist');
    out = path.join(dist, VERSION);
    keys = path.join(tmp, 'keys');
    mkdirSync(dist);
    mkdirSync(keys);
    const keygen = run('minisign', ['-G', '-p', path.join(keys, 'release.pub'), '-s', path.join(keys, 'release.key')],
      { input: `${PASSWORD}\n${PASSWORD}\n` });
    assert.equal(keygen.status, 0, keygen.stderr);
    const plain = run('minisign', ['-G', '-W', '-p', path.join(keys, 'plain.pub'), '-s', path.join(keys, 'plain.key')]);
    assert.equal(plain.status, 0, plain.stderr);
    writeFileSync(path.join(tmp, 'CHANGELOG.md'),
      `# Changelog\n\n## ${VERSION} - 2026-03-02\n\n${NOTES}\n\n## 1.0.1 - 2026-01-05\n\n- 首个版本\n`);

    // A plain static file server over dist/, as any web host would serve it.
    server = http.createServer((req, res) => {
      requests.push(req.url);
      const file = path.join(dist, decodeURIComponent(new URL(req.url, 'http://x').pathname));
      if (!file.startsWith(dist + path.sep) || !existsSync(file) || !statSync(file).isFile()) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { 'content-length': statSync(file).size });
      createReadStream(file).pipe(res);
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    base = `http://127.0.0.1:${server.address().port}`;

    const made = release({});
    assert.equal(made.status, 0, made.stdout + made.stderr);
  });

  after(() => {
    server?.close();
    if (tmp) rmSync(tmp, { recursive: true, force: true });
  });

  test('holds the stripped program, its signature, the manifest, the checksums and two packages', () => {
    assert.deepEqual(readdirSync(out).sort(), [
      'SHA256SUMS', PROGRAM, `${PROGRAM}.minisig`, 'latest.json', `tidewell-${VERSION}-${PLATFORM}.tar.gz`,
      `tidewell_${VERSION}_amd64.deb`,
    ]);
    const program = path.join(out, PROGRAM);
    assert.match(run('file', ['-b', program]).stdout, /ELF 64-bit .*, stripped/);
    assert.equal(run(program, ['--version']).stdout, `Tidewell ${VERSION} ${PLATFORM}\n`);

    const verified = run('minisign', ['-V', '-p', path.join(keys, 'release.pub'), '-m', program]);
    assert.equal(verified.status, 0, verified.stderr);
    assert.match(verified.stdout, new RegExp(`^Trusted comment: timestamp:\\d+ product:Tidewell version:${VERSION} ` +
      `platform:${PLATFORM} sha256:${sha256(program)} file:${PROGRAM}$`, 'm'));

    const manifest = JSON.parse(readFileSync(path.join(out, 'latest.json'), 'utf8'));
    assert.deepEqual(Object.keys(manifest), ['version', 'notes', 'pub_date', 'platforms']);
    assert.equal(manifest.version, VERSION);
    assert.equal(manifest.notes, NOTES);
    assert.match(manifest.pub_date, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
    assert.deepEqual(manifest.platforms, {
      [PLATFORM]: { url: `${base}/${VERSION}/${PROGRAM}`, signature: readFileSync(`${program}.minisig`).toString('base64') },
    });
    assert.equal(run('sha256sum', ['-c', '--quiet', 'SHA256SUMS'], { cwd: out }).status, 0);
  });

  test('the packages install the program, the desktop entry, the icons and the metainfo', () => {
    const deb = path.join(out, `tidewell_${VERSION}_amd64.deb`);
    const listed = run('dpkg-deb', ['-c', deb]).stdout;
    const files = listed.split('\n').filter((l) => l.startsWith('-')).map((l) => l.split(/\s+/).at(-1)).sort();
    const share = ['share/applications/com.stock.velmora.desktop', 'share/icons/hicolor/256x256/apps/com.stock.velmora.png',
      'share/icons/hicolor/scalable/apps/com.stock.velmora.svg', 'share/metainfo/com.stock.velmora.metainfo.xml'];
    assert.deepEqual(files, ['./usr/bin/ferrant', ...share.map((f) => `./usr/${f}`)]);
    assert.match(listed, /^-rwxr-xr-x root\/root .* \.\/usr\/bin\/ferrant$/m);
    const fields = run('dpkg-deb', ['-f', deb, 'Package', 'Version', 'Architecture', 'Depends']).stdout;
    assert.match(fields, new RegExp(`^Package: tidewell\nVersion: ${VERSION.replace(/\./g, '\\.')}\nArchitecture: amd64\n`));
    for (const dep of ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libcurl4', 'libsodium23', 'ca-certificates'])
      assert.match(fields, new RegExp(`Depends: .*\\b${dep.replace(/\./g, '\\.')}\\b`), dep);

    const unpacked = path.join(tmp, 'deb');
    assert.equal(run('dpkg-deb', ['-x', deb, unpacked]).status, 0);
    assert.ok(readFileSync(path.join(unpacked, 'usr/bin/ferrant')).equals(readFileSync(path.join(out, PROGRAM))));
    assert.match(readFileSync(path.join(unpacked, 'usr', share[0]), 'utf8'), /^Exec=\/usr\/bin\/ferrant$/m);
    assert.match(readFileSync(path.join(unpacked, 'usr', share[3]), 'utf8'), new RegExp(`<release version="${VERSION}" date="2026-03-02"/>`));

    const tree = `tidewell-${VERSION}-${PLATFORM}`;
    const archived = run('tar', ['-tzf', path.join(out, `${tree}.tar.gz`)]).stdout.split('\n').filter((f) => f && !f.endsWith('/'));
    assert.deepEqual(archived.sort(), [`${tree}/bin/ferrant`, ...share.map((f) => `${tree}/${f}`)]);
  });

  test('a per-user install checks and installs it from the static server', async () => {
    const target = userInstall(path.join(tmp, 'home'));
    const check = await cli('check_for_updates', `${VERSION}/latest.json`, target);
    assert.equal(check.status, 0, check.stderr);
    const answer = JSON.parse(check.stdout);
    assert.deepEqual({ ...answer, date: null },
      { available: true, current_version: '1.0.1', version: VERSION, date: null, body: NOTES });

    const install = await cli('install_latest_update', `${VERSION}/latest.json`, target);
    assert.equal(install.status, 0, install.stderr);
    assert.equal(install.stdout, 'null\n');
    assert.ok(readFileSync(target).equals(readFileSync(path.join(out, PROGRAM))));
    assert.equal(run(target, ['--version']).stdout, `Tidewell ${VERSION} ${PLATFORM}\n`);
    assert.deepEqual(readdirSync(path.dirname(target)), ['ferrant']);  // nothing staged is left
  });

  test('the signed build offered as a newer version than its own is refused before downloading', async () => {
    const target = userInstall(path.join(tmp, 'home-replay'));
    const manifest = JSON.parse(readFileSync(path.join(out, 'latest.json'), 'utf8'));
    mkdirSync(path.join(dist, 'replay'));
    writeFileSync(path.join(dist, 'replay/latest.json'), JSON.stringify({ ...manifest, version: '1.0.3' }));
    const before = programRequests();
    const install = await cli('install_latest_update', 'replay/latest.json', target);
    assert.equal(install.status, 1);
    assert.equal(install.stderr.trim().split('\n').at(-1),
      `the update's signature is for version ${VERSION}, not for the offered version 1.0.3`);
    assert.equal(programRequests(), before);
    assert.equal(run(target, ['--version']).stdout, `Tidewell 1.0.1 ${PLATFORM}\n`);
  });

  test('a program the user cannot replace: the check reports the update, the install refuses before downloading', async () => {
    const target = userInstall(path.join(tmp, 'home-system'));
    // As root the folder's mode stops no one: run as another user then.
    const asOther = process.getuid() === 0 ? { command: 'setpriv', args: ['--reuid=65534', '--regid=65534', '--clear-groups', CLI] } : {};
    if (!asOther.command) chmodSync(path.dirname(target), 0o555);
    const check = await cli('check_for_updates', `${VERSION}/latest.json`, target, asOther);
    assert.equal(check.status, 0, check.stderr);
    assert.equal(JSON.parse(check.stdout).version, VERSION);
    const before = programRequests();
    const install = await cli('install_latest_update', `${VERSION}/latest.json`, target, asOther);
    assert.equal(install.status, 1);
    assert.equal(install.stderr.trim().split('\n').at(-1), `请通过系统软件包管理器更新到 ${VERSION}`);
    assert.equal(programRequests(), before);
    chmodSync(path.dirname(target), 0o755);
  });

  test('refuses what it cannot release, before writing anything', () => {
    // A key without a password where the password is not the point: deriving one's key takes seconds.
    const plain = { SIGNING_KEY: path.join(keys, 'plain.key'), MINISIGN_PASSWORD: undefined };
    const cases = [
      { name: 'a version that is not one', env: { ...plain, VERSION: '1.0' }, error: /VERSION=X\.Y\.Z is needed/ },
      { name: 'no notes for the version', env: { ...plain, VERSION: '1.0.3' }, error: /has no section '## 1\.0\.3 - YYYY-MM-DD'/ },
      { name: 'a program of another version', env: { ...plain, RELEASE_EXECUTABLE: path.join(BUILD, 'ferrant') },
        error: /is version '1\.0\.1', not 1\.0\.2: set the version in CMakeLists\.txt/ },
      { name: 'a wrong password', env: { MINISIGN_PASSWORD: 'wrong' }, error: /cannot read the signing key/ },
    ];
    for (const c of cases) {
      const elsewhere = path.join(tmp, 'refused');
      const r = release({ DIST: elsewhere, ...c.env });
      assert.equal(r.status, 1, c.name);
      assert.match(r.stderr, c.error, c.name);
      assert.equal(existsSync(elsewhere), false, c.name);
    }
  });
});
