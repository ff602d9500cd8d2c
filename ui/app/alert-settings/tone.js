// The alert tone: a new audio context per tone, one oscillator through one gain stage.
//
// Each new context opens a new audio pipeline in the web view, and its sink syncs its clock on the
// first audio it is sent by dropping some 20 to 40 ms of it; while a context is silent it sends
// nothing at all (silence goes out as gaps). A tone that began at once therefore lost its attack,
// or more. So the oscillator sounds from the start at a gain of 1e-7 (-140 dB, below the quietest
// step of a 16-bit output), and the tone's own envelope begins LEAD_IN_S later: the sink syncs on
// that lead-in, and the whole tone is heard.
import { toneFor } from "./rules.js";

const LEAD_IN_S = 0.15;
const LEAD_IN_GAIN = 1e-7;
// An open context keeps its pipeline and its sound-server stream running: each one is closed once
// its tone has played out of the output's buffers.
const CLOSE_AFTER_END_MS = 500;

/** Plays a tone ({frequency, duration, peak, waveform}); silently skipped when audio fails. */
export function playTone(tone) {
  try {
    const AudioContextClass = window.AudioContext || window.webkitAudioContext;
    if (!AudioContextClass) return;
    const ctx = new AudioContextClass();
    const oscillator = ctx.createOscillator();
    const gain = ctx.createGain();
    oscillator.type = tone.waveform;
    oscillator.frequency.value = tone.frequency;
    oscillator.connect(gain);
    gain.connect(ctx.destination);
    const now = ctx.currentTime;
    const t = now + LEAD_IN_S;
    gain.gain.setValueAtTime(LEAD_IN_GAIN, now);
    gain.gain.setValueAtTime(0.001, t);
    gain.gain.exponentialRampToValueAtTime(tone.peak, t + 0.02);
    gain.gain.exponentialRampToValueAtTime(0.001, t + tone.duration);
    oscillator.onended = () => {
      setTimeout(() => { ctx.close().catch(() => {}); }, CLOSE_AFTER_END_MS);
    };
    oscillator.start(now);
    oscillator.stop(t + tone.duration + 0.01);
  } catch (_) {
    // No audio here: the alert goes on without its tone.
  }
}

/** Plays the tone the settings give `level` (by default each level's own). */
export function playAlertSound(level, settings) {
  playTone(toneFor(level, settings));
}
