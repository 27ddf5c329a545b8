// Extraction of must-keep tokens: inline code spans, media parameters, then scanned tokens.
import { asciiLower, countWords, isAsciiAlnum, isAsciiDigit, isAsciiLetter, isWhiteSpace } from './text.js';

export const MAX_MUST_KEEP = 16;

const STATUS_CODES = ['401', '402', '403', '404', '409', '422', '429', '500', '502', '503', '504'];
const STOP_WORDS = ['http', 'https', 'true', 'false', 'null', 'none', 'todo', 'json', 'bash', 'text', 'rust', 'html'];
const EDGE_PUNCTUATION = '!"\'(),.:;?[]`{}（），：；、。';
const VALUE_PARAMS = [
  'ar', 'aspect', 'v', 'version', 'niji', 's', 'stylize', 'c', 'chaos', 'w', 'weird', 'iw',
  'cw', 'sw', 'q', 'quality', 'seed', 'sref', 'cref', 'oref', 'p', 'profile', 'style', 'stop',
  'repeat', 'r', 'fps', 'motion', 'cfg', 'gs', 'steps', 'duration', 'dur', 'camera', 'zoom', 'pan'];
const SWITCH_PARAMS = ['hd', 'raw', 'tile', 'fast', 'loop', 'turbo', 'relax', 'draft', 'video'];
const MEDIA_FORMATS = [
  '2k', '4k', '8k', '1:1', '2:3', '3:2', '3:4', '4:3', '4:5', '5:4',
  '16:9', '9:16', '21:9', '720p', '1080p', '1440p', '2160p', '1.85:1', '2.35:1', '2.39:1'];
const EXTENSIONS = ['.rs', '.ts', '.tsx', '.js', '.mjs', '.py', '.go', '.json', '.toml', '.yaml', '.yml', '.md',
  '.sql', '.sh', '.css', '.html', '.swift', '.kt', '.cpp', '.h'];
const UNITS = ['mm', 'ms', 'sec', 'fps', 'kHz', 'Hz', 'MB', 'GB', 'KB', 'TB', 'px', 'pt', 'vw', 'vh',
  '%', 's', '毫秒', '分钟', '小时', '秒', '帧'];
const LONG_CJK_UNITS = ['毫秒', '分钟', '小时'];
const SHORT_CJK_UNITS = ['秒', '帧'];

const allChars = (s, pred) => Array.from(s).every(pred);
const isDigitOrDot = (c) => isAsciiDigit(c) || c === '.';
const isIdentChar = (c) => isAsciiAlnum(c) || c === '-' || c === '_';
const isFileStemChar = (c) => isIdentChar(c) || c === '.';
const isPathChar = (c) => isFileStemChar(c) || c === '/';
const hasDigit = (s) => /[0-9]/.test(s);
const extensionOf = (s) => EXTENSIONS.find((ext) => s.endsWith(ext)) ?? '';

function isNumberWithUnit(c) {
  return UNITS.some((unit) => {
    if (c.length <= unit.length || !c.endsWith(unit)) return false;
    const number = c.slice(0, -unit.length);
    return allChars(number, isDigitOrDot) && hasDigit(number);
  });
}

function isIdentifier(c) {
  if (c === '' || !isAsciiLetter(c[0]) || !allChars(c, isIdentChar)) return false;
  const last = c[c.length - 1];
  if (/[-_]/.test(c) && last !== '-' && last !== '_') return true;
  return /[a-z]/.test(c) && /[A-Z]/.test(c.slice(1));
}

// Rules for a scanned token, in order; true means it goes to admission.
function isHardToken(c) {
  const lower = asciiLower(c);
  if (lower.startsWith('f/')) {
    const rest = lower.slice(2);
    if (allChars(rest, isDigitOrDot) && hasDigit(rest)) return true;
  }
  if (MEDIA_FORMATS.includes(lower)) return true;
  if (Array.from(c).length >= 4 && c.startsWith('--') && allChars(c.slice(2), isIdentChar)) return true;
  const pathChars = allChars(c, isPathChar);
  if (pathChars && c.startsWith('/') && c.split('/').length - 1 >= 2) return true;
  const ext = extensionOf(c);
  if (pathChars && c.includes('/') && ext !== '') return true;
  if (ext !== '' && c.length > ext.length && allChars(c.slice(0, -ext.length), isFileStemChar)) return true;
  if (c.length >= 2 && c[0] === 'v' && allChars(c.slice(1), isDigitOrDot) && c.includes('.')) return true;
  if (c.length === 5 && c[0] === 'E' && allChars(c.slice(1), isAsciiDigit)) return true;
  if (STATUS_CODES.includes(c)) return true;
  if (isNumberWithUnit(c)) return true;
  return isIdentifier(c);
}

/** The only way into the must-keep list; `seen` holds the lower-cased entries of one extraction. */
export function pushUniqueMustKeep(list, seen, candidate) {
  if (list.length >= MAX_MUST_KEEP) return;
  const cps = Array.from(candidate);
  let b = 0;
  let e = cps.length;
  while (b < e && EDGE_PUNCTUATION.includes(cps[b])) b += 1;
  while (e > b && EDGE_PUNCTUATION.includes(cps[e - 1])) e -= 1;
  if (e - b < 2 || e - b > 48) return;
  const rest = cps.slice(b, e).join('');
  if (allChars(rest, isAsciiDigit) && !STATUS_CODES.includes(rest)) return;
  const lower = rest.toLowerCase();
  if (STOP_WORDS.includes(lower) || seen.has(lower)) return;
  seen.add(lower);
  list.push(rest);
}

function passInlineCode(cps, ex) {
  let i = 0;
  while (i < cps.length && !ex.full()) {
    if (cps[i] !== '`') {
      i += 1;
    } else if (cps[i + 1] === '`' && cps[i + 2] === '`') {
      i += 3;
    } else {
      const close = cps.indexOf('`', i + 1);
      if (close < 0) return;
      const span = cps.slice(i + 1, close).join('');
      if (!span.includes('\n') && countWords(span) <= 3) ex.push(span);
      i = close + 1;
    }
  }
}

const isNameChar = (c) => isIdentChar(c);
const isValueChar = (c) => isIdentChar(c) || c === '.' || c === '/' || c === ':';
const VALUE_TAIL = '!),.:;?';
const SWITCH_ENDERS = '!),;?！，；？、。';

// The value after a value parameter's name: [start, end of the run, end of the value], or null.
function valueAfter(cps, e) {
  let v = e;
  if (cps[v] === '=') {
    v += 1;
  } else {
    while (cps[v] === ' ' || cps[v] === '\t') v += 1;
    if (v === e) return null;
  }
  if (v >= cps.length || cps[v] === '-') return null;
  let w = v;
  while (w < cps.length && isValueChar(cps[w])) w += 1;
  let end = w;
  while (end > v && VALUE_TAIL.includes(cps[end - 1])) end -= 1;
  return end - v >= 1 && end - v <= 32 ? [v, w, end] : null;
}

function passMediaParams(cps, ex, consumed) {
  let i = 0;
  while (i + 2 < cps.length && !ex.full()) {
    const startsFlag = (i === 0 || isWhiteSpace(cps[i - 1])) && cps[i] === '-' && cps[i + 1] === '-' && isAsciiLetter(cps[i + 2]);
    if (startsFlag) {
      let e = i + 2;
      while (e < cps.length && isNameChar(cps[e])) e += 1;
      const flag = cps.slice(i, e).join('');
      const name = asciiLower(flag.slice(2));
      if (VALUE_PARAMS.includes(name)) {
        const value = valueAfter(cps, e);
        if (value) {
          ex.push(`${flag} ${cps.slice(value[0], value[2]).join('')}`);
          consumed.push([i, value[1]]);
          i = value[1];
          continue;
        }
      } else if (SWITCH_PARAMS.includes(name) && (e === cps.length || isWhiteSpace(cps[e]) || SWITCH_ENDERS.includes(cps[e]))) {
        ex.push(flag);
        consumed.push([i, e]);
        i = e;
        continue;
      }
    }
    i += 1;
  }
}

function unitAt(cps, at) {
  const window = cps.slice(at, at + 3).join('');
  return LONG_CJK_UNITS.find((u) => window.startsWith(u)) ?? SHORT_CJK_UNITS.find((u) => window.startsWith(u)) ?? '';
}

function classify(token, start, consumed, ex) {
  if (consumed.some(([b, e]) => start >= b && start < e)) return;
  const candidate = token.replace(/[),.:;]+$/u, '');
  if (candidate !== '' && isHardToken(candidate)) ex.push(candidate);
}

function passScannedTokens(cps, consumed, ex) {
  const isTokenChar = (c) => isAsciiAlnum(c) || c === '%' || c === '-' || c === '.' || c === '/' || c === '_';
  let token = '';
  let start = 0;
  const numeric = () => allChars(token, isDigitOrDot);
  for (let i = 0; i < cps.length && !ex.full(); i += 1) {
    const c = cps[i];
    const colonInNumber = c === ':' && token !== '' && numeric() && isAsciiDigit(cps[i + 1] ?? '');
    if (isTokenChar(c) || colonInNumber) {
      if (token === '') start = i;
      token += c;
    } else if (token !== '') {
      classify(token + (numeric() ? unitAt(cps, i) : ''), start, consumed, ex);
      token = '';
    }
  }
  if (token !== '' && !ex.full()) classify(token, start, consumed, ex);
}

export function extractMustKeepTokens(text) {
  const cps = Array.from(text);
  const list = [];
  const seen = new Set();
  const ex = { full: () => list.length >= MAX_MUST_KEEP, push: (candidate) => pushUniqueMustKeep(list, seen, candidate) };
  const consumed = [];
  passInlineCode(cps, ex);
  if (!ex.full()) passMediaParams(cps, ex, consumed);
  if (!ex.full()) passScannedTokens(cps, consumed, ex);
  return list;
}
