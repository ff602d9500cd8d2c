// The alert tone: a new audio context per tone, one oscillator through one gain stage.
import { toneFor } from "../alert-settings/rules.js";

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
    const t = ctx.currentTime;
    gain.gain.setValueAtTime(0.001, t);
    gain.gain.exponentialRampToValueAtTime(tone.peak, t + 0.02);
    gain.gain.exponentialRampToValueAtTime(0.001, t + tone.duration);
    oscillator.start(t);
    oscillator.stop(t + tone.duration + 0.01);
  } catch (_) {
    // No audio here: the alert goes on without its tone.
  }
}

/** Plays the tone the settings give `level` (by default each level's own). */
export function playAlertSound(level, settings) {
  playTone(toneFor(level, settings));
}
