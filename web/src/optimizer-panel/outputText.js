// How streamed text is shown, and the append button's repair of lost must-keep tokens (the same
// rule the native side applies before a magic paste).

const FENCE = '```';

/** The text without leading space and without a code fence the model wrapped around all of it. */
export function displayForm(text) {
  const body = String(text ?? '').replace(/^\s+/u, '');
  const firstBreak = body.indexOf('\n');
  if (!body.startsWith(FENCE) || firstBreak < 0) return body;
  const rest = body.slice(firstBreak + 1);
  const end = rest.replace(/\s+$/u, '');
  return end.endsWith(FENCE) ? end.slice(0, -FENCE.length).replace(/\s+$/u, '') : rest;
}

const SENTENCE_ENDS = [',', '.', ';', '!', '?', '，', '。', '；', '！', '？'];
const EN_HEADING = '# Preserved Hard Constraints';
const ZH_HEADING = '# 补充硬性约束（源自原始输入）';

function isMarkdown(text) {
  return text.startsWith('# ') || text.includes('\n# ');
}

/** The output with the missing tokens written back into it. */
export function appendMissingHardConstraints(output, missing, english) {
  const tokens = Array.isArray(missing) ? missing.filter((token) => typeof token === 'string') : [];
  if (tokens.length === 0) return output;
  const text = String(output ?? '').replace(/\s+$/u, '');
  if (isMarkdown(text)) {
    const list = tokens.map((token) => `\`${token}\``).join(english ? ', ' : '、');
    const heading = english ? EN_HEADING : ZH_HEADING;
    if (text.includes(heading)) return `${text}\n- ${list}`;
    const sentence = english
      ? `\n- Strictly preserve and honor these exact identifiers, flags, paths, and metrics from the raw request without renaming or altering them: ${list}.`
      : `\n- 执行时请严格保留并对齐以下源自原始输入的专有标识符、路径参数与量化指标，禁止擅自改名或省略：${list}。`;
    return `${text}\n\n${heading}${sentence}`;
  }
  const isFlag = (token) => token.startsWith('--') && Array.from(token).length >= 2;
  const flags = tokens.filter(isFlag);
  const others = tokens.filter((token) => !isFlag(token));
  let result = text;
  if (others.length > 0) {
    const separator = SENTENCE_ENDS.some((end) => text.endsWith(end)) ? ' ' : ', ';
    result += separator + others.join(', ');
  }
  if (flags.length > 0) result += ` ${flags.join(' ')}`;
  return result;
}
