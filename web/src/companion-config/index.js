// Public surface of the companion configuration: format, validator, composer, catalogues, files, watcher.
export { SCENES, EMOTIONS, GESTURES, WALL_STATES, CLIPS, LINE_LENGTHS, isIdentifier } from './schema.js';
export { CompanionProfileError, validateCompanionProfile } from './validator.js';
export { BUILTIN_COMPANION_PROFILE, BUILTIN_COMPANION_TEXT } from './builtinProfile.js';
export { validateCompanionPack, PACK_FORMAT } from './pack.js';
export {
  freshCompanionOverlay, parseCompanionOverlay, TEMPO_MODES, TIMING_GROUPS, FREQUENCIES,
} from './overlay.js';
export { SOLAR_TERMS, SOLAR_TERM_NAMES, solarTermDate, activeSolarTerms, hourInRange, matchesWhen } from './calendar.js';
export { applyPersonaSliders, applyTempo } from './tempo.js';
export {
  reachableEmotionsByScene, resolveScenesAndEmotions, lengthClassOf, sceneQuietCap, pinnedLineWeight,
} from './merge.js';
export { composeCompanionConfig, TIMING_GROUP_SCENES } from './composer.js';
export { PERSONA_CATALOG, presetById, isBuiltinPresetId } from './presets/catalog.js';
export { BUILTIN_WORD_PACKS, SKIN_TONE_PACKS } from './packs/builtinPacks.js';
export {
  readCompanionSnapshot, saveCompanionOverlay, resetCompanionOverlay, importCompanionPack, deleteCompanionPack,
  announceCompanionOverlayChange,
} from './files.js';
export {
  watchCompanionConfig, watchCompanionProfile, lastValidCompanionBundle, currentCompanionBundle,
} from './watcher.js';
