// One rewrite: the request the panel sends, the stream listener around the command, and how each
// chunk changes what the panel shows.
import { browserStreamOptimize } from '../browser-preview/streamRequest.js';
import { isInsideApp } from '../shared/app/isInsideApp.js';
import { readEventsTrouble } from '../shared/app/EventsNotice.jsx';
import { failureText } from '../shared/app/failureText.js';
import { loadShellCore, loadShellEvent } from '../shared/app/shellModules.js';
import { AUTO_ROLE, allRoles, findRole, roleSpec, roleTitle } from '../model-settings/roles.js';

export const OPTIMIZE_STREAM_EVENT = 'kivo://optimize-stream';

// The rewrite may be a few times longer than the input (a one-line idea becomes a structured
// prompt), never more than 1 MiB: the same bound the native side keeps.
export const MAX_REWRITE_BYTES = 1024 * 1024;
const MIN_REWRITE_CAP_BYTES = 64 * 1024;
// How long the last pieces may trail the command's answer on a busy machine.
const DONE_WAIT_MS = 15000;
const REWRITE_INPUT_FACTOR = 8;
const encoder = new TextEncoder();
const utf8Length = (text) => encoder.encode(text).length;

/** The bound of the model's text for an input, in UTF-8 bytes. */
export function rewriteCapBytes(rawInput) {
  const scaled = utf8Length(typeof rawInput === 'string' ? rawInput : '') * REWRITE_INPUT_FACTOR;
  return Math.min(MAX_REWRITE_BYTES, Math.max(MIN_REWRITE_CAP_BYTES, scaled));
}

/** A bound as the error text shows it. */
export function capSizeText(bytes, locale) {
  if (bytes % (1024 * 1024) === 0) return `${bytes / (1024 * 1024)} MiB`;
  if (bytes % 1024 === 0) return `${bytes / 1024} KiB`;
  return locale === 'en' ? `${bytes} bytes` : `${bytes} 字节`;
}

/** The model's text passed the bound; the stream was stopped. */
export class OutputTooLargeError extends Error {
  constructor(cap) {
    super(`model output passed ${cap} bytes`);
    this.cap = cap;
  }
}

/** `key`: the request's key members (requestKeyFields). */
export function buildOptimizeRequest({ input, selection, activeRole, depth, triageMode, locale, customRoles, resolved, key }) {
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
    ...(key ?? { apiKey: resolved.apiKey }),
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

/** Chunks of the rewrite were lost on their way to this tab: what arrived is not the whole. */
export class StreamCutOffError extends Error {
  constructor() {
    super('the rewrite was cut off on its way to this tab');
  }
}

/** The program refuses this tab its events (`reason`, the program's words): no answer can arrive. */
export class NoEventsError extends Error {
  constructor(reason) {
    super(`this tab gets no events: ${reason}`);
    this.reason = reason;
  }
}

/** What the panel says of a failed rewrite, in `texts`' language. */
export function generationErrorText(failure, texts, locale) {
  if (failure instanceof OutputTooLargeError) return texts.outputTooLargeHint(capSizeText(failure.cap, locale));
  if (failure instanceof StreamCutOffError) return texts.rewriteCutOffHint;
  if (failure instanceof NoEventsError) return `${texts.eventsRefusedHint} (${failure.reason})`;
  return failureText(failure, texts);
}

function randomStreamId() {
  const bytes = new Uint8Array(12);
  globalThis.crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

/**
 * Listens to the stream, runs the command and stops listening however it ends. In a plain browser
 * the page itself asks the endpoint and hands over the same chunks.
 *
 * Events go to every page, and a page's way to them can lose some (the tab that relayed them
 * closed, the tab was frozen): the request names its stream, the program numbers its chunks, and
 * only this call's chunks count, in order. A gap, or a done chunk that never comes, ends the call
 * with StreamCutOffError rather than show a rewrite with words missing as if it were whole.
 */
export async function streamOptimize(
  request,
  onChunk,
  shell = { loadCore: loadShellCore, loadEvent: loadShellEvent },
  { capBytes = rewriteCapBytes(request.rawInput), fetch, doneWaitMs = DONE_WAIT_MS } = {},
) {
  // Past the bound nothing more is shown and the stream ends with OutputTooLargeError, whether or
  // not the other end stops by itself.
  const abort = new AbortController();
  let bytes = 0;
  const guarded = (chunk) => {
    if (abort.signal.aborted) return;
    const delta = chunk?.delta;
    if (typeof delta === 'string' && delta !== '') {
      bytes += utf8Length(delta);
      if (bytes > capBytes) {
        abort.abort();
        return;
      }
    }
    onChunk(chunk);
  };
  const bounded = (failure) => {
    if (abort.signal.aborted) throw new OutputTooLargeError(capBytes);
    if (failure !== undefined) throw failure;
  };
  if (!isInsideApp()) {
    try {
      await browserStreamOptimize(request, guarded, { signal: abort.signal, ...(fetch ? { fetch } : {}) });
    } catch (failure) {
      bounded(failure);
    }
    bounded();
    return;
  }
  const [{ invoke }, { listen }] = await Promise.all([shell.loadCore(), shell.loadEvent()]);
  const streamId = randomStreamId();
  // The command's answer and the stream's events travel apart: the answer can come before the
  // last pieces. A finished rewrite always ends with its done chunk, so listening lasts until
  // that chunk (or the bound, or a gap) is reached, not until the answer.
  let ended;
  const end = new Promise((resolve) => { ended = resolve; });
  abort.signal.addEventListener('abort', () => ended());
  let expected = 0;
  let outcome = null;  // 'done' or 'gap'
  const stop = await listen(OPTIMIZE_STREAM_EVENT, (event) => {
    const chunk = event?.payload;
    if (outcome !== null || chunk?.stream !== streamId || !Number.isSafeInteger(chunk.seq)) return;
    if (chunk.seq < expected) return;  // heard twice
    if (chunk.seq > expected) {
      outcome = 'gap';
      ended();
      return;
    }
    expected += 1;
    guarded(chunk);
    if (chunk.done === true) {
      outcome = 'done';
      ended();
    }
  });
  try {
    // A tab the program refuses its events would wait for chunks that never come: nothing is asked.
    const refused = readEventsTrouble();
    if (refused !== null) throw new NoEventsError(refused);
    const answered = invoke('stream_optimize_prompt', { request: { ...request, streamId } });
    // A gap ends the call at once; the command's answer is then no longer awaited.
    await Promise.race([answered, end.then(() => { if (outcome !== 'gap') return answered; })]);
    if (outcome === null) await lastPieces(end, doneWaitMs);
    answered.catch(() => {});
  } catch (failure) {
    bounded(failure);
  } finally {
    stop();
  }
  bounded();
  if (outcome === 'done') return;
  // The done chunk never came: refused meanwhile, or lost on the way.
  const refused = readEventsTrouble();
  throw refused !== null ? new NoEventsError(refused) : new StreamCutOffError();
}

// Waits for the stream's end, at most `ms`.
function lastPieces(end, ms) {
  let timer;
  const late = new Promise((resolve) => { timer = setTimeout(resolve, ms); });
  return Promise.race([end, late]).finally(() => clearTimeout(timer));
}
