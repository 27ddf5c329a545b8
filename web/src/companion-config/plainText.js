// The plain-line rule shared by profile texts, overlay texts and pack lines:
// one line of visible text, no markup, no links.
import { codePointLength } from './schema.js';

const CONTROL = /[\u0000-\u001f\u007f-\u009f\u2028\u2029]/;
const FORBIDDEN = [
  /<\/?[a-z][^>]*>/i, // markup-like tag
  /[a-z][a-z0-9+.-]*:\/\//i, // URL scheme
  /\/\/[^/\s]/, // protocol-relative link
  /\b(?:data|javascript|vbscript|file):/i,
  /\bwww\./i,
];

export function isPlainLine(text, max) {
  if (typeof text !== 'string') return false;
  if (text.trim() === '') return false;
  if (codePointLength(text) > max) return false;
  if (CONTROL.test(text)) return false;
  return !FORBIDDEN.some((re) => re.test(text));
}

export function plainLineReason(max) {
  return `must be a nonempty single line of plain text up to ${max} characters without URLs or markup`;
}

export function cutCodePoints(text, max) {
  const points = Array.from(text);
  return points.length <= max ? text : points.slice(0, max).join('');
}

/** Key under which two texts count as the same line. */
export function sameLineKey(text) {
  return String(text).trim().normalize('NFC');
}

/**
 * Normalises a user-supplied text (plain, or {zh-CN, en}) into both locales,
 * cutting each to its limit; null when the value cannot become two plain lines.
 */
export function normalizeLocalizedText(value, zhMax, enMax) {
  let zh;
  let en;
  if (typeof value === 'string') {
    zh = value.trim();
    en = zh;
  } else if (typeof value === 'object' && value !== null && !Array.isArray(value)) {
    zh = typeof value['zh-CN'] === 'string' ? value['zh-CN'].trim() : '';
    en = typeof value.en === 'string' ? value.en.trim() : '';
    if (!zh) zh = en;
    if (!en) en = zh;
  } else {
    return null;
  }
  if (!zh || !en) return null;
  zh = cutCodePoints(zh, zhMax).trim();
  en = cutCodePoints(en, enMax).trim();
  if (!isPlainLine(zh, zhMax) || !isPlainLine(en, enMax)) return null;
  return { 'zh-CN': zh, en };
}
