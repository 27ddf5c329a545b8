// Random draws and weighted picks of the behaviour engine, and the persona's leanings that weight
// rules and lines.

/** A draw from `random`, forced into [0, 1). */
export function draw(random) {
  const r = random();
  if (!Number.isFinite(r) || r < 0 || r > 1) return 0;
  return Math.min(r, 1 - Number.EPSILON);
}

export function weightedPick(items, weightOf, random) {
  if (!items.length) return null;
  if (items.length === 1) return items[0];
  const weights = items.map((item) => Math.max(0, weightOf(item)) || 0);
  let rest = draw(random) * weights.reduce((a, b) => a + b, 0);
  for (let i = 0; i < items.length; i += 1) {
    rest -= weights[i];
    if (rest < 0) return items[i];
  }
  return items[items.length - 1];
}

const EMOTION_TRAIT = { calm: 'reserve', curious: 'curiosity', playful: 'playfulness', focused: 'patience', caring: 'warmth' };

export function ruleWeight(rule, traits) {
  const t = (name) => traits?.[name] ?? 0.5;
  const emotion = rule.emotion === 'sleepy' ? (t('reserve') + t('patience')) / 2 : t(EMOTION_TRAIT[rule.emotion] ?? 'reserve');
  let gesture;
  if (rule.gesture === 'still') gesture = t('reserve');
  else if (rule.gesture === 'ear') gesture = t('curiosity');
  else if (rule.gesture === 'nod') gesture = t('warmth');
  else gesture = t('playfulness') * (1 - 0.6 * t('reserve'));
  return rule.weight * (0.3 + emotion) * (0.4 + gesture);
}

/** Keeps the highest priority; the preferred rule wins among those, else a weighted pick. */
export function chooseRule(candidates, traits, random, preferred = null) {
  if (!candidates.length) return null;
  const top = Math.max(...candidates.map((r) => r.priority));
  const best = candidates.filter((r) => r.priority === top);
  if (preferred && best.includes(preferred)) return preferred;
  return weightedPick(best, (r) => ruleWeight(r, traits), random);
}

export function lineWeight(line, persona, locale) {
  const oral = persona?.voice?.oralRatio ?? 0.5;
  const reserve = persona?.traits?.reserve ?? 0.5;
  const patience = persona?.traits?.patience ?? 0.5;
  const factor = line.length === 'short' ? 0.45 + 1.5 * oral + 0.35 * reserve
    : line.length === 'medium' ? 0.85 + 0.3 * (1 - reserve)
      : 0.25 + 1.35 * (1 - oral) + 0.35 * patience;
  const phrase = String(persona?.voice?.catchphrase?.[locale] ?? '').trim().toLowerCase();
  const text = String(line.text?.[locale] ?? '').toLowerCase();
  return line.weight * factor * (phrase && text.includes(phrase) ? 1.25 : 1);
}
