// Lenient validator of word-pack files: a bad pack or line is quarantined, never fatal.
import { SOLAR_TERM_NAMES } from './calendar.js';
import {
  LINE_LENGTHS, MAX_COOLDOWN_MS, isEmotion, isIdentifier, isPlainObject, isScene, matchesIdentifierPattern,
} from './schema.js';

export const PACK_FORMAT = 'kivopack-v1';
const MAX_PACK_BYTES = 65536;
const MAX_PACK_LINES = 256;

const trimmedText = (v) => (typeof v === 'string' ? v.trim() : '');
const unique = (list) => [...new Set(list)];
// Display names and descriptions are cut in UTF-16 units.
const cutUnits = (text, max) => text.slice(0, max);

function packNames(name, id) {
  if (typeof name === 'string' && name.trim()) {
    const text = cutUnits(name.trim(), 48);
    return { 'zh-CN': text, en: text };
  }
  if (isPlainObject(name)) {
    const zh = trimmedText(name['zh-CN']);
    const en = trimmedText(name.en);
    return { 'zh-CN': cutUnits(zh || en || id, 48), en: cutUnits(en || zh || id, 64) };
  }
  return { 'zh-CN': id, en: id };
}

function packDescription(value) {
  if (!isPlainObject(value)) return undefined;
  const zh = trimmedText(value['zh-CN']);
  const en = trimmedText(value.en);
  return { 'zh-CN': cutUnits(zh || en, 160), en: cutUnits(en || zh, 240) };
}

function lineText(value) {
  if (typeof value === 'string') return value.trim() || null;
  if (!isPlainObject(value)) return null;
  const out = {};
  if (trimmedText(value['zh-CN'])) out['zh-CN'] = value['zh-CN'].trim();
  if (trimmedText(value.en)) out.en = value.en.trim();
  return Object.keys(out).length ? out : null;
}

function lineWhen(value) {
  if (!isPlainObject(value)) return undefined;
  const when = {};
  if (Array.isArray(value.solarTerms)) {
    const terms = unique(value.solarTerms.filter((t) => SOLAR_TERM_NAMES.includes(t)));
    if (terms.length) when.solarTerms = terms;
  }
  if (Array.isArray(value.weekdays)) {
    const days = unique(value.weekdays.filter((d) => Number.isInteger(d) && d >= 0 && d <= 6));
    if (days.length) when.weekdays = days;
  }
  if (Array.isArray(value.hourRange) && value.hourRange.length === 2
      && value.hourRange.every((h) => typeof h === 'number' && !Number.isNaN(h))) {
    when.hourRange = [...value.hourRange];
  }
  return Object.keys(when).length ? when : undefined;
}

function packLine(entry, index, packId, source, quarantine) {
  if (!isPlainObject(entry)) {
    quarantine.push({ source, entryId: `#${index}`, reason: 'entry is not an object' });
    return null;
  }
  const id = isIdentifier(entry.id) ? entry.id : `${packId}.line_${index + 1}`;
  const scenes = Array.isArray(entry.scenes) ? unique(entry.scenes.filter(isScene)) : [];
  const emotions = Array.isArray(entry.emotions) ? unique(entry.emotions.filter(isEmotion)) : [];
  if (!scenes.length || !emotions.length) {
    quarantine.push({ source, entryId: id, reason: 'missing valid scenes or emotions' });
    return null;
  }
  const text = lineText(entry.text);
  if (!text) {
    quarantine.push({ source, entryId: id, reason: 'empty text' });
    return null;
  }
  const line = { id, scenes, emotions };
  if (LINE_LENGTHS.includes(entry.length)) line.length = entry.length;
  line.text = text;
  line.weight = typeof entry.weight === 'number' && Number.isFinite(entry.weight) && entry.weight > 0
    ? Math.min(100, Math.max(0.05, entry.weight)) : 1.3;
  line.cooldownMs = Number.isInteger(entry.cooldownMs) && entry.cooldownMs >= 0 && entry.cooldownMs <= MAX_COOLDOWN_MS
    ? entry.cooldownMs : 600000;
  line.minQuietMs = Number.isInteger(entry.minQuietMs) && entry.minQuietMs >= 0 ? entry.minQuietMs : 0;
  const when = lineWhen(entry.when);
  if (when) line.when = when;
  return line;
}

/** Validates one pack file; returns {pack (or null), quarantine}. */
export function validateCompanionPack(content, source) {
  const quarantine = [];
  const reject = (reason) => {
    quarantine.push({ source, reason });
    return { pack: null, quarantine };
  };
  if (typeof content !== 'string' || new TextEncoder().encode(content).length > MAX_PACK_BYTES) {
    return reject('exceeds 64 KiB pack limit');
  }
  let doc;
  try {
    doc = JSON.parse(content);
  } catch {
    return reject('invalid JSON syntax');
  }
  if (!isPlainObject(doc) || doc.format !== PACK_FORMAT || !matchesIdentifierPattern(doc.id)) {
    return reject('missing format="kivopack-v1" or valid pack id');
  }
  if (!Array.isArray(doc.dialogue)) return reject('dialogue must be an array');
  const dialogue = doc.dialogue.slice(0, MAX_PACK_LINES)
    .map((entry, i) => packLine(entry, i, doc.id, source, quarantine))
    .filter(Boolean);
  const pack = { format: PACK_FORMAT, id: doc.id, name: packNames(doc.name, doc.id) };
  const description = packDescription(doc.description);
  if (description) pack.description = description;
  if (typeof doc.author === 'string') pack.author = cutUnits(doc.author, 64);
  pack.builtin = false;
  pack.dialogue = dialogue;
  return { pack, quarantine };
}
