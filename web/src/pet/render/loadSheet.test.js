import { afterEach, describe, expect, it, vi } from 'vitest';
import { framesInSheet, loadSheet, sheetFrameHeight } from './loadSheet.js';

describe('sheet sizes', () => {
  it('decodes at the canvas size below 2× and at the art size from 2× up', () => {
    const cases = [[1, 220], [1.25, 275], [1.5, 330], [2, 440], [3, 440], [0.01, 11], [Number.NaN, 440]];
    for (const [ratio, height] of cases) expect([ratio, sheetFrameHeight(ratio)]).toEqual([ratio, height]);
  });

  it('counts frames from the strip height, forgiving a pixel of rounding', () => {
    const cases = [
      [{ width: 8640, height: 440 }, 24],
      [{ width: 4320, height: 220 }, 24],
      [{ width: 4319, height: 220 }, 24],
      [{ width: 4321, height: 220 }, 24],
      [{ width: 225 * 16, height: 275 }, 16],
      [{ naturalWidth: 720, naturalHeight: 440 }, 2],
      [{ width: 100, height: 440 }, 1],
      [null, 1],
    ];
    for (const [sheet, frames] of cases) expect([sheet, framesInSheet(sheet)]).toEqual([sheet, frames]);
  });
});

describe('loadSheet', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('asks the decoder for the smaller size only when one is wanted', async () => {
    const blob = { type: 'image/webp' };
    const decode = vi.fn(async () => ({ width: 1, height: 1 }));
    vi.stubGlobal('fetch', vi.fn(async () => ({ ok: true, blob: async () => blob })));
    vi.stubGlobal('createImageBitmap', decode);
    await loadSheet('/sprites/idle_loop.webp', 220);
    await loadSheet('/sprites/idle_loop.webp');
    await loadSheet('/sprites/idle_loop.webp', 440);
    expect(decode.mock.calls).toEqual([[blob, { resizeHeight: 220, resizeQuality: 'high' }], [blob], [blob]]);
  });
});
