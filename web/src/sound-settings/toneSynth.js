// The browser preview's tone synthesiser: six filtered-noise clicks and short oscillator melodies
// on Web Audio, so that choosing a sound in a plain browser still sounds. Inside the application
// the audio thread previews instead and nothing here runs.
import { isInsideApp } from '../shared/app/isInsideApp.js';
import { PIANO_CATALOG, findPiece } from './pianoCatalog.js';

const PITCH_FACTORS = [0.962, 0.984, 1, 1.018, 1.034, 1.05];
const CHORD_FLOW_HZ = [349.23, 440, 523.25, 659.25];
const VOICE_WINDOW_SEC = 0.06;
const MAX_VOICES = 4;

export function mulberry32(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 1831565813) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Second-order section coefficients from the Audio EQ Cookbook, normalised by a0.
function biquad(type, frequency, q, rate) {
  const f = Math.min(Math.max(frequency, 20), 0.45 * rate);
  const w0 = (2 * Math.PI * f) / rate;
  const cos = Math.cos(w0);
  const alpha = Math.sin(w0) / (2 * q);
  let b;
  if (type === 'bandpass') b = [alpha, 0, -alpha];
  else if (type === 'highpass') b = [(1 + cos) / 2, -(1 + cos), (1 + cos) / 2];
  else b = [(1 - cos) / 2, 1 - cos, (1 - cos) / 2];
  const a0 = 1 + alpha;
  return { b0: b[0] / a0, b1: b[1] / a0, b2: b[2] / a0, a1: (-2 * cos) / a0, a2: (1 - alpha) / a0 };
}

export function filterBuffer(input, type, frequency, q, rate) {
  const { b0, b1, b2, a1, a2 } = biquad(type, frequency, q, rate);
  const out = new Float32Array(input.length);
  let x1 = 0; let x2 = 0; let y1 = 0; let y2 = 0;
  for (let n = 0; n < input.length; n += 1) {
    const x = input[n];
    const y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    out[n] = y;
    x2 = x1; x1 = x; y2 = y1; y1 = y;
  }
  return out;
}

const BANDS = [
  { hz: 268, q: 2.4, scaled: true, weight: 0.76, decay: 0.0066 },
  { hz: 1080, q: 4.1, scaled: true, weight: 1.62, decay: 0.0064 },
  { hz: 1980, q: 3.8, scaled: true, weight: 1.58, decay: 0.0048 },
  { hz: 3880, q: 3.1, scaled: true, weight: 1.85, decay: 0.003 },
  { hz: 5650, q: 2.3, scaled: false, weight: 1.0, decay: 0.0015 },
];

/** One click as samples at `rate`: a half-sine transient and enveloped noise through five bands. */
export function synthesizeClick(rate, seed, pitch) {
  const length = Math.floor(0.036 * rate);
  const transient = Math.max(5, Math.floor(0.00054 * rate));
  const random = mulberry32(seed);
  const excitation = new Float32Array(length);
  for (let n = 0; n < length; n += 1) {
    const t = n / rate;
    const click = n < transient ? 0.85 * Math.sin((Math.PI * n) / transient) : 0;
    const noise = random() * 2 - 1;
    excitation[n] = click + noise * Math.min(1, t / 0.00048) * Math.exp(-t / 0.0019);
  }
  const bands = BANDS.map((band) =>
    filterBuffer(excitation, 'bandpass', band.scaled ? band.hz * pitch : band.hz, band.q, rate));
  let mixed = new Float32Array(length);
  for (let n = 0; n < length; n += 1) {
    const t = n / rate;
    let sum = 0;
    BANDS.forEach((band, i) => { sum += band.weight * Math.exp(-t / band.decay) * bands[i][n]; });
    mixed[n] = Math.tanh(1.32 * sum);
  }
  mixed = filterBuffer(mixed, 'highpass', 155, 0.707, rate);
  mixed = filterBuffer(mixed, 'lowpass', 9200, 0.82, rate);
  let peak = 0.000001;
  for (const v of mixed) peak = Math.max(peak, Math.abs(v));
  const fade = Math.floor(0.005 * rate);
  for (let n = 0; n < length; n += 1) {
    let v = (mixed[n] / peak) * 0.68;
    const fromEnd = length - 1 - n;
    if (fade > 0 && fromEnd < fade) v *= fromEnd / fade;
    mixed[n] = v;
  }
  if (length > 0) { mixed[0] = 0; mixed[length - 1] = 0; }
  return mixed;
}

/** Peak level of a preview note for an interaction volume. */
export function previewPeak(volume) {
  return Math.min(0.45, Math.max(0.08, volume * 0.48));
}

export const midiToHz = (midi) => 440 * 2 ** ((midi - 69) / 12);

function previewNotesOf(piece) {
  return (findPiece(piece) ?? PIANO_CATALOG[0]).previewMidi;
}

function defaultContextFactory() {
  if (typeof window === 'undefined') return null;
  const Ctor = window.AudioContext || window.webkitAudioContext;
  return Ctor ? new Ctor({ latencyHint: 'interactive' }) : null;
}

export function createTonePlayer({ createContext = defaultContextFactory, insideApp = isInsideApp } = {}) {
  let context = null;
  let pebbles = [];
  let activeVoices = [];

  async function unlockAndWarmup() {
    if (insideApp()) return;
    if (!context) {
      try {
        context = createContext();
      } catch {
        context = null;
      }
      if (!context) return;
    }
    if (context.state === 'suspended') {
      try {
        await context.resume();
      } catch {
        // The browser keeps it suspended until the user interacts; the preview stays silent.
      }
    }
    if (pebbles.length === 0) {
      const rate = context.sampleRate;
      pebbles = PITCH_FACTORS.map((pitch, r) => {
        const buffer = context.createBuffer(1, Math.floor(0.036 * rate), rate);
        buffer.getChannelData(0).set(synthesizeClick(rate, 5349633 + 257 * r, pitch));
        return buffer;
      });
    }
  }

  function playEvent({ variantIndex, rate, gainScale, delaySec }, volume) {
    if (!context || pebbles.length === 0) return;
    const now = context.currentTime;
    const start = now + delaySec;
    activeVoices = activeVoices.filter((voice) => voice.startTime > now - VOICE_WINDOW_SEC);
    if (activeVoices.length >= MAX_VOICES) {
      const oldest = activeVoices.shift();
      oldest.gain.gain.cancelScheduledValues(now);
      oldest.gain.gain.setValueAtTime(oldest.gain.gain.value, now);
      oldest.gain.gain.linearRampToValueAtTime(0.0001, now + 0.006);
      oldest.source.stop(now + 0.007);
    }
    const source = context.createBufferSource();
    source.buffer = pebbles[((variantIndex % 6) + 6) % 6];
    source.playbackRate.setValueAtTime(rate, start);
    const gain = context.createGain();
    gain.gain.setValueAtTime(Math.min(0.82, volume * 0.56 * gainScale), start);
    source.connect(gain);
    gain.connect(context.destination);
    source.start(start);
    activeVoices.push({ source, gain, startTime: start });
  }

  function oscillator(type, frequency, start, stopAfter, into) {
    const osc = context.createOscillator();
    osc.type = type;
    osc.frequency.setValueAtTime(frequency, start);
    osc.connect(into);
    osc.start(start);
    osc.stop(start + stopAfter);
    return osc;
  }

  function decayingGain(from, to, start, seconds, into) {
    const gain = context.createGain();
    gain.gain.setValueAtTime(from, start);
    gain.gain.exponentialRampToValueAtTime(to, start + seconds);
    gain.connect(into);
    return gain;
  }

  function noteGain(start, peak, attack, end) {
    const gain = context.createGain();
    gain.gain.setValueAtTime(0.0001, start);
    gain.gain.linearRampToValueAtTime(peak, start + attack);
    gain.gain.exponentialRampToValueAtTime(0.0001, start + end);
    gain.connect(context.destination);
    return gain;
  }

  function pianoNote(frequency, start, c) {
    const out = noteGain(start, 1.05 * c, 0.0022, 0.24);
    oscillator('triangle', frequency, start, 0.25, out);
    oscillator('sine', 2.0006 * frequency, start, 0.18, decayingGain(0.32, 0.001, start, 0.16, out));
    oscillator('sine', 3.0018 * frequency, start, 0.13, decayingGain(0.14, 0.001, start, 0.11, out));
  }

  function boxNote(frequency, start, c) {
    const out = noteGain(start, c, 0.002, 0.19);
    oscillator('sine', frequency, start, 0.2, out);
    oscillator('sine', 6.22 * frequency, start, 0.035, decayingGain(0.11, 0.0001, start, 0.025, out));
  }

  async function previewToneMode(mode, volume = 0.58, piece = 'fur_elise') {
    if (insideApp() || typeof window === 'undefined') return;
    await unlockAndWarmup();
    if (!context || context.state !== 'running' || pebbles.length === 0) return;
    const c = previewPeak(volume);
    const now = context.currentTime;
    if (mode === 'pebble') {
      for (let j = 0; j < 4; j += 1) {
        playEvent({ variantIndex: (2 * j) % 6, rate: 0.985 + 0.012 * j, gainScale: 0.95, delaySec: 0.088 * j }, volume);
      }
    } else if (mode === 'piano') {
      previewNotesOf(piece).forEach((midi, k) => pianoNote(midiToHz(midi), now + 0.115 * k, c));
    } else if (mode === 'music_box') {
      previewNotesOf(piece).forEach((midi, k) => boxNote(midiToHz(midi < 60 ? midi + 12 : midi), now + 0.092 * k, c));
    } else {
      CHORD_FLOW_HZ.forEach((hz, k) => {
        boxNote(hz, now + 0.092 * k, c);
        playEvent({ variantIndex: 2 * k, rate: 1, gainScale: 0.32, delaySec: 0.092 * k }, volume);
      });
    }
  }

  return { unlockAndWarmup, playEvent, previewToneMode, get activeVoices() { return activeVoices; } };
}

// One player per page.
export const tonePlayer = createTonePlayer();
export const previewToneMode = (...args) => tonePlayer.previewToneMode(...args);
