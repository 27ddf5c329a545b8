// One rewrite without a native side: the request goes straight to the endpoint and the answer is
// turned into the same chunks the native stream event carries.
import { HOSTED_MODEL } from '../shared/storage/modelSettings.js';
import { chatCompletionsUrl, requestHeaders, responseText } from './endpoint.js';
import { auditHardTokenFidelity } from './fidelity.js';
import { createHeaderPhase } from './headerPhase.js';
import { analyzePromptPreprocess } from './preprocess.js';
import { buildDeepProtocolAppendix, buildPromptMessages } from './promptMessages.js';
import { readStreamPieces } from './streamReader.js';

const TEMPERATURE = 0.35;
const text = (value) => (typeof value === 'string' ? value : '');

const texts = (english) => ({
  missingKey: english ? 'Please enter your API Key first.' : '请先填写 API Key。',
  connectFailed: (detail) => (english ? `Connection failed: ${detail}` : `连接接口失败：${detail}`),
  apiError: (status, body) => (english ? `API Error (${status}): ${body}` : `接口返回错误 (${status})：${body}`),
});

/** Streams the rewrite of `request` into onChunk; rejects with the failure text. */
export async function browserStreamOptimize(request, onChunk, { fetch: fetchImpl = globalThis.fetch, signal } = {}) {
  const t = texts(request.uiLocale === 'en');
  const apiKey = text(request.apiKey).trim();
  if (apiKey === '') throw t.missingKey;
  const deep = text(request.thinkingMode).trim() === 'deep';
  const report = analyzePromptPreprocess(request.rawInput, request.triageMode);
  const inputText = report.sanitized || text(request.rawInput).trim();
  const messages = buildPromptMessages(request, deep, report.needsTriage, report.mustKeep, inputText);

  let response;
  try {
    response = await fetchImpl(chatCompletionsUrl(request.apiBaseUrl), {
      method: 'POST',
      signal,
      headers: requestHeaders(apiKey),
      body: JSON.stringify({
        model: text(request.modelName).trim() || HOSTED_MODEL,
        stream: true,
        temperature: TEMPERATURE,
        messages: [{ role: 'system', content: messages.system }, { role: 'user', content: messages.user }],
      }),
    });
  } catch (error) {
    throw t.connectFailed(String(error?.message ?? error));
  }
  if (!response.ok || !response.body) throw t.apiError(response.status, await responseText(response));

  let roleId = text(request.roleId).trim();
  let output = '';
  const emit = ({ released, role, triage }) => {
    const chunk = {};
    if (role) {
      roleId = role.id;
      chunk.matchedRoleId = role.id;
      chunk.matchedRoleTitle = role.title;
    }
    if (triage) {
      chunk.triageTriggered = true;
      chunk.triageIntent = triage.intent;
      if (triage.ambiguities !== null) chunk.triageAmbiguities = triage.ambiguities;
    }
    if (released !== '') {
      output += released;
      chunk.delta = released;
    }
    if (Object.keys(chunk).length > 0) onChunk(chunk);
  };

  const phase = createHeaderPhase({ expectRole: request.isAutoRole === true, expectTriage: report.needsTriage });
  await readStreamPieces(response.body, (piece) => emit(phase.push(piece)), signal);
  emit(phase.finish());
  const appendix = buildDeepProtocolAppendix(request.thinkingMode, roleId, inputText, output);
  if (appendix) emit({ released: appendix, role: null, triage: null });
  onChunk({ done: true, triageTriggered: report.needsTriage, missingHardTokens: auditHardTokenFidelity(report.mustKeep, output) });
}
