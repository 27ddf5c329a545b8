// The fields of the preferences record a page may change, by the names the native save takes in
// its `changed` list. A page saves only the fields it changed, so a setting another writer stored
// (the release channel, the auto-perch switch, the magic consent, ...) is never written back from
// an older copy.

/** The two API key fields of `clientProfile.modelSettings`. */
export const API_KEY_FIELDS = Object.freeze(['deepseekApiKey', 'customApiKey']);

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
  'clientProfile',
]);

const isObject = (v) => typeof v === 'object' && v !== null;

function valueAt(record, field) {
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

// The API keys travel only when the user edited them, so they take no part in the comparison.
function withoutKeys(profile) {
  if (!isObject(profile) || !isObject(profile.modelSettings)) return profile;
  const modelSettings = { ...profile.modelSettings };
  for (const field of API_KEY_FIELDS) delete modelSettings[field];
  return { ...profile, modelSettings };
}

/**
 * The page fields whose value differs between two normalised records. `editedKeys` (API keys the
 * user typed or cleared) count as a change of the client profile.
 */
export function changedFields(base, next, { editedKeys = [] } = {}) {
  return PAGE_FIELDS.filter((field) => {
    if (field === 'clientProfile') {
      return editedKeys.length > 0 || !sameJson(withoutKeys(base?.clientProfile), withoutKeys(next?.clientProfile));
    }
    return !sameJson(valueAt(base, field), valueAt(next, field));
  });
}

/** A copy of `target` with the named fields taken from `source`. */
export function withFields(target, source, fields) {
  const out = { ...target };
  for (const field of fields) {
    const [head, member] = field.split('.');
    if (member === undefined) out[head] = source?.[head];
    else out[head] = { ...(isObject(out[head]) ? out[head] : {}), [member]: valueAt(source, field) };
  }
  return out;
}
