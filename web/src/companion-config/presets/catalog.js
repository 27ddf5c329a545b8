// The six built-in persona presets; the first one is the fallback for any unknown id.
import { BUILTIN_COMPANION_PROFILE } from '../builtinProfile.js';
import { deepFreeze } from '../freeze.js';
import { ENERGETIC_JUNIOR } from './energeticJunior.js';
import { GUOCHAO_KEEPER } from './guochaoKeeper.js';
import { LAZY_NIGHTOWL } from './lazyNightowl.js';
import { MINIMAL_HACKER } from './minimalHacker.js';
import { SHARP_REVIEWER } from './sharpReviewer.js';

const FOX_GENTLE = {
  id: 'fox_gentle',
  badgeEmoji: '🦊',
  accentHex: '#0EA5E9',
  title: { 'zh-CN': '温润白狐', en: 'Gentle Fox' },
  subtitle: { 'zh-CN': '治愈笃定 · 慢热耐听', en: 'Warm & patient listener' },
  recommendedSkin: 'classic',
  recommendedTempo: 'balanced',
  defaultSliders: { sharpness: -0.6, liveliness: -0.35, verbosity: 0 },
  persona: BUILTIN_COMPANION_PROFILE.persona,
  ruleEmotionMultipliers: { calm: 1.3, caring: 1.2 },
  ruleGestureMultipliers: { ear: 1.2, nod: 1.15 },
  dialogue: BUILTIN_COMPANION_PROFILE.dialogue,
};

export const PERSONA_CATALOG = deepFreeze([
  FOX_GENTLE, SHARP_REVIEWER, ENERGETIC_JUNIOR, GUOCHAO_KEEPER, MINIMAL_HACKER, LAZY_NIGHTOWL,
]);

export function presetById(id) {
  return PERSONA_CATALOG.find((p) => p.id === id) ?? PERSONA_CATALOG[0];
}

export function isBuiltinPresetId(id) {
  return PERSONA_CATALOG.some((p) => p.id === id);
}
