// The built-in default profile. The same bytes seed companion.json on the native side.
import text from '../data/default-companion.json?raw';
import { deepFreeze } from './freeze.js';
import { validateCompanionProfile } from './validator.js';

export const BUILTIN_COMPANION_TEXT = text;
export const BUILTIN_COMPANION_PROFILE = deepFreeze(validateCompanionProfile(text));

/** A deep copy that callers may change freely. */
export function builtinProfileCopy() {
  return structuredClone(BUILTIN_COMPANION_PROFILE);
}
