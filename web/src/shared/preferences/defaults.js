// The page's defaults of the stored preferences record.

export const PREFERENCES_SCHEMA_VERSION = 2;
export const AGENT_BRIDGE_PORT = 27431;
export const DEFAULT_MAGIC_SHORTCUT = 'Alt+E';
// Version stamped on onboarding completed by the pages themselves (older installs, first save).
export const LEGACY_COMPLETED_VERSION = '1.8.0';

const freezeDeep = (value) => {
  if (value && typeof value === 'object') {
    Object.values(value).forEach(freezeDeep);
    Object.freeze(value);
  }
  return value;
};

export const DEFAULT_AUDIO_SETTINGS = freezeDeep({
  enabled: true,
  typingSoundEnabled: true,
  streamSoundEnabled: false,
  typingToneMode: 'pebble',
  pianoPiece: 'fur_elise',
  typingVolume: 0.42,
  interactionVolume: 0.58,
});

export const DEFAULT_MAGIC_STATS = freezeDeep({
  exposures: 0,
  triggered: 0,
  succeeded: 0,
  fallbackCopied: 0,
  undone: 0,
  autoMuted: 0,
});

export const DEFAULT_MAGIC_SETTINGS = freezeDeep({
  enabled: true,
  consentGranted: false,
  idleThresholdSecs: 10,
  shortcut: DEFAULT_MAGIC_SHORTCUT,
  defaultRole: 'auto',
  thinkingMode: 'auto',
  triageMode: 'auto',
  stats: DEFAULT_MAGIC_STATS,
});

export const DEFAULT_ONBOARDING_STATE = freezeDeep({
  status: 'pending',
  completedVersion: null,
  updatedAtMs: 0,
});

export const DEFAULT_USER_PREFERENCES = freezeDeep({
  schemaVersion: PREFERENCES_SCHEMA_VERSION,
  autoClearOnOpen: true,
  agentBridgeEnabled: true,
  autoPerchEnabled: true,
  audio: DEFAULT_AUDIO_SETTINGS,
  magicOptimize: DEFAULT_MAGIC_SETTINGS,
  onboarding: DEFAULT_ONBOARDING_STATE,
  releaseChannel: 'stable',
  installClientId: '',
  preferredRimRatios: {},
  clientProfile: null,
});
