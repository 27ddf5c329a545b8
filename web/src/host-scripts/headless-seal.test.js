// The seal of what a page sends with its token: the page's script and the host's opener
// (headless_page_seal.cpp) agree to the byte, and what travels opens only under the run's keys.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { openSealed as open } from '../test-support/sealedBodies.js';

const RUN_KEY = '0123456789abcdef'.repeat(4);
const source = readFileSync(join(dirname(fileURLToPath(import.meta.url)), 'headless-seal.js'), 'utf8');

// The fragment alone, with the run key the host puts in.
function sealScript(runKey = RUN_KEY) {
  const js = source.split('__RUN_KEY__').join(JSON.stringify(runKey)).split('__RUN_LABEL__').join('"kivo-run:"');
  return new Function(`${js}\nreturn { sealBody: sealBody };`)();
}

describe('the page seal', () => {
  // The vector the host's unit test opens (tests/unit/platform/headless_page_seal_test.cpp).
  it('seals a fixed body as the host opens it', () => {
    const text = '{"window":"optimizer","command":"stream_optimize_prompt","args":{"request":{"rawInput":"写一首诗 about keys"}}}';
    const nonce = Uint8Array.from({ length: 16 }, (_, i) => i);
    expect(Buffer.from(sealScript().sealBody('/__kivo/invoke', text, nonce)).toString('hex')).toBe(
      '000102030405060708090a0b0c0d0e0f492c953453bb82459007d0f666e7e7a015d6d3b119e3b9bc4f60ad9b7a18514d012b083461a63641d5'
      + 'd1d432a3c25195a6b91e48382f06f0404d7b2119e1e9c4066bf1ec231c08539447a6be0f0c883d41ad9c72c73e84c4b1b673e6de143c2521'
      + '7bfa0db50a065851facbf9bdd1b174ddadf3dd372d990e9b3a5c7761477ef08d332af26b2ac775957ac6ad744252ddec64f0',
    );
  });

  // Texts across block edges, in every UTF-8 length, with a lone surrogate (the browser's encoder
  // makes it U+FFFD, and so does the page's); a fresh nonce each time.
  it.each([
    ['empty', ''],
    ['one block', 'k'.repeat(32)],
    ['a block and a byte', 'k'.repeat(33)],
    ['every UTF-8 length', 'aé中😀'.repeat(40)],
    ['lone surrogates', 'x\ud800y\udc00z\ud83d'],
  ])('opens under the run key for its route alone: %s', (_name, text) => {
    const { sealBody } = sealScript();
    const sealed = sealBody('/__kivo/page-storage', text);
    expect(open(RUN_KEY, '/__kivo/page-storage', sealed)).toBe(Buffer.from(text, 'utf8').toString('utf8'));
    expect(open(RUN_KEY, '/__kivo/invoke', sealed)).toBeNull();
    expect(open('f'.repeat(64), '/__kivo/page-storage', sealed)).toBeNull();
    expect(Buffer.from(sealBody('/__kivo/page-storage', text)).subarray(0, 16)).not.toEqual(Buffer.from(sealed).subarray(0, 16));
  });
});
