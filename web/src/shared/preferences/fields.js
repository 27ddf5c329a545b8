// The fields of the preferences record a page may change, by the names the native save takes in
// its `changed` list. A page saves only the fields it changed, so a setting another writer stored
// (the release channel, the auto-perch switch, the magic consent, ...) is never written back from
// an older copy.

/** The two API key fields of `clientProfile.modelSettings`. */
export const API_KEY_FIELDS = Object.freeze(['deepseekApiKey', 'customApiKey']);

/**
 * The members of the client profile the pages edit, each a field of its own: a page that saves
 * one never writes back its copy of another, which a second page may have changed meanwhile.
 */
export const PROFILE_MEMBERS = Object.freeze([
  'locale',
  'modelSettings.providerMode',
  'modelSettings.deepseekApiKey',
  'modelSettings.customBaseUrl',
  'modelSettings.customModelName',
  'modelSettings.customApiKey',
  'customPersonas',
  'thinkingDepthMap',
  'triageMode',
]);

const keyMember = (member) => API_KEY_FIELDS.find((key) => member === `modelSettings.${key}`);

export const PAGE_FIELDS = Object.freeze([
  'autoClearOnOpen',
  'agentBridgeEnabled',
  'autoPerchEnabled',
  'audio.enabled',
  'audio.typingSoundEnabled',
  'audio.streamSoundEnabled',
  'audio.typingToneMode',
  'audio.pianoPiece',
  'audio.typingVolume',
  'audio.interactionVolume',
  'magicOptimize.enabled',
  'magicOptimize.consentGranted',
  'magicOptimize.idleThresholdSecs',
  'magicOptimize.shortcut',
  'magicOptimize.defaultRole',
  'magicOptimize.thinkingMode',
  'magicOptimize.triageMode',
  'onboarding',
  'releaseChannel',
  'customUpdateEndpoint',
  ...PROFILE_MEMBERS.map((member) => `clientProfile.${member}`),
]);

const isObject = (v) => typeof v === 'object' && v !== null;

/** The value at a dotted path ("audio.typingVolume"), or undefined. */
export function valueAt(record, field) {
  let value = record;
  for (const part of field.split('.')) value = isObject(value) ? value[part] : undefined;
  return value;
}

/** Structural equality of JSON values; the order of object members does not matter. */
export function sameJson(a, b) {
  if (a === b) return true;
  if (!isObject(a) || !isObject(b) || Array.isArray(a) !== Array.isArray(b)) return false;
  const keys = Object.keys(a).filter((k) => a[k] !== undefined);
  if (keys.length !== Object.keys(b).filter((k) => b[k] !== undefined).length) return false;
  return keys.every((k) => Object.prototype.hasOwnProperty.call(b, k) && sameJson(a[k], b[k]));
}

/**
 * The page fields whose value differs between two normalised records. The API keys take no part
 * in the comparison: one counts as changed only when named in `editedKeys` (the user typed or
 * cleared it).
 */
export function changedFields(base, next, { editedKeys = [] } = {}) {
  return PAGE_FIELDS.filter((field) => {
    const key = field.startsWith('clientProfile.') ? keyMember(field.slice('clientProfile.'.length)) : undefined;
    if (key) return editedKeys.includes(key);
    return !sameJson(valueAt(base, field), valueAt(next, field));
  });
}

/** A copy of `target` with the named fields (dotted paths, any depth) taken from `source`. */
export function withFields(target, source, fields) {
  const out = { ...target };
  for (const field of fields) {
    const path = field.split('.');
    let node = out;
    for (const part of path.slice(0, -1)) {
      node[part] = isObject(node[part]) && !Array.isArray(node[part]) ? { ...node[part] } : {};
      node = node[part];
    }
    node[path.at(-1)] = valueAt(source, field);
  }
  return out;
}
