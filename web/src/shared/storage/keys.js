// Every page-storage key the pages use. Values are strings; "JSON" keys hold JSON texts.
export const StorageKey = Object.freeze({
  companionEnabled: 'kivo.companion.enabled',
  companionLegacyConfig: 'kivo.companion.config.v1',
  companionOverlay: 'kivo.companion.overlay.v2',
  companionOverlayBackup: 'kivo.companion.overlay.backup.v2',
  companionPacks: 'kivo.companion.packs.v2',
  petSkin: 'kivo_pet_skin_v1',
  customPersonas: 'kivo_custom_personas_v2',
  customPersonasLegacy: 'kivo_custom_personas_v1',
  locale: 'kivo_locale_v1',
  userPrefsMirror: 'kivo_user_prefs_mirror_v1',
  thinkingDepthMap: 'kivo_thinking_depth_map_v1',
  modelSettings: 'kivo_model_settings_v3',
  modelSettingsV2: 'kivo_model_settings_v2',
  modelSettingsV1: 'kivo_model_settings_v1',
  dismissedUpdateVersion: 'kivo_dismissed_update_ver_v1',
});

/** Prefix shared by the companion keys; a storage event for any of them reloads the companion configuration. */
export const COMPANION_KEY_PREFIX = 'kivo.companion';
