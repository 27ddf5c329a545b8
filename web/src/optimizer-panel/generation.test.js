import { describe, expect, it } from 'vitest';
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
