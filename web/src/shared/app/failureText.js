/**
 * A failure (a thrown text, an Error, anything) as the text a page shows. A call the headless run
 * did not take or answer (the bootstrap marks it `runOver`) is told in `texts`' language.
 */
export function failureText(failure, texts) {
  if (texts && failure?.runOver === 'not-sent') return texts.callNotSentHint;
  if (texts && failure?.runOver === 'no-answer') return texts.callNoAnswerHint;
  return typeof failure === 'string' ? failure : String(failure?.message ?? failure ?? '');
}
