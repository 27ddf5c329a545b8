import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { UiDictionary } from '../shared/i18n/UiDictionary.js';
import {
  MAX_REWRITE_BYTES, NoEventsError, OutputTooLargeError, StreamCutOffError, capSizeText, generationErrorText, rewriteCapBytes,
  streamOptimize,
} from './generation.js';

const encoder = new TextEncoder();
const data = (content) => `data: ${JSON.stringify({ choices: [{ delta: { content } }] })}\n`;

describe('rewrite bound', () => {
  it.each([
    ['hi', 64 * 1024],
    ['é'.repeat(10000), 160000], // counted in UTF-8 bytes, as the native side counts them
    ['a'.repeat(200000), MAX_REWRITE_BYTES],
  ])('an input of %#: %i bytes', (input, cap) => {
    expect(rewriteCapBytes(input)).toBe(cap);
  });

  it('shows the bound in the locale', () => {
    expect([capSizeText(65536, 'en'), capSizeText(MAX_REWRITE_BYTES, 'zh-CN'), capSizeText(12, 'en'), capSizeText(12, 'zh-CN')])
      .toEqual(['64 KiB', '1 MiB', '12 bytes', '12 字节']);
  });

  it('in a plain browser, an endless answer is cut at the bound and its fetch aborted', async () => {
    let pulls = 0;
    let signal;
    const fetch = async (_url, init) => {
      signal = init.signal;
      const body = new ReadableStream({
        pull(controller) {
          pulls += 1;
          if (pulls > 10000) controller.close();
          else controller.enqueue(encoder.encode(data('y'.repeat(4096))));
        },
      });
      return { ok: true, status: 200, body, text: async () => '' };
    };
    const request = { rawInput: 'hi', roleId: 'general_structurer', thinkingMode: 'direct', triageMode: 'off', uiLocale: 'en', apiBaseUrl: 'http://127.0.0.1:9/v1', modelName: 'm', apiKey: 'k' };
    let shown = 0;
    const failure = await streamOptimize(request, (chunk) => { shown += (chunk.delta ?? '').length; }, undefined, { fetch })
      .then(() => null, (error) => error);
    expect(failure).toBeInstanceOf(OutputTooLargeError);
    expect(failure.cap).toBe(64 * 1024);
    expect(shown).toBeLessThanOrEqual(64 * 1024);
    expect(signal.aborted).toBe(true);
    expect(pulls).toBeLessThan(100);
  });
});

describe('stream inside the app', () => {
  // A shell whose command answers at once while its events come later, as on a busy machine. Each
  // payload is a chunk of this call (numbered as the program numbers them), unless it says `as`:
  // {seq} to give it another place, {stream} another call's name.
  function lateEventsShell(payloads) {
    let handler = null;
    let stopped = false;
    const invoked = [];
    const shell = {
      loadCore: async () => ({
        invoke: async (command, args) => {
          invoked.push(command);
          const stream = args.request.streamId;
          payloads.forEach(({ as, ...chunk }, i) => {
            const payload = { ...chunk, stream, seq: i, ...as };
            setTimeout(() => handler?.({ payload }), 5 * (i + 1));
          });
          return null;
        },
      }),
      loadEvent: async () => ({
        listen: async (_event, h) => {
          handler = h;
          return () => { stopped = true; handler = null; };
        },
      }),
    };
    return { shell, stopped: () => stopped, invoked };
  }
  const request = { rawInput: 'hi' };
  const deltas = (chunks) => chunks.map((c) => c.delta ?? 'done');
  const failureOf = (promise) => promise.then(() => null, (error) => error);
  let trouble;
  beforeEach(() => {
    trouble = null;
    window.__KIVO_INTERNALS__ = { eventsTrouble: () => trouble };
  });
  afterEach(() => { delete window.__KIVO_INTERNALS__; });

  it('keeps listening after the answer until the done chunk, then stops', async () => {
    const { shell, stopped } = lateEventsShell([{ delta: 'one ' }, { delta: 'two' }, { done: true, missingHardTokens: [] }, { delta: 'stray' }]);
    const chunks = [];
    await streamOptimize(request, (chunk) => chunks.push(chunk), shell, { doneWaitMs: 5000 });
    expect(deltas(chunks)).toEqual(['one ', 'two', 'done']);
    expect(stopped()).toBe(true);
  });

  it('takes only this call\'s chunks, each once', async () => {
    const { shell } = lateEventsShell([
      { delta: 'one ' },
      { delta: 'another tab\'s', as: { stream: 'someone-else', seq: 1 } },
      { delta: 'unnamed', as: { stream: undefined, seq: undefined } },
      { delta: 'one again', as: { seq: 0 } },
      { delta: 'two', as: { seq: 1 } },
      { done: true, as: { seq: 2 } },
    ]);
    const chunks = [];
    await streamOptimize(request, (chunk) => chunks.push(chunk), shell, { doneWaitMs: 5000 });
    expect(deltas(chunks)).toEqual(['one ', 'two', 'done']);
  });

  it.each([
    ['a chunk lost in the middle', [{ delta: 'one ' }, { delta: 'three', as: { seq: 2 } }, { done: true, as: { seq: 3 } }], 60000],
    ['the first chunk lost', [{ delta: 'two', as: { seq: 1 } }, { done: true, as: { seq: 2 } }], 60000],
    ['the done chunk never coming', [{ delta: 'partial' }], 60],
  ])('%s ends the call as cut off', async (_name, payloads, doneWaitMs) => {
    const { shell, stopped } = lateEventsShell(payloads);
    const chunks = [];
    const failure = await failureOf(streamOptimize(request, (chunk) => chunks.push(chunk), shell, { doneWaitMs }));
    expect(failure).toBeInstanceOf(StreamCutOffError);
    expect(generationErrorText(failure, UiDictionary.en, 'en')).toBe(UiDictionary.en.rewriteCutOffHint);
    expect(chunks.some((c) => c.done)).toBe(false);
    expect(stopped()).toBe(true);
  });

  it('a gap ends the call without waiting for the command\'s answer', async () => {
    let handler = null;
    const shell = {
      loadCore: async () => ({
        invoke: (_command, args) => {
          const stream = args.request.streamId;
          setTimeout(() => { handler({ payload: { stream, seq: 0, delta: 'a' } }); handler({ payload: { stream, seq: 2, delta: 'c' } }); }, 5);
          return new Promise(() => {});  // the model is still talking
        },
      }),
      loadEvent: async () => ({ listen: async (_event, h) => { handler = h; return () => {}; } }),
    };
    expect(await failureOf(streamOptimize(request, () => {}, shell))).toBeInstanceOf(StreamCutOffError);
  });

  it('a tab refused its events asks nothing and says why', async () => {
    trouble = 'too many pages share this event stream';
    const { shell, invoked, stopped } = lateEventsShell([{ done: true }]);
    const failure = await failureOf(streamOptimize(request, () => {}, shell));
    expect(failure).toBeInstanceOf(NoEventsError);
    expect(invoked).toEqual([]);
    expect(stopped()).toBe(true);
    expect(generationErrorText(failure, UiDictionary.en, 'en'))
      .toBe(`${UiDictionary.en.eventsRefusedHint} (too many pages share this event stream)`);
  });

  it('a tab refused its events on the way says so rather than cut off', async () => {
    const { shell } = lateEventsShell([{ delta: 'one ' }]);
    const running = failureOf(streamOptimize(request, () => {}, shell, { doneWaitMs: 60 }));
    trouble = 'no stream is open for this page';
    expect(await running).toBeInstanceOf(NoEventsError);
  });

  it('pieces past the bound after the answer end the wait with the bound error', async () => {
    const { shell } = lateEventsShell([{ delta: 'y'.repeat(40) }, { delta: 'y'.repeat(40) }]);
    const failure = await failureOf(streamOptimize(request, () => {}, shell, { capBytes: 50, doneWaitMs: 60000 }));
    expect(failure).toBeInstanceOf(OutputTooLargeError);
  });
});
