// The panel's copy of the stored preferences. Other writers change the stored record too (the
// release channel, the auto-perch switch, the magic consent and shortcut, the native counters,
// another panel page), so the copy follows every "kivo://user-preferences-updated", and a save
// sends only the fields the panel changed: a value the panel merely carried is never written back
// over a newer one. Inside the client profile that holds member by member: a save takes from the
// page's own settings only the members the page edited, the rest from the stored profile.
import { isInsideApp } from '../shared/app/isInsideApp.js';
import { followNativeEvent } from '../shared/app/nativeEvents.js';
import {
  changedFields, loadUserPreferences, normalizeUserPreferences, readStoredPreferences, saveUserPreferences, withFields,
  writePreferencesMirror,
} from '../shared/preferences/index.js';
import { isPlainObject } from '../shared/storage/localStore.js';

export const PREFERENCES_UPDATED_EVENT = 'kivo://user-preferences-updated';

let loaded = null;
// The stored record as last heard from the native side.
let current = null;
// Saves sent and not yet answered: their fields are shown over `current` until then.
let unanswered = [];
let queue = Promise.resolve();
let following = false;
let heardWhileLoading = false;
// Update events heard so far: a save's answer is only known to be the newest record when no
// update arrived while it was on its way (answers and events travel apart).
let updatesHeard = 0;
const listeners = new Set();

function shown() {
  if (!current) return current;
  return unanswered.reduce((record, save) => withFields(record, save.record, save.fields), current);
}

function tell() {
  const record = shown();
  for (const listener of [...listeners]) listener(record);
}

// For the life of the page: the panel is mounted once per window.
function follow() {
  if (following || !isInsideApp()) return;
  following = true;
  followNativeEvent(PREFERENCES_UPDATED_EVENT, (event) => {
    if (!isPlainObject(event?.payload)) return;
    current = normalizeUserPreferences(event.payload);
    // The kept copy follows every stored change, whoever made it (the release channel, the
    // auto-perch switch): a first record made from it after a lost file brings them back.
    writePreferencesMirror(current);
    heardWhileLoading = true;
    updatesHeard += 1;
    tell();
  });
}

/** Loads the preferences once per page (offering `fallbackProfile` for a first file); a failed load is retried on the next call. */
export function loadPanelPreferences(fallbackProfile = null) {
  if (!loaded) {
    follow();
    heardWhileLoading = false;
    loaded = loadUserPreferences(fallbackProfile)
      .then((answer) => {
        // An update heard meanwhile was sent after the load was answered.
        if (!(heardWhileLoading && current)) current = answer.preferences;
        return { ...answer, preferences: current };
      })
      .catch((error) => {
        loaded = null;
        throw error;
      });
  }
  return loaded;
}

// The stored record after a save whose answer crossed an update event: either may be the newer.
// The native commands run one at a time, so a fresh read answered with no update heard meanwhile
// holds every change made before it; after a few crossed reads the last update heard stands.
async function storedAfterCrossedUpdate() {
  for (let attempt = 0; attempt < 3; attempt += 1) {
    const heardBefore = updatesHeard;
    const stored = await readStoredPreferences().catch(() => null);
    if (!stored) break;
    if (updatesHeard === heardBefore) return stored;
  }
  return current;
}

/** The record as the panel shows it (stored, with unanswered saves over it), or null before the load. */
export function currentPanelPreferences() {
  return shown();
}

/**
 * A change already stored elsewhere (the onboarding outcome, the channel, the magic shortcut).
 * Inside the application its update event brings it; the browser preview has only the mirror, so
 * the copy takes it here, or the next save would write the older value back.
 */
export function adoptStoredChange(update) {
  if (isInsideApp() || !current) return;
  current = normalizeUserPreferences(update(current));
  tell();
}

/** Calls `listener(record)` whenever the record the panel shows changes; returns the stop function. */
export function followPanelPreferences(listener) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/**
 * The whole record the panel saves: `record` with the client profile members named in `edited`
 * (paths such as "locale" or "modelSettings.customBaseUrl") taken from the page's `profile`; every
 * other member stays as in `record`. The triage mode follows the magic settings.
 */
export function buildPanelRecord(record, profile, edited = []) {
  const base = isPlainObject(record) ? record : {};
  const magic = isPlainObject(base.magicOptimize) ? base.magicOptimize : {};
  const stored = isPlainObject(base.clientProfile) ? base.clientProfile : {};
  const clientProfile = withFields(stored, isPlainObject(profile) ? profile : {}, edited);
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
    clientProfile: { ...clientProfile, triageMode: magic.triageMode ?? 'auto' },
  };
}

/**
 * Saves `update(record)` built on the stored record, one save at a time. Only the fields that
 * differ from the stored record are sent. `edited` names the client profile members the user
 * changed (see buildPanelRecord); only those are taken from `profile()`. `editedKeys` names the API
 * keys the user changed in this edit; any other key stays as stored. Resolves with the record as
 * the panel now shows it; a refused save rejects, and the stored value shows again.
 */
export function savePanelPreferences(update, profile, { edited = [], editedKeys = [] } = {}) {
  const members = [...new Set([...edited, ...editedKeys.map((key) => `modelSettings.${key}`)])];
  const run = queue.then(async () => {
    await loadPanelPreferences();
    const base = current;
    const record = normalizeUserPreferences(buildPanelRecord(update(base), profile(), members));
    const fields = changedFields(base, record, { editedKeys });
    if (fields.length === 0) return shown();
    const save = { fields, record };
    unanswered.push(save);
    try {
      const heardBefore = updatesHeard;
      const saved = await saveUserPreferences(record, { editedKeys, changed: fields });
      // Inside the application the update event brings the rest; the answer settles what was sent,
      // unless another writer's update came meanwhile and may have replaced it.
      if (!isInsideApp()) current = saved;
      else if (updatesHeard === heardBefore) current = withFields(current, saved, fields);
      else current = await storedAfterCrossedUpdate();
      loaded = Promise.resolve({ existsOnDisk: true, preferences: current });
    } finally {
      unanswered = unanswered.filter((entry) => entry !== save);
      tell();
    }
    return shown();
  });
  queue = run.catch(() => {});
  return run;
}
