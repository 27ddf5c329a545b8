// Compact builder for built-in pack lines: pack defaults unless the entry says otherwise.
const DEFAULTS = { weight: 1.35, cooldownMs: 900000, minQuietMs: 0 };

/**
 * [id, scenes ("a,b"), emotions ("a,b"), length, zh-CN, en, extras?] → a pack line.
 * extras may set weight, cooldownMs, minQuietMs and when.
 */
export function packLine([id, scenes, emotions, length, zh, en, extras = {}]) {
  const { when, ...numbers } = extras;
  const line = {
    id,
    scenes: scenes.split(','),
    emotions: emotions.split(','),
    length,
    text: { 'zh-CN': zh, en },
    ...DEFAULTS,
    ...numbers,
  };
  if (when) line.when = when;
  return line;
}
