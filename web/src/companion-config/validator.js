// Strict validator of a companion profile text. All-or-nothing: the first fault throws.
import {
  CLIPS, EMOTIONS, GESTURES, LINE_LENGTHS, LOCALES, MAX_COOLDOWN_MS, MAX_PROFILE_UNITS, MAX_QUIET_MS,
  SCENES, THRESHOLD_SPECS, WALL_STATES, codePointLength, isIdentifier, isPlainObject,
} from './schema.js';
import { isPlainLine, plainLineReason, sameLineKey } from './plainText.js';

export class CompanionProfileError extends Error {
  constructor(path, reason) {
    super(`Companion profile ${path} ${reason}`);
    this.name = 'CompanionProfileError';
    this.path = path;
    this.reason = reason;
  }
}

const fail = (path, reason) => {
  throw new CompanionProfileError(path, reason);
};

function utf8Length(text) {
  return new TextEncoder().encode(text).length;
}

// ---- shape ----------------------------------------------------------------

function closedObject(value, path, keys) {
  if (!isPlainObject(value)) fail(path, 'must be an object');
  for (const key of Object.keys(value)) {
    if (!keys.includes(key)) fail(`${path}.${key}`, 'is an unknown field');
  }
  for (const key of keys) {
    if (!Object.prototype.hasOwnProperty.call(value, key)) fail(`${path}.${key}`, 'is required');
  }
}

function integer(value, path, min, max) {
  if (typeof value !== 'number' || !Number.isInteger(value) || value < min || value > max) {
    fail(path, `must be an integer between ${min} and ${max}`);
  }
  return value;
}

function finite(value, path, min, max) {
  if (typeof value !== 'number' || !Number.isFinite(value) || value < min || value > max) {
    fail(path, `must be a finite number between ${min} and ${max}`);
  }
  return value;
}

function member(value, path, set) {
  if (!set.includes(value)) fail(path, `must be one of ${set.join(', ')}`);
  return value;
}

function memberList(value, path, set, max) {
  if (!Array.isArray(value) || value.length < 1 || value.length > max) {
    fail(path, `must contain between 1 and ${max} entries`);
  }
  value.forEach((v, i) => member(v, `${path}[${i}]`, set));
  if (new Set(value).size !== value.length) fail(path, 'contains a duplicate');
  return [...value];
}

function identifier(value, path) {
  if (!isIdentifier(value)) {
    fail(path, 'must be a short identifier containing letters, numbers, dots, underscores or hyphens');
  }
  return value;
}

function localized(value, path, zhMax, enMax) {
  closedObject(value, path, LOCALES);
  const limits = { 'zh-CN': zhMax, en: enMax };
  for (const locale of LOCALES) {
    if (!isPlainLine(value[locale], limits[locale])) fail(`${path}.${locale}`, plainLineReason(limits[locale]));
  }
  return { 'zh-CN': value['zh-CN'], en: value.en };
}

function persona(value, path) {
  closedObject(value, path, ['name', 'role', 'traits', 'voice', 'baseline']);
  const name = localized(value.name, `${path}.name`, 48, 64);
  const role = localized(value.role, `${path}.role`, 256, 512);
  const traitKeys = ['warmth', 'curiosity', 'playfulness', 'reserve', 'patience'];
  closedObject(value.traits, `${path}.traits`, traitKeys);
  const traits = {};
  for (const k of traitKeys) traits[k] = finite(value.traits[k], `${path}.traits.${k}`, 0, 1);
  const v = value.voice;
  const vp = `${path}.voice`;
  closedObject(v, vp, ['oralRatio', 'maxChars', 'catchphrase', 'emoticons']);
  const oralRatio = finite(v.oralRatio, `${vp}.oralRatio`, 0, 1);
  closedObject(v.maxChars, `${vp}.maxChars`, LOCALES);
  const maxChars = {
    'zh-CN': integer(v.maxChars['zh-CN'], `${vp}.maxChars.zh-CN`, 4, 160),
    en: integer(v.maxChars.en, `${vp}.maxChars.en`, 8, 320),
  };
  const catchphrase = localized(v.catchphrase, `${vp}.catchphrase`, 160, 320);
  if (typeof v.emoticons !== 'boolean') fail(`${vp}.emoticons`, 'must be a boolean');
  const baseline = member(value.baseline, `${path}.baseline`, EMOTIONS);
  return {
    name, role, traits, voice: { oralRatio, maxChars, catchphrase, emoticons: v.emoticons }, baseline,
  };
}

function thresholds(value, path) {
  closedObject(value, path, THRESHOLD_SPECS.map(([k]) => k));
  const out = {};
  for (const [key, min, max, isInt] of THRESHOLD_SPECS) {
    out[key] = (isInt ? integer : finite)(value[key], `${path}.${key}`, min, max);
  }
  return out;
}

function states(value, path) {
  closedObject(value, path, WALL_STATES);
  const out = {};
  for (const state of WALL_STATES) {
    const sp = `${path}.${state}`;
    closedObject(value[state], sp, ['clip', 'speed', 'fallback']);
    out[state] = {
      clip: member(value[state].clip, `${sp}.clip`, CLIPS),
      speed: finite(value[state].speed, `${sp}.speed`, 0.25, 3),
      fallback: member(value[state].fallback, `${sp}.fallback`, CLIPS),
    };
  }
  return out;
}

const RULE_KEYS = ['id', 'scene', 'from', 'to', 'emotion', 'gesture', 'priority', 'weight', 'cooldownMs',
  'durationMs', 'speakChance'];

function rule(value, path) {
  closedObject(value, path, RULE_KEYS);
  return {
    id: identifier(value.id, `${path}.id`),
    scene: member(value.scene, `${path}.scene`, SCENES),
    from: memberList(value.from, `${path}.from`, WALL_STATES, 7),
    to: member(value.to, `${path}.to`, [...WALL_STATES, 'keep']),
    emotion: member(value.emotion, `${path}.emotion`, EMOTIONS),
    gesture: member(value.gesture, `${path}.gesture`, GESTURES),
    priority: integer(value.priority, `${path}.priority`, 0, 100),
    weight: finite(value.weight, `${path}.weight`, 0.001, 1000),
    cooldownMs: integer(value.cooldownMs, `${path}.cooldownMs`, 0, MAX_COOLDOWN_MS),
    durationMs: integer(value.durationMs, `${path}.durationMs`, 0, 30000),
    speakChance: finite(value.speakChance, `${path}.speakChance`, 0, 1),
  };
}

const LINE_KEYS = ['id', 'scenes', 'emotions', 'length', 'text', 'weight', 'cooldownMs', 'minQuietMs'];

function line(value, path) {
  closedObject(value, path, LINE_KEYS);
  return {
    id: identifier(value.id, `${path}.id`),
    scenes: memberList(value.scenes, `${path}.scenes`, SCENES, 12),
    emotions: memberList(value.emotions, `${path}.emotions`, EMOTIONS, 6),
    length: member(value.length, `${path}.length`, LINE_LENGTHS),
    text: localized(value.text, `${path}.text`, 160, 320),
    weight: finite(value.weight, `${path}.weight`, 0.001, 1000),
    cooldownMs: integer(value.cooldownMs, `${path}.cooldownMs`, 0, MAX_COOLDOWN_MS),
    minQuietMs: integer(value.minQuietMs, `${path}.minQuietMs`, 0, MAX_QUIET_MS),
  };
}

function list(value, path, max, each) {
  if (!Array.isArray(value) || value.length < 1 || value.length > max) {
    fail(path, `must contain between 1 and ${max} entries`);
  }
  return value.map((v, i) => each(v, `${path}[${i}]`));
}

function document(value) {
  closedObject(value, '$', ['version', 'persona', 'thresholds', 'states', 'rules', 'dialogue']);
  if (value.version !== 1) fail('$.version', 'must be 1');
  return {
    version: 1,
    persona: persona(value.persona, '$.persona'),
    thresholds: thresholds(value.thresholds, '$.thresholds'),
    states: states(value.states, '$.states'),
    rules: list(value.rules, '$.rules', 256, rule),
    dialogue: list(value.dialogue, '$.dialogue', 1024, line),
  };
}

// ---- relations ------------------------------------------------------------

function checkThresholds(t) {
  if (!(t.comboGapMs < t.listenMs && t.listenMs < t.restMs && t.restMs < t.idleMs && t.idleMs < t.longIdleMs)) {
    fail('$.thresholds', 'requires comboGapMs < listenMs < restMs < idleMs < longIdleMs');
  }
  if (!(t.sustainMs > t.comboGapMs)) fail('$.thresholds.sustainMs', 'must exceed the combo gap');
  if (!(t.breakResetMs < t.breakMs)) fail('$.thresholds.breakResetMs', 'must be shorter than breakMs');
  if (t.nightStart === t.nightEnd) fail('$.thresholds.nightEnd', 'must differ from nightStart');
}

function checkAttachment(rules) {
  rules.forEach((r, i) => {
    const path = `$.rules[${i}]`;
    if (r.scene === 'arrive') {
      if (!(r.from.length === 1 && r.from[0] === 'offWall' && r.to !== 'offWall' && r.to !== 'keep')) {
        fail(path, 'must enter a wall state from offWall on arrival');
      }
    } else if (r.scene === 'leave') {
      if (r.from.includes('offWall') || r.to !== 'offWall') fail(path, 'must leave a wall state for offWall');
    } else {
      const detachedOk = ['idle', 'longIdle', 'break', 'night'].includes(r.scene) && r.to === 'keep';
      if (r.to === 'offWall' || (r.from.includes('offWall') && !detachedOk)) {
        fail(path, 'may change wall attachment only on arrival or departure');
      }
    }
    if (r.gesture !== 'still' && r.durationMs === 0) fail(`${path}.durationMs`, 'must allow time for the gesture');
  });
}

/** Start states in which a rule can ever fire given the higher-priority, always-ready rules of its scene. */
export function liveStartStates(rule, rules) {
  return rule.from.filter((state) => {
    const higher = rules.filter((o) => o !== rule && o.scene === rule.scene && o.priority > rule.priority
      && o.cooldownMs === 0 && o.from.includes(state));
    if (higher.length === 0) return true;
    return rule.speakChance > 0 && !higher.some((o) => o.speakChance > 0 && o.emotion === rule.emotion);
  });
}

function checkCoverageAndReach(rules) {
  for (const scene of SCENES) {
    if (!rules.some((r) => r.scene === scene)) fail('$.rules', `requires a reaction for scene ${scene}`);
  }
  const live = new Map();
  for (const r of rules) {
    const states = liveStartStates(r, rules);
    if (states.length === 0) fail('$.rules', `contains permanently shadowed reaction ${r.id}`);
    live.set(r, states);
  }
  const reached = new Set(['offWall']);
  let grew = true;
  while (grew) {
    grew = false;
    for (const r of rules) {
      if (r.to === 'keep' || reached.has(r.to)) continue;
      if (live.get(r).some((s) => reached.has(s))) {
        reached.add(r.to);
        grew = true;
      }
    }
  }
  for (const state of WALL_STATES) {
    if (!reached.has(state)) fail('$.rules', `cannot reach state ${state} from offWall`);
  }
  for (const state of WALL_STATES.slice(1)) {
    if (!rules.some((r) => r.scene === 'leave' && r.from.includes(state))) {
      fail('$.rules', `cannot leave wall state ${state}`);
    }
  }
}

function quietReachable(scene, quiet, t) {
  switch (scene) {
    case 'tap': case 'run': case 'burst': case 'sustain': return quiet <= t.comboGapMs;
    case 'pause': return quiet < t.restMs;
    case 'idle': case 'night': return quiet < t.longIdleMs;
    case 'break': return quiet < t.breakResetMs;
    default: return true;
  }
}

function checkDialogue(doc) {
  const { rules, dialogue, thresholds: t } = doc;
  const { maxChars, catchphrase } = doc.persona.voice;
  const ids = new Set();
  for (const item of [...rules, ...dialogue]) {
    if (ids.has(item.id)) fail('$.rules / $.dialogue', `contains duplicate ID ${item.id}`);
    ids.add(item.id);
  }
  for (const locale of LOCALES) {
    if (codePointLength(catchphrase[locale]) > maxChars[locale]) {
      fail(`$.persona.voice.catchphrase.${locale}`, 'exceeds maxChars');
    }
  }
  const emotionsOf = (scene) => new Set(rules.filter((r) => r.scene === scene).map((r) => r.emotion));
  const seen = new Set();
  dialogue.forEach((l, i) => {
    const path = `$.dialogue[${i}]`;
    for (const locale of LOCALES) {
      if (codePointLength(l.text[locale]) > maxChars[locale]) {
        fail(`${path}.text.${locale}`, 'exceeds persona.voice.maxChars');
      }
      for (const scene of l.scenes) {
        const key = `${scene}\u0000${locale}\u0000${sameLineKey(l.text[locale])}`;
        if (seen.has(key)) fail(`${path}.text.${locale}`, `duplicates an existing line in ${scene}`);
        seen.add(key);
      }
    }
    for (const scene of l.scenes) {
      if (!quietReachable(scene, l.minQuietMs, t)) fail(`${path}.minQuietMs`, `cannot be reached during scene ${scene}`);
      const available = emotionsOf(scene);
      if (!l.emotions.some((e) => available.has(e))) {
        fail(`${path}.scenes`, `has no reaction matching the line's emotions in ${scene}`);
      }
    }
    for (const emotion of l.emotions) {
      if (!l.scenes.some((scene) => emotionsOf(scene).has(emotion))) {
        fail(`${path}.emotions`, `has no matching reaction for ${emotion}`);
      }
    }
  });
  for (const scene of SCENES) {
    const lines = dialogue.filter((l) => l.scenes.includes(scene));
    if (lines.length === 0) fail('$.dialogue', `requires dialogue for scene ${scene}`);
    for (const r of rules) {
      if (r.scene !== scene || !(r.speakChance > 0)) continue;
      if (!lines.some((l) => l.emotions.includes(r.emotion))) fail('$.dialogue', `has no matching line for reaction ${r.id}`);
    }
  }
}

/** Validates a profile text and returns the document rebuilt in schema order. */
export function validateCompanionProfile(text) {
  if (typeof text !== 'string' || text.length > MAX_PROFILE_UNITS || utf8Length(text) > MAX_PROFILE_UNITS) {
    fail('$', 'must be UTF-8 JSON of at most 256 KiB');
  }
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch {
    fail('$', 'is not valid JSON');
  }
  const doc = document(parsed);
  checkThresholds(doc.thresholds);
  checkAttachment(doc.rules);
  checkCoverageAndReach(doc.rules);
  checkDialogue(doc);
  return doc;
}
