// The thinking depth ("direct" or "deep") chosen per role family.
import { StorageKey } from './keys.js';
import { isPlainObject, readJson, writeJson } from './localStore.js';

export const THINKING_DEPTHS = Object.freeze(['direct', 'deep']);

// These roles answer directly by default and keep a depth of their own; every other role thinks
// first by default and shares the "rigor" entry.
export const ROLES_WITH_OWN_DEPTH = new Set([
  'official_document',
  'copywriting_strategist',
  'image_generator',
  'video_generator',
  'visual_director',
]);

export function depthKeyForRole(roleId) {
  return ROLES_WITH_OWN_DEPTH.has(roleId) ? roleId : 'rigor';
}

/** Keeps only entries whose value is a known depth. */
export function sanitizeDepthMap(value) {
  const map = {};
  if (!isPlainObject(value)) return map;
  for (const [key, depth] of Object.entries(value)) {
    if (THINKING_DEPTHS.includes(depth)) map[key] = depth;
  }
  return map;
}

export function readThinkingDepthMap() {
  return sanitizeDepthMap(readJson(StorageKey.thinkingDepthMap));
}

export function saveThinkingDepthMap(map) {
  writeJson(StorageKey.thinkingDepthMap, sanitizeDepthMap(map));
}
