// The expert role's accent as the pet draws it, read from the panel's role table (built-in and
// custom roles); an unknown role or an unreadable colour takes sky blue.
import { knownRole } from '../../model-settings/roles.js';

export const DEFAULT_ACCENT_RGB = Object.freeze([56, 189, 248]);

/** Six hex digits after an optional "#"; anything else counts as (56, 189, 248). */
export function parseAccent(value) {
  const match = typeof value === 'string' ? /^#?([0-9a-fA-F]{6})$/.exec(value.trim()) : null;
  if (!match) return DEFAULT_ACCENT_RGB;
  const n = Number.parseInt(match[1], 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

export function roleAccent(roleId, customRoles = []) {
  return parseAccent(knownRole(roleId, customRoles)?.accentHex);
}

export const rgba = ([r, g, b], a = 1) => `rgba(${r}, ${g}, ${b}, ${a})`;
