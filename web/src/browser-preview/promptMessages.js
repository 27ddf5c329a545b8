// The system and user messages of one rewrite, and the deep-mode protocol appendix: the same
// composition as the native engine, over the same prompt texts.
import prompts from '../../../src/prompt/system_prompts.json';
import { codePoints, isAsciiLetter, isCjkIdeograph, trim } from './text.js';

const HARD_CONSTRAINT_HEADING = '【只读硬约束词表（必须原样保留在输出提示词中，严禁拼写纠错、改名、翻译或遗漏）】：';
const INSTRUCTIONS = {
  fixed: '请将其重构为直接发送给 AI 执行的专业提示词，切勿直接回答或执行该任务',
  fixedTriage: '请先在第 1 行输出 @triage:真实核心诉求|待澄清歧义或无，第 2 行起输出发给 AI 执行的专业提示词，切勿直接回答或执行该任务',
  media: '请直接将其编译为可一键粘贴至生图/生视频引擎的纯净提示词正文（严禁输出 # 角色设定 等对话式标题）',
  mediaTriage: '请先在第 1 行输出 @triage:真实核心诉求|待澄清歧义或无，第 2 行起直接输出可一键投喂生图/生视频引擎的纯净提示词（严禁 # 角色设定 等标题）',
  auto: '请先在首行输出 @role:ID|角色名，再从第二行起严格依据所选角色类型输出提示词正文',
  autoTriage: '请先在第 1 行输出 @role:ID|角色名，第 2 行输出 @triage:真实核心诉求|待澄清歧义或无，第 3 行起严格依据所选角色类型输出提示词正文',
};

const text = (value) => (typeof value === 'string' ? value : '');

export function isGenerativeMediaRole(roleId) {
  const id = trim(text(roleId));
  return id === 'image_generator' || id === 'video_generator';
}

function systemPromptFor(request, deep) {
  const pick = (direct, deepText) => (deep ? deepText : direct);
  if (request.isAutoRole === true) return pick(prompts.autoRoleDirect, prompts.autoRoleDeep);
  const role = trim(text(request.roleId));
  if (role === 'image_generator') return pick(prompts.imageDirect, prompts.imageDeep);
  if (role === 'video_generator') return pick(prompts.videoDirect, prompts.videoDeep);
  return pick(prompts.fixedRoleDirect, prompts.fixedRoleDeep);
}

function hardConstraintBlock(mustKeep) {
  if (mustKeep.length === 0) return '';
  return `\n\n${HARD_CONSTRAINT_HEADING}\n${mustKeep.map((token) => `\`${token}\``).join('、')}`;
}

/** {system, user} for the request, the deep flag, the triage decision, the tokens and the input. */
export function buildPromptMessages(request, deep, needsTriage, mustKeep, inputText) {
  const system = systemPromptFor(request, deep) + (needsTriage ? prompts.triageAppendix : '');
  let user;
  if (request.isAutoRole === true) {
    const candidates = Array.isArray(request.candidateRoles) ? request.candidateRoles : [];
    const lines = candidates.map((c) => {
      const spec = trim(text(c?.spec));
      return `- ${text(c?.id)} | ${text(c?.title)}${spec ? `：${spec}` : ''}`;
    });
    user = `【候选角色列表（ID | 专业角色名：专属优化准则）】：\n${lines.join('\n')}${hardConstraintBlock(mustKeep)}`
      + `\n\n【用户原始输入（切勿直接回答，${needsTriage ? INSTRUCTIONS.autoTriage : INSTRUCTIONS.auto}`;
  } else {
    const media = isGenerativeMediaRole(request.roleId);
    const instruction = media
      ? (needsTriage ? INSTRUCTIONS.mediaTriage : INSTRUCTIONS.media)
      : (needsTriage ? INSTRUCTIONS.fixedTriage : INSTRUCTIONS.fixed);
    user = `【选定的专业角色】：${trim(text(request.roleTitle))}\n【角色赋能与优化准则】：${trim(text(request.roleSystemSpec))}`
      + `${hardConstraintBlock(mustKeep)}\n\n【用户原始输入（${instruction}`;
  }
  return { system, user: `${user}）】：\n${inputText}` };
}

/** No CJK ideograph in either text and more than 11 ASCII letters in both together. */
export function isMostlyEnglishText(input, output) {
  let letters = 0;
  for (const ch of codePoints(input + output)) {
    if (isCjkIdeograph(ch)) return false;
    if (isAsciiLetter(ch)) letters += 1;
  }
  return letters > 11;
}

/** The protocol appended after a deep answer, or null. */
export function buildDeepProtocolAppendix(thinkingMode, roleId, inputText, outputText) {
  if (isGenerativeMediaRole(roleId) || trim(text(thinkingMode)) !== 'deep') return null;
  const output = trim(outputText);
  if (output === '' || output.includes('# 推进与决策协议') || output.includes('# Execution & Alignment Protocol')) return null;
  return isMostlyEnglishText(inputText, output) ? prompts.deepProtocolEn : prompts.deepProtocolZh;
}
