// Whether a rough prompt is triaged first: mode, exemptions, score, and the model's "@triage:" line.
import {
  asciiLower, codePoints, countCjkIdeographs, countCodePoints, countWords, isAsciiLetter, isCjkIdeograph, trim,
  trimStart,
} from './text.js';

const EDIT_KEYWORDS = [
  '找错', '错别字', '纠错', '语病', '修改病句', '校对', '润色以下', '逐字翻译', '直译', '翻译成', '翻译以下',
  'proofread', 'fix typos', 'spot typos', 'grammar check', 'check grammar', 'translate verbatim',
  'literal translation', 'translate the following'];
const STYLE_KEYWORDS = [
  '模仿文风', '保留口语', '按原话', '方言', '谐音梗', '押韵', '写一首诗', '七言绝句', '五言律诗', 'rap歌词',
  'keep exact tone', 'mimic the style', 'preserve slang'];
const SELF_CORRECTIONS_ZH = [
  '不对应该是', '不对，应该是', '不对改成', '不对，改成', '不对换成', '不对，换成', '不对我是说', '说错了应该是',
  '刚才说错了', '前面说错了', '算了改成', '算了，改成', '算了换成', '算了，换成', '算了不用', '更正一下', '哦不对', '啊不对'];
const SELF_CORRECTIONS_EN = [
  'wait no ', 'wait, no', 'no wait,', 'actually no,', 'scratch that', 'nevermind use ', 'never mind, use ',
  'never mind use ', 'i mean use ', 'correction:'];
const TRACE_MARKERS = [
  'traceback (most recent', 'panicked at', 'exception in thread', 'error[e0', 'caused by:', 'syntaxerror:',
  'typeerror:', 'referenceerror:', 'at async ', 'npm err!', 'cargo error'];
const CODE_OPENERS = [
  'fn ', 'pub ', 'let ', 'const ', 'var ', 'import ', 'export ', 'from ', 'def ', 'class ', 'return ', 'if ',
  'for ', 'while ', 'match ', 'select ', 'insert ', 'update ', 'delete ', 'create ', 'alter ', '#include ',
  'package ', 'func ', '//', '/*', '* ', '#!/', '$ '];
const CODE_SYMBOLS = '&();<=>[\\]{|}';
const CLAUSE_DELIMITERS = '\n\r!(),.:;?[]—…！（），：；？。【】';

export const TriageMode = Object.freeze({ Auto: 'auto', Always: 'always', Never: 'never' });

const containsAny = (hay, needles) => needles.some((n) => hay.includes(n));

/** Lenient: "on"/"true"/"always" and "off"/"false"/"never" (any ASCII case, padded); all else auto. */
export function triageModeFrom(text) {
  const word = asciiLower(trim(String(text ?? '')));
  if (['on', 'true', 'always'].includes(word)) return TriageMode.Always;
  if (['off', 'false', 'never'].includes(word)) return TriageMode.Never;
  return TriageMode.Auto;
}

const isFenceLine = (line) => {
  const t = trimStart(line);
  return t.startsWith('```') || t.startsWith('~~~');
};

export function stripFencedCodeBlocks(text) {
  const kept = [];
  let fenced = false;
  for (const line of text.split('\n')) {
    if (isFenceLine(line)) fenced = !fenced;
    else if (!fenced) kept.push(line);
  }
  return kept.join('\n');
}

export const hasOralSelfCorrection = (text) =>
  containsAny(text, SELF_CORRECTIONS_ZH) || containsAny(text.toLowerCase(), SELF_CORRECTIONS_EN);

export function hasGluedStackAndProse(input, prose) {
  if (input.includes('```')) return false;
  if (!containsAny(input.toLowerCase(), TRACE_MARKERS)) return false;
  if (countCjkIdeographs(prose) >= 10) return true;
  return countWords(prose) > 15;
}

function isCodeLikeLine(line) {
  if (line === '') return false;
  const lower = asciiLower(line);
  if (CODE_OPENERS.some((opener) => lower.startsWith(opener))) return true;
  const symbols = codePoints(line).filter((c) => CODE_SYMBOLS.includes(c)).length;
  return symbols > 2 && countCjkIdeographs(line) < 4;
}

export function detectExemptionReason(text) {
  if (countCodePoints(text) > 4000) return 'oversized';
  const prose = stripFencedCodeBlocks(text);
  const head = codePoints(prose.toLowerCase()).slice(0, 260).join('');
  if (containsAny(head, EDIT_KEYWORDS)) return 'proofread_or_translate';
  if (containsAny(head, STYLE_KEYWORDS)) return 'style_mimicry';

  const trimmed = trim(text);
  if (trimmed.length >= 6 && trimmed.startsWith('```') && trimmed.endsWith('```') && !trimmed.slice(3, -3).includes('```')) {
    return 'code_or_regex_heavy';
  }
  if (countCodePoints(trim(prose)) <= 7) return 'code_or_regex_heavy';

  const lines = text.split('\n').map((line) => trim(line.replace(/\r$/u, ''))).filter((line) => line !== '');
  if (lines.length >= 3 && !hasGluedStackAndProse(text, prose)) {
    if (lines.filter(isCodeLikeLine).length / lines.length > 0.6) return 'code_or_regex_heavy';
  }
  if (countCodePoints(text) > 44 || hasOralSelfCorrection(prose)) return null;
  return 'short_clear';
}

const blankOutUrls = (text) => text.replace(/https?:\/\/\P{White_Space}*/gu, ' ');

function isLongClause(clause) {
  if (codePoints(clause).filter(isCjkIdeograph).length > 69) return true;
  const words = clause.split(/\p{White_Space}+/u).filter((w) => w !== '' && codePoints(w).every((c) => isAsciiLetter(c) || c === "'"));
  return words.length > 47;
}

function hasLongClause(prose) {
  let clause = '';
  for (const ch of [...codePoints(blankOutUrls(prose)), '\n']) {
    if (!CLAUSE_DELIMITERS.includes(ch)) {
      clause += ch;
      continue;
    }
    const t = trim(clause);
    if (t !== '' && isLongClause(t)) return true;
    clause = '';
  }
  return false;
}

export function triageScore(sanitized) {
  const prose = stripFencedCodeBlocks(sanitized);
  let score = hasOralSelfCorrection(prose) ? 0.6 : 0;
  if (hasLongClause(prose)) score += 0.55;
  if (hasGluedStackAndProse(sanitized, prose)) score += 0.5;
  return Math.min(score, 1);
}

export function needsTriage(mode, exemption, score, charCount) {
  if (mode === TriageMode.Never) return false;
  if (exemption && exemption !== 'short_clear') return false;
  if (mode === TriageMode.Auto) return !exemption && score >= 0.48;
  return charCount > 11;
}

/** An ambiguity text, or null when it says there are none. */
export function normalizeAmbiguityField(text) {
  const t = trim(text);
  if (['', '-', '无', '—', '暂无'].includes(t)) return null;
  if (['n/a', 'none', 'null'].includes(asciiLower(t))) return null;
  return t;
}

/** {intent, ambiguities} of a "@triage:" line, or null. */
export function parseTriageHeaderLine(line) {
  const t = trim(line);
  if (!t.startsWith('@triage:')) return null;
  const rest = trim(t.slice('@triage:'.length));
  if (rest === '') return null;
  const bar = rest.indexOf('|');
  if (bar < 0) return { intent: rest, ambiguities: null };
  const intent = trim(rest.slice(0, bar));
  if (intent === '') return null;
  return { intent, ambiguities: normalizeAmbiguityField(rest.slice(bar + 1)) };
}
