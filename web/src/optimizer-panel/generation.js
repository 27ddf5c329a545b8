// One rewrite: the request the panel sends, the stream listener around the command, and how each
// chunk changes what the panel shows.
import { loadShellCore, loadShellEvent } from '../shared/app/shellModules.js';
import { AUTO_ROLE, allRoles, findRole, roleSpec, roleTitle } from '../model-settings/roles.js';

export const OPTIMIZE_STREAM_EVENT = 'kivo://optimize-stream';

export function buildOptimizeRequest({ input, selection, activeRole, depth, triageMode, locale, customRoles, resolved }) {
  return {
    rawInput: input.trim(),
    isAutoRole: selection === AUTO_ROLE,
    roleId: activeRole.id,
    thinkingMode: depth,
    triageMode,
    roleTitle: roleTitle(activeRole, locale),
    roleSystemSpec: roleSpec(activeRole, locale),
    candidateRoles: allRoles(customRoles).map((role) => ({
      id: role.id,
      title: roleTitle(role, locale),
      spec: roleSpec(role, locale),
    })),
    uiLocale: locale,
    apiBaseUrl: resolved.apiBaseUrl,
    modelName: resolved.modelName,
    apiKey: resolved.apiKey,
  };
}

export const emptyStream = () => ({ text: '', output: '', matched: null, triage: null, missing: [] });

const nonEmpty = (value) => typeof value === 'string' && value !== '';

/**
 * The stream state after one chunk; `matched` is {id, title} of the role the model announced. The
 * shown `output` is derived from `text` by the caller, once per frame rather than once per chunk.
 */
export function applyChunk(state, chunk, customRoles, locale) {
  if (!chunk || typeof chunk !== 'object') return state;
  const next = { ...state };
  if (nonEmpty(chunk.matchedRoleId)) {
    const role = findRole(chunk.matchedRoleId, customRoles);
    next.matched = { id: role.id, title: nonEmpty(chunk.matchedRoleTitle) ? chunk.matchedRoleTitle : roleTitle(role, locale) };
  }
  if (nonEmpty(chunk.triageIntent)) {
    next.triage = { intent: chunk.triageIntent, ambiguities: nonEmpty(chunk.triageAmbiguities) ? chunk.triageAmbiguities : null };
  }
  if (nonEmpty(chunk.delta)) next.text = state.text + chunk.delta;
  if (chunk.done === true) {
    next.missing = Array.isArray(chunk.missingHardTokens) ? chunk.missingHardTokens.filter((t) => typeof t === 'string') : [];
  }
  return next;
}

/**
 * Listens to the stream, runs the command and stops listening however it ends. Chunks carry no
 * request id, so the caller keeps one call at a time.
 */
export async function streamOptimize(request, onChunk, shell = { loadCore: loadShellCore, loadEvent: loadShellEvent }) {
  const [{ invoke }, { listen }] = await Promise.all([shell.loadCore(), shell.loadEvent()]);
  const stop = await listen(OPTIMIZE_STREAM_EVENT, (event) => onChunk(event?.payload));
  try {
    await invoke('stream_optimize_prompt', { request });
  } finally {
    stop();
  }
}
