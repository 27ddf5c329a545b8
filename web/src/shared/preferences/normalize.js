// Turns any JSON value into a well-formed preferences record (the page's own copy; inside the
// application the native record stays authoritative).
import {
  DEFAULT_AUDIO_SETTINGS, DEFAULT_MAGIC_SETTINGS, LEGACY_COMPLETED_VERSION, PREFERENCES_SCHEMA_VERSION,
} from './defaults.js';
import { isKnownPianoPiece } from './pianoPieces.js';

const MAX_RIM_RATIOS = 64;

const isObject = (v) => typeof v === 'object' && v !== null;
const isRecord = (v) => isObject(v) && !Array.isArray(v);
const bool = (v, fallback) => (typeof v === 'boolean' ? v : fallback);
const finite = (v) => typeof v === 'number' && Number.isFinite(v);
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const nonBlank = (v) => (typeof v === 'string' && v.trim() !== '' ? v.trim() : null);
const counter = (v) => (finite(v) && v >= 0 ? Math.floor(v) : 0);
const oneOf = (v, allowed, fallback) => (allowed.includes(v) ? v : fallback);

export function hasModelKey(clientProfile) {
  const settings = isObject(clientProfile) ? clientProfile.modelSettings : undefined;
  if (!isObject(settings)) return false;
  return nonBlank(settings.deepseekApiKey) !== null || nonBlank(settings.customApiKey) !== null;
}

export function needsOnboarding(record) {
  const status = isObject(record) && isObject(record.onboarding) && record.onboarding.status !== undefined
    ? record.onboarding.status
    : 'pending';
  return status === 'pending' && !hasModelKey(isObject(record) ? record.clientProfile : undefined);
}

function normalizeAudio(value) {
  const a = isRecord(value) ? value : {};
  const d = DEFAULT_AUDIO_SETTINGS;
  const volume = (v, fallback) => (finite(v) ? clamp(v, 0, 1) : fallback);
  return {
    enabled: bool(a.enabled, d.enabled),
    typingSoundEnabled: bool(a.typingSoundEnabled, d.typingSoundEnabled),
    streamSoundEnabled: bool(a.streamSoundEnabled, d.streamSoundEnabled),
    typingToneMode: oneOf(a.typingToneMode, ['piano', 'music_box', 'chord_flow'], 'pebble'),
    pianoPiece: isKnownPianoPiece(a.pianoPiece) ? a.pianoPiece : d.pianoPiece,
    typingVolume: volume(a.typingVolume, d.typingVolume),
    interactionVolume: volume(a.interactionVolume, d.interactionVolume),
  };
}

function normalizeMagic(value) {
  const m = isRecord(value) ? value : {};
  const d = DEFAULT_MAGIC_SETTINGS;
  const stats = isRecord(m.stats) ? m.stats : {};
  return {
    enabled: bool(m.enabled, true),
    consentGranted: bool(m.consentGranted, false),
    idleThresholdSecs: finite(m.idleThresholdSecs) ? clamp(Math.round(m.idleThresholdSecs), 5, 30) : d.idleThresholdSecs,
    shortcut: nonBlank(m.shortcut) ?? d.shortcut,
    defaultRole: nonBlank(m.defaultRole) ?? d.defaultRole,
    thinkingMode: oneOf(m.thinkingMode, ['direct', 'deep'], 'auto'),
    triageMode: oneOf(m.triageMode, ['on', 'off'], 'auto'),
    stats: {
      exposures: counter(stats.exposures),
      triggered: counter(stats.triggered),
      succeeded: counter(stats.succeeded),
      fallbackCopied: counter(stats.fallbackCopied),
      undone: counter(stats.undone),
      autoMuted: counter(stats.autoMuted),
    },
  };
}

function normalizeOnboarding(value) {
  const o = isRecord(value) ? value : {};
  return {
    status: oneOf(o.status, ['completed', 'skipped'], 'pending'),
    completedVersion: nonBlank(o.completedVersion),
    updatedAtMs: counter(o.updatedAtMs),
  };
}

function isLegacyCompletion(input) {
  if (!isObject(input)) return false;
  const version = input.schemaVersion;
  const old = version === undefined || Number(version) < PREFERENCES_SCHEMA_VERSION;
  return old && !input.onboarding && hasModelKey(input.clientProfile);
}

function normalizeRimRatios(value) {
  const out = {};
  if (!isObject(value)) return out;
  let kept = 0;
  for (const [rawKey, ratio] of Object.entries(value)) {
    if (kept >= MAX_RIM_RATIOS) break;
    const key = rawKey.trim();
    if (!key || !finite(ratio)) continue;
    out[key] = clamp(ratio, 0, 1);
    kept += 1;
  }
  return out;
}

export function normalizeUserPreferences(value, now = Date.now()) {
  const input = isObject(value) ? value : {};
  const onboarding = isLegacyCompletion(value)
    ? { status: 'completed', completedVersion: LEGACY_COMPLETED_VERSION, updatedAtMs: now }
    : normalizeOnboarding(input.onboarding);
  return {
    schemaVersion: PREFERENCES_SCHEMA_VERSION,
    autoClearOnOpen: bool(input.autoClearOnOpen, true),
    agentBridgeEnabled: bool(input.agentBridgeEnabled, true),
    autoPerchEnabled: bool(input.autoPerchEnabled, true),
    audio: normalizeAudio(input.audio),
    magicOptimize: normalizeMagic(input.magicOptimize),
    onboarding,
    releaseChannel: input.releaseChannel === 'beta' ? 'beta' : 'stable',
    customUpdateEndpoint: typeof input.customUpdateEndpoint === 'string' ? input.customUpdateEndpoint : '',
    installClientId: typeof input.installClientId === 'string' ? input.installClientId.trim() : '',
    preferredRimRatios: normalizeRimRatios(input.preferredRimRatios),
    clientProfile: isObject(input.clientProfile) ? input.clientProfile : null,
  };
}
