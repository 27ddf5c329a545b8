// Accent colours of the expert roles, as the pet draws them; anything unknown takes sky blue.
const ROLE_ACCENTS = Object.freeze({
  software_architect: '#0EA5E9', product_manager: '#3B82F6', research_analyst: '#10B981',
  official_document: '#DC2626', copywriting_strategist: '#F59E0B', image_generator: '#EC4899',
  video_generator: '#06B6D4', visual_director: '#A855F7', general_structurer: '#6366F1',
});

export const DEFAULT_ACCENT_RGB = Object.freeze([56, 189, 248]);

/** Six hex digits after an optional "#"; anything else counts as (56, 189, 248). */
export function parseAccent(value) {
  const match = typeof value === 'string' ? /^#?([0-9a-fA-F]{6})$/.exec(value.trim()) : null;
  if (!match) return DEFAULT_ACCENT_RGB;
  const n = Number.parseInt(match[1], 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

export function roleAccent(roleId) {
  return parseAccent(ROLE_ACCENTS[roleId]);
}

export const rgba = ([r, g, b], a = 1) => `rgba(${r}, ${g}, ${b}, ${a})`;
