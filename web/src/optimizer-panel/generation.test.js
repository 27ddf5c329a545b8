import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { MAX_REWRITE_BYTES, OutputTooLargeError, capSizeText, rewriteCapBytes, streamOptimize } from './generation.js';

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
  // A shell whose command answers at once while its events come later, as on a busy machine.
  function lateEventsShell(payloads) {
    let handler = null;
    let stopped = false;
    const shell = {
      loadCore: async () => ({
        invoke: async () => {
          payloads.forEach((payload, i) => setTimeout(() => handler?.({ payload }), 5 * (i + 1)));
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
    return { shell, stopped: () => stopped };
  }
  const request = { rawInput: 'hi' };
  beforeEach(() => { window.__KIVO_INTERNALS__ = {}; });
  afterEach(() => { delete window.__KIVO_INTERNALS__; });

  it('keeps listening after the answer until the done chunk, then stops', async () => {
    const { shell, stopped } = lateEventsShell([{ delta: 'one ' }, { delta: 'two' }, { done: true, missingHardTokens: [] }, { delta: 'stray' }]);
    const chunks = [];
    await streamOptimize(request, (chunk) => chunks.push(chunk), shell, { doneWaitMs: 5000 });
    expect(chunks.map((c) => c.delta ?? 'done')).toEqual(['one ', 'two', 'done']);
    expect(stopped()).toBe(true);
  });

  it('a stream whose done chunk never comes ends after the wait with what arrived', async () => {
    const { shell, stopped } = lateEventsShell([{ delta: 'partial' }]);
    const chunks = [];
    await streamOptimize(request, (chunk) => chunks.push(chunk), shell, { doneWaitMs: 60 });
    expect(chunks).toEqual([{ delta: 'partial' }]);
    expect(stopped()).toBe(true);
  });

  it('pieces past the bound after the answer end the wait with the bound error', async () => {
    const { shell } = lateEventsShell([{ delta: 'y'.repeat(40) }, { delta: 'y'.repeat(40) }]);
    const failure = await streamOptimize(request, () => {}, shell, { capBytes: 50, doneWaitMs: 60000 })
      .then(() => null, (error) => error);
    expect(failure).toBeInstanceOf(OutputTooLargeError);
  });
});
