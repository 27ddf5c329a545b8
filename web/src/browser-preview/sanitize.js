// Cleans control characters, line ends and runs of blank lines without touching any wording.
import { isAsciiAlnum, isBlank, trim, trimEnd, trimStart } from './text.js';

const DROPPED = new Set([0x7f, 0x200b, 0x200c, 0x200d, 0xfeff]);

function normalizeCharacters(text) {
  const chars = Array.from(text);
  let out = '';
  for (let i = 0; i < chars.length; i += 1) {
    const c = chars[i];
    if (c === '\r') {
      if (chars[i + 1] !== '\n') out += '\n';  // else the LF follows
    } else if (c === '\t' || c === '\n') {
      out += c;
    } else if (c.codePointAt(0) >= 0x20 && !DROPPED.has(c.codePointAt(0))) {
      out += c;
    }
  }
  return out;
}

const isFenceTag = (tag) => Array.from(tag).every((c) => isAsciiAlnum(c) || c === '-' || c === '_');

// Prose with a fence opener glued to its end ("see this ```py") splits into prose and opener.
function splitGluedFence(line, out) {
  const at = line.indexOf('```');
  if (at <= 0) return false;
  const prose = line.slice(0, at);
  if (prose.includes('`') || isBlank(prose)) return false;
  let after = at;
  while (line[after] === '`') after += 1;
  if (!isFenceTag(trim(line.slice(after)))) return false;
  out.push(trimEnd(prose), trim(line.slice(at)));
  return true;
}

export function sanitizeLosslessInput(text) {
  if (!text) return '';
  const kept = [];
  let fenced = false;
  let blankRun = 0;
  for (const line of normalizeCharacters(text).split('\n')) {
    const lead = trimStart(line);
    if (lead.startsWith('```') || lead.startsWith('~~~')) {
      kept.push(line);
      fenced = !fenced;
      blankRun = 0;
    } else if (fenced) {
      kept.push(line);
    } else if (splitGluedFence(line, kept)) {
      fenced = true;
      blankRun = 0;
    } else if (lead !== '') {
      kept.push(line);
      blankRun = 0;
    } else if (++blankRun <= 2) {
      kept.push('');
    }
  }
  return trim(kept.join('\n'));
}
