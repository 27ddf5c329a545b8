// Unicode helpers for the prompt code: White_Space trimming, CJK and word counts, lower-casing.

const WHITE = /\p{White_Space}/u;
const LEADING = /^\p{White_Space}+/u;
const TRAILING = /\p{White_Space}+$/u;

export const isWhiteSpace = (ch) => WHITE.test(ch);
export const trimStart = (text) => text.replace(LEADING, '');
export const trimEnd = (text) => text.replace(TRAILING, '');
export const trim = (text) => trimEnd(trimStart(text));
export const isBlank = (text) => trim(text) === '';
export const removeWhiteSpace = (text) => text.replace(/\p{White_Space}/gu, '');

export const codePoints = (text) => Array.from(text);
export const countCodePoints = (text) => codePoints(text).length;

export const asciiLower = (text) => text.replace(/[A-Z]/g, (c) => c.toLowerCase());
export const isAsciiLetter = (ch) => /^[A-Za-z]$/.test(ch);
export const isAsciiDigit = (ch) => ch >= '0' && ch <= '9' && ch.length === 1;
export const isAsciiAlnum = (ch) => isAsciiLetter(ch) || isAsciiDigit(ch);

/** U+4E00..U+9FFF and U+3400..U+4DBF. */
export function isCjkIdeograph(ch) {
  const c = ch.codePointAt(0);
  return (c >= 0x4e00 && c <= 0x9fff) || (c >= 0x3400 && c <= 0x4dbf);
}

export const countCjkIdeographs = (text) => codePoints(text).filter(isCjkIdeograph).length;

/** Runs of characters between White_Space. */
export const countWords = (text) => text.split(/\p{White_Space}+/u).filter((w) => w !== '').length;
