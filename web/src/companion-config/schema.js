// Closed value sets and numeric ranges of the companion profile format.

export const WALL_STATES = Object.freeze(['offWall', 'ready', 'ack', 'rhythm', 'focus', 'listening', 'resting']);
export const SCENES = Object.freeze([
  'arrive', 'tap', 'run', 'burst', 'sustain', 'pause', 'rest', 'idle', 'longIdle', 'break', 'night', 'leave',
]);
export const EMOTIONS = Object.freeze(['calm', 'curious', 'playful', 'focused', 'caring', 'sleepy']);
export const GESTURES = Object.freeze(['still', 'nod', 'ear', 'spark']);
export const CLIPS = Object.freeze(['peeking_loop', 'peeking_listen_loop', 'peeking_rest_loop']);
export const LINE_LENGTHS = Object.freeze(['short', 'medium', 'long']);
export const LOCALES = Object.freeze(['zh-CN', 'en']);

export const MAX_PROFILE_UNITS = 262144;

/** Threshold keys in document order: [key, min, max, integer]. */
export const THRESHOLD_SPECS = Object.freeze([
  ['comboGapMs', 100, 5000, true],
  ['comboCount', 2, 64, true],
  ['burstHz', 0.5, 80, false],
  ['sustainMs', 1000, 86400000, true],
  ['listenMs', 250, 120000, true],
  ['restMs', 500, 300000, true],
  ['idleMs', 1000, 86400000, true],
  ['longIdleMs', 60000, 86400000, true],
  ['breakMs', 60000, 86400000, true],
  ['breakResetMs', 1000, 86400000, true],
  ['nightStart', 0, 23, true],
  ['nightEnd', 0, 23, true],
  ['gestureGapMs', 0, 60000, true],
  ['speechGapMs', 1000, 86400000, true],
  ['maxSpeechPerMinute', 0, 10, true],
  ['historySize', 1, 128, true],
]);

export const MAX_COOLDOWN_MS = 604800000;
export const MAX_QUIET_MS = 86400000;

const IDENTIFIER = /^[A-Za-z][A-Za-z0-9]*(?:[._-][A-Za-z0-9]+)*$/;

/** A letter first, then letter/digit runs joined by single ".", "_" or "-"; any length. */
export function matchesIdentifierPattern(value) {
  return typeof value === 'string' && IDENTIFIER.test(value);
}

/** Short identifier: the identifier pattern within 64 characters. */
export function isIdentifier(value) {
  return matchesIdentifierPattern(value) && codePointLength(value) <= 64;
}

export function codePointLength(text) {
  let n = 0;
  for (const _ of text) n += 1;
  return n;
}

export function isPlainObject(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export const isScene = (v) => SCENES.includes(v);
export const isEmotion = (v) => EMOTIONS.includes(v);
