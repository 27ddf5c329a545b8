// Load, save and onboarding changes against the native preferences commands, with the browser
// preview falling back to the mirror alone.
import { isInsideApp } from '../app/isInsideApp.js';
import { loadShellCore } from '../app/shellModules.js';
import { LEGACY_COMPLETED_VERSION } from './defaults.js';
import { API_KEY_FIELDS, PAGE_FIELDS } from './fields.js';
import { hasModelKey, normalizeUserPreferences } from './normalize.js';
import { readPreferencesMirror, writePreferencesMirror } from './mirror.js';

export const SAVE_BEFORE_LOAD_ERROR = 'Preferences cannot be saved before they have been loaded';

export { API_KEY_FIELDS };

const isRecord = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);

/**
 * The record as sent to the native save: a key field travels only when `keep(field, value)` says
 * so. The native side keeps the stored key for a field that is absent, so a key the user did not
 * edit can never be overwritten by whatever blank or stale copy this page holds.
 */
function withKeyFieldsWhere(record, keep) {
  const profile = record.clientProfile;
  if (!isRecord(profile) || !isRecord(profile.modelSettings)) return record;
  const modelSettings = { ...profile.modelSettings };
  for (const field of API_KEY_FIELDS) {
    if (field in modelSettings && !keep(field, modelSettings[field])) delete modelSettings[field];
  }
  return { ...record, clientProfile: { ...profile, modelSettings } };
}

// Set once get_user_preferences has answered. Until then the page only holds the mirror, whose API
// keys are blank, and saving it would wipe the stored keys.
let nativeLoadAnswered = false;

export function hasLoadedNativePreferences() {
  return nativeLoadAnswered;
}

async function call(command, args) {
  const { invoke } = await loadShellCore();
  return invoke(command, args);
}

function normalizeOnboardingAnswer(value) {
  return normalizeUserPreferences({ onboarding: value, schemaVersion: 2 }).onboarding;
}

export async function loadUserPreferences(clientProfile, now = Date.now()) {
  const local = readPreferencesMirror();
  if (!isInsideApp()) return { existsOnDisk: false, preferences: local };
  const answer = await call('get_user_preferences', {});
  nativeLoadAnswered = true;
  if (answer && answer.existsOnDisk === true) {
    const record = normalizeUserPreferences(answer.preferences, now);
    writePreferencesMirror(record);
    return { existsOnDisk: true, preferences: record };
  }
  // No usable file yet (a first start, or the file was lost): the first record takes what the
  // page's mirror holds, which only this program's own pages wrote.
  const first = normalizeUserPreferences({
    schemaVersion: 2,
    autoClearOnOpen: local.autoClearOnOpen,
    agentBridgeEnabled: local.agentBridgeEnabled,
    autoPerchEnabled: local.autoPerchEnabled ?? true,
    audio: local.audio,
    magicOptimize: local.magicOptimize,
    releaseChannel: local.releaseChannel ?? 'stable',
    onboarding: hasModelKey(clientProfile)
      ? { status: 'completed', completedVersion: LEGACY_COMPLETED_VERSION, updatedAtMs: now }
      : local.onboarding,
    clientProfile,
  }, now);
  // Nothing was loaded to edit: only a key this page really holds (typed before the file existed)
  // goes with the first record; a blank one would otherwise read as the user clearing a stored key.
  const sent = withKeyFieldsWhere(first, (_field, value) => typeof value === 'string' && value.trim() !== '');
  // Every page field, but none of the native side's own (install id, rim positions, statistics).
  // Only if the file is still absent: another page, or the user, may have stored the first record
  // since this page asked, and this page's defaults must not replace it.
  const saved = normalizeUserPreferences(
    await call('save_user_preferences', { preferences: sent, changed: [...PAGE_FIELDS], ifAbsent: true }),
    now,
  );
  writePreferencesMirror(saved);
  return { existsOnDisk: true, preferences: saved };
}

/** The record as stored right now (inside the application), or null while no file exists. */
export async function readStoredPreferences() {
  const answer = await call('get_user_preferences', {});
  return answer && answer.existsOnDisk === true ? normalizeUserPreferences(answer.preferences) : null;
}

/**
 * Saves the record. An API key is sent only when its field is named in `editedKeys` (the user typed
 * or cleared it): every other key stays as stored, and the answer carries the stored keys back.
 * With `changed` (page field names, see fields.js) the native side takes only those fields and
 * keeps every other as stored; without it the whole record is the page's.
 * Inside the application this rejects with the native error text when the save fails, and refuses
 * outright until the native load has answered.
 */
export async function saveUserPreferences(record, { editedKeys = [], changed } = {}) {
  const normalized = normalizeUserPreferences(record);
  if (isInsideApp() && !nativeLoadAnswered) throw SAVE_BEFORE_LOAD_ERROR;
  writePreferencesMirror(normalized);
  if (!isInsideApp()) return normalized;
  const sent = withKeyFieldsWhere(normalized, (field) => editedKeys.includes(field));
  const args = Array.isArray(changed) ? { preferences: sent, changed } : { preferences: sent };
  const saved = await call('save_user_preferences', args);
  return normalizeUserPreferences(saved);
}

export async function updateOnboardingStatus(status, record, now = Date.now()) {
  const local = {
    status,
    completedVersion: status === 'pending' ? null : LEGACY_COMPLETED_VERSION,
    updatedAtMs: now,
  };
  writePreferencesMirror({ ...normalizeUserPreferences(record), onboarding: local });
  if (!isInsideApp()) return local;
  try {
    return normalizeOnboardingAnswer(await call('set_onboarding_status', { status }));
  } catch {
    return local;
  }
}
