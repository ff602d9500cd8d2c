// The alert tones as they come out of the real app: a private PulseAudio server with a null sink,
// the app's audio sent to it, the sink's monitor recorded and each tone measured.
//
// The tones are played by the page's own tone module (imported by its URL, so the very instance
// the alert check calls): the simulator cannot be told which level a surge reaches, and waiting
// for its market to reach all three would take minutes. Everything from there on, the web view's
// audio, its pipeline and the sound server, is the real path.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';

import { freshDataHome, startApp, waitFor } from './harness.mjs';

const RATE = 48000;
const SINK = 'tones';
// What each level must sound like: the oscillator stops 10 ms after the envelope's end.
const TONES = {
  L1: { frequency: 660, length: 0.21, peak: 0.12 },
  L2: { frequency: 880, length: 0.31, peak: 0.18 },
  L3: { frequency: 1100, length: 0.51, peak: 0.25 },
};

const children = new Set();
process.on('exit', () => { for (const child of children) stopGroup(child); });

function stopGroup(child) {
  try { process.kill(-child.pid, 'SIGKILL'); } catch { /* already gone */ }
  children.delete(child);
}

function spawnGroup(command, args, env) {
  const child = spawn(command, args, { env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  children.add(child);
  child.log = [];
  child.stderr.on('data', (chunk) => child.log.push(String(chunk)));
  return child;
}

/// A PulseAudio server of our own (as root it only warns), with one null sink and a socket that
/// takes any local client. The null sink must not rewind: a rewind mixes a new stream's first
/// milliseconds into audio the monitor has already been given, and the recording would lose them.
async function startPulse() {
  const dir = mkdtempSync(path.join(tmpdir(), 'ferrant-pulse-'));
  const socket = path.join(dir, 'native');
  const conf = path.join(dir, 'default.pa');
  writeFileSync(conf, [
    `load-module module-null-sink sink_name=${SINK} rate=${RATE} channels=1 norewinds=1`,
    `load-module module-native-protocol-unix socket=${socket} auth-anonymous=1`,
    `set-default-sink ${SINK}`, ''].join('\n'));
  const env = { ...process.env, HOME: dir, XDG_RUNTIME_DIR: dir };
  const server = `unix:${socket}`;
  const daemon = spawnGroup('pulseaudio', ['--daemonize=no', '--exit-idle-time=-1', '-n', '-F', conf], env);
  daemon.stdout.resume();
  const pactl = (...args) => spawnSync('pactl', ['-s', server, ...args], { env, encoding: 'utf8', timeout: 10000 });
  const stop = () => { stopGroup(daemon); rmSync(dir, { recursive: true, force: true }); };
  try {
    await waitFor('PulseAudio to answer', () => existsSync(socket) && pactl('info').status === 0, 15000);
  } catch (e) {
    stop();
    e.message += `\n--- pulseaudio ---\n${daemon.log.join('')}`;
    throw e;
  }
  return { env, server, pactl, stop };
}

/// Records the sink's monitor as 16-bit mono samples; samples() returns what has come so far.
async function startRecording(pulse) {
  const recorder = spawnGroup('parec', ['-s', pulse.server, '-d', `${SINK}.monitor`, '--raw', '--format=s16le',
    `--rate=${RATE}`, '--channels=1', '--latency-msec=20'], pulse.env);
  const chunks = [];
  recorder.stdout.on('data', (chunk) => chunks.push(chunk));
  await waitFor('the recorder to connect', () => pulse.pactl('list', 'short', 'source-outputs').stdout.trim() !== '', 10000);
  return {
    samples() {
      const bytes = Buffer.concat(chunks);
      const out = new Float64Array(bytes.length >> 1);
      for (let i = 0; i < out.length; i += 1) out[i] = bytes.readInt16LE(i * 2) / 32768;
      return out;
    },
    stop: () => stopGroup(recorder),
  };
}

const MS = RATE / 1000;

/// The recording's tones: runs of 1 ms windows whose peak is above 10 steps of 16 bits (the tones
/// start and end at a gain of 0.001, 33 steps), gaps under 4 ms closed. For each: start and length
/// in seconds, peak, the time from the start to the peak, and the frequency.
function findTones(samples) {
  const level = 10 / 32768;
  const windows = Math.floor(samples.length / MS);
  const runs = [];
  for (let w = 0; w < windows; w += 1) {
    let peak = 0;
    for (let i = w * MS; i < (w + 1) * MS; i += 1) peak = Math.max(peak, Math.abs(samples[i]));
    if (peak <= level) continue;
    const last = runs[runs.length - 1];
    if (last && w - last.end <= 4) last.end = w;
    else runs.push({ begin: w, end: w });
  }
  return runs.map(({ begin, end }) => {
    const from = begin * MS;
    const to = (end + 1) * MS;
    let peak = 0;
    let peakAt = from;
    for (let i = from; i < to; i += 1) {
      if (Math.abs(samples[i]) > peak) { peak = Math.abs(samples[i]); peakAt = i; }
    }
    // The frequency from the middle of the tone, past the attack and before the quiet end.
    const body = samples.subarray(from + Math.round((to - from) * 0.1), to - Math.round((to - from) * 0.3));
    return { start: from / RATE, length: (to - from) / RATE, peak, rise: (peakAt - from) / RATE, frequency: frequencyOf(body) };
  });
}

/// The fundamental of a periodic stretch: the first autocorrelation peak between 300 Hz and 2 kHz
/// that reaches 90 % of the highest, refined at 4, 16 and 64 periods.
function frequencyOf(x) {
  const ac = (lag) => {
    let sum = 0;
    for (let i = 0; i + lag < x.length; i += 1) sum += x[i] * x[i + lag];
    return sum / (x.length - lag);
  };
  const low = Math.floor(RATE / 2000);
  const high = Math.ceil(RATE / 300);
  const values = [];
  for (let lag = 0; lag <= high + 1; lag += 1) values.push(lag >= low - 1 ? ac(lag) : 0);
  const best = Math.max(...values.slice(low, high));
  let period = low;
  for (let lag = low; lag < high; lag += 1) {
    if (values[lag] >= 0.9 * best && values[lag] >= values[lag - 1] && values[lag] >= values[lag + 1]) { period = lag; break; }
  }
  const peakNear = (center, span) => {
    let at = center;
    let top = -Infinity;
    for (let lag = center - span; lag <= center + span; lag += 1) {
      const v = ac(lag);
      if (v > top) { top = v; at = lag; }
    }
    const before = ac(at - 1);
    const after = ac(at + 1);
    return at + (0.5 * (before - after)) / (before - 2 * top + after);
  };
  let refined = peakNear(period, 1);
  for (const k of [4, 16, 64]) {
    if (k * refined < x.length / 2) refined = peakNear(Math.round(k * refined), 2) / k;
  }
  return RATE / refined;
}

function playTone(app, level) {
  return app.executeAsync(`const { playAlertSound } = await import("./app/alert-settings/tone.js");
    playAlertSound(arguments[0]);`, level);
}

describe('alert tones', () => {
  test('L1, L2 and L3 sound whole at their pitch and length, the first of the process too; their streams close', async () => {
    const pulse = await startPulse();
    const data = freshDataHome();
    let app = null;
    let recording = null;
    try {
      recording = await startRecording(pulse);
      app = await startApp({ dataHome: data.dir, env: { PULSE_SERVER: pulse.server } });
      // The first tone right after the page has loaded: the first audio of this app process.
      // Each tone once the one before it has sounded whole in the recording.
      for (const [i, level] of ['L1', 'L2', 'L3'].entries()) {
        if (i > 0) {
          await waitFor(`tone ${i} in the recording`, () => {
            const samples = recording.samples();
            const found = findTones(samples);
            return found.length >= i && samples.length / RATE > found[i - 1].start + found[i - 1].length + 0.3;
          }, 10000).catch(() => {});
        }
        await playTone(app, level);
      }
      // Three tones, the last one over for 300 ms, or whatever came before the time limit.
      const tones = await waitFor('three tones in the recording', () => {
        const samples = recording.samples();
        const found = findTones(samples);
        const last = found[found.length - 1];
        return found.length >= 3 && samples.length / RATE > last.start + last.length + 0.3 && found;
      }, 15000).catch(() => findTones(recording.samples()));
      const shown = (t) => `at ${t.start.toFixed(3)} s: ${(t.length * 1000).toFixed(1)} ms, ${t.frequency.toFixed(1)} Hz, `
        + `peak ${t.peak.toFixed(3)} after ${(t.rise * 1000).toFixed(1)} ms`;
      assert.equal(tones.length, 3, `three tones, heard:\n${tones.map(shown).join('\n')}`);
      ['L1', 'L2', 'L3'].forEach((level, i) => {
        const want = TONES[level];
        const t = tones[i];
        const what = `${level}${i === 0 ? ' (the first tone of the process)' : ''} ${shown(t)}`;
        assert.ok(Math.abs(t.frequency - want.frequency) <= want.frequency * 0.01, `${what}: pitch`);
        assert.ok(Math.abs(t.length - want.length) <= 0.025, `${what}: length`);
        // Whole: it rises from its quiet start to its peak in the 20 ms attack, and that peak is
        // the level's gain. A tone whose start was dropped begins at or after its peak.
        assert.ok(t.rise >= 0.015 && t.rise <= 0.035, `${what}: attack`);
        assert.ok(t.peak >= want.peak * 0.85 && t.peak <= want.peak * 1.05, `${what}: peak`);
      });
      // Each tone's audio context is closed after it: no stream stays open on the sound server.
      await waitFor('the tones\' streams to close', () => pulse.pactl('list', 'short', 'sink-inputs').stdout.trim() === '', 10000);
    } finally {
      if (app) await app.stop();
      if (recording) recording.stop();
      pulse.stop();
      data.remove();
    }
  });
});
