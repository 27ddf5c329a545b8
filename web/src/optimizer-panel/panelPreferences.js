// The panel's copy of the stored preferences: loaded once per page, and every change saved as one
// complete record whose client profile carries the panel's locale, model settings, custom roles,
// depth map and triage mode.
import { loadUserPreferences, saveUserPreferences } from '../shared/preferences/index.js';
import { isPlainObject } from '../shared/storage/localStore.js';

let loaded = null;
let current = null;
let queue = Promise.resolve();

/** Loads the preferences once per page (offering `fallbackProfile` for a first file); a failed load is retried on the next call. */
export function loadPanelPreferences(fallbackProfile = null) {
  if (!loaded) {
    loaded = loadUserPreferences(fallbackProfile)
      .then((answer) => {
        current = answer.preferences;
        return answer;
      })
      .catch((error) => {
        loaded = null;
        throw error;
      });
  }
  return loaded;
}

/** The record as last loaded or saved, or null before the load. */
export function currentPanelPreferences() {
  return current;
}

/** The whole record the panel saves: the current one with the client profile rebuilt from `profile`. */
export function buildPanelRecord(record, profile) {
  const base = isPlainObject(record) ? record : {};
  const magic = isPlainObject(base.magicOptimize) ? base.magicOptimize : {};
  return {
    schemaVersion: base.schemaVersion ?? 2,
    autoClearOnOpen: base.autoClearOnOpen,
    agentBridgeEnabled: base.agentBridgeEnabled,
    autoPerchEnabled: base.autoPerchEnabled ?? true,
    audio: base.audio,
    magicOptimize: base.magicOptimize,
    onboarding: base.onboarding,
    releaseChannel: base.releaseChannel ?? 'stable',
    customUpdateEndpoint: base.customUpdateEndpoint ?? '',
    installClientId: base.installClientId,
    preferredRimRatios: base.preferredRimRatios,
    clientProfile: {
      locale: profile.locale,
      modelSettings: profile.modelSettings,
      customPersonas: profile.customPersonas,
      thinkingDepthMap: profile.thinkingDepthMap,
      triageMode: magic.triageMode ?? 'auto',
    },
  };
}

/**
 * Saves `update(record)` built on the latest record, one save at a time so a slow answer never
 * overwrites a newer change. `editedKeys` names the API keys the user changed in this edit; any other
 * key travels only as the stored value the native side handed over. Resolves with the saved record.
 */
export function savePanelPreferences(update, profile, { editedKeys = [] } = {}) {
  const run = queue.then(async () => {
    await loadPanelPreferences();
    const record = buildPanelRecord(update(current), profile());
    const saved = await saveUserPreferences(record, { editedKeys });
    current = saved;
    loaded = Promise.resolve({ existsOnDisk: true, preferences: saved });
    return saved;
  });
  queue = run.catch(() => {});
  return run;
}
