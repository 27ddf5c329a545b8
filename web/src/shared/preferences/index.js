export * from './defaults.js';
export { isKnownPianoPiece, PIANO_PIECE_IDS } from './pianoPieces.js';
export { hasModelKey, needsOnboarding, normalizeUserPreferences } from './normalize.js';
export { readPreferencesMirror, writePreferencesMirror } from './mirror.js';
export { changedFields, PAGE_FIELDS, PROFILE_MEMBERS, sameJson, valueAt, withFields } from './fields.js';
export {
  API_KEY_FIELDS, hasLoadedNativePreferences, loadUserPreferences, readStoredPreferences, saveUserPreferences, updateOnboardingStatus, SAVE_BEFORE_LOAD_ERROR,
} from './nativeSync.js';
