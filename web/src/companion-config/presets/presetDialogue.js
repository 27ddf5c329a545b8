// Builds a preset's 36 lines from its texts: three per scene in scene order, numbered 1 to 3.
import { SCENES } from '../schema.js';

const LENGTHS = ['short', 'medium', 'long'];
const QUIET = { pause: [1200, 1500, 1800], idle: [9500, 10000, 11000], longIdle: [60000, 60000, 60000],
  night: [10000, 12000, 14000] };

/** rows: 36 entries of [emotions joined by "+", zh-CN text, en text] in scene order. */
export function presetDialogue(prefix, rows) {
  if (rows.length !== SCENES.length * 3) throw new Error(`${prefix} needs ${SCENES.length * 3} lines`);
  return rows.map(([emotions, zh, en], i) => {
    const scene = SCENES[Math.floor(i / 3)];
    const n = i % 3;
    return {
      id: `${prefix}.${scene}.${n + 1}`,
      scenes: [scene],
      emotions: emotions.split('+'),
      length: LENGTHS[n],
      text: { 'zh-CN': zh, en },
      weight: 1,
      cooldownMs: 45000,
      minQuietMs: (QUIET[scene] ?? [0, 0, 0])[n],
    };
  });
}
