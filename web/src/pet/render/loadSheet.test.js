import { afterEach, describe, expect, it, vi } from 'vitest';
import { disposeSheet, framesInSheet, loadSheet, sheetFrameHeight } from './loadSheet.js';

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

  // A browser whose image decodes to `natural` (or fails), recording what the loader does with it.
  function fakeBrowser({ natural = [11520, 440], fails = false, context = true } = {}) {
    const log = { drawn: [], revoked: [], contextOptions: null };
    const image = {
      src: '',
      get naturalWidth() { return natural[0]; },
      get naturalHeight() { return natural[1]; },
      decode: async () => {
        log.decodedFrom = image.src;
        if (fails) throw new Error('bad data');
      },
    };
    const canvas = {
      width: 300,
      height: 150,
      getContext: (kind, options) => {
        log.contextOptions = options;
        return context ? { drawImage: (...args) => log.drawn.push(args) } : null;
      },
    };
    const env = {
      createImage: () => image,
      createCanvas: () => canvas,
      objectUrl: () => 'blob:sheet-1',
      revokeUrl: (url) => log.revoked.push(url),
    };
    return { env, image, canvas, log };
  }

  function serve(blob = { type: 'image/webp' }) {
    const fetcher = vi.fn(async () => ({ ok: true, blob: async () => blob }));
    vi.stubGlobal('fetch', fetcher);
    return fetcher;
  }

  it('decodes the cached fetch into a canvas of the wanted size and lets the source go', async () => {
    const cases = [
      // [frame height asked, natural size, canvas size]
      [220, [11520, 440], [5760, 220]],
      [440, [11520, 440], [11520, 440]],
      [undefined, [720, 440], [720, 440]],
      [275, [8640, 440], [5400, 275]],
    ];
    for (const [height, natural, size] of cases) {
      const fetcher = serve();
      const { env, image, canvas, log } = fakeBrowser({ natural });
      const sheet = await loadSheet('/sprites/idle_loop.webp', height, env);
      expect(fetcher).toHaveBeenCalledWith('/sprites/idle_loop.webp', { cache: 'force-cache' });
      expect(sheet).toBe(canvas);
      expect([height, canvas.width, canvas.height]).toEqual([height, ...size]);
      expect(log.drawn).toEqual([[image, 0, 0, ...size]]);
      expect(log.decodedFrom).toBe('blob:sheet-1');
      expect(log.contextOptions).toEqual({ willReadFrequently: true });
      expect(image.src).toBe('');
      expect(log.revoked).toEqual(['blob:sheet-1']);
    }
  });

  it('draws the decoded sheet into its canvas only once its turn has come', async () => {
    serve();
    const { env, log } = fakeBrowser();
    let letGo;
    const turn = vi.fn(() => new Promise((resolve) => { letGo = resolve; }));
    const loading = loadSheet('/sprites/idle_loop.webp', 220, env, turn);
    await vi.waitFor(() => expect(turn).toHaveBeenCalled());
    expect(log.decodedFrom).toBe('blob:sheet-1');
    expect(log.drawn).toEqual([]);
    letGo();
    await loading;
    expect(log.drawn).toHaveLength(1);
  });

  it('releases the object URL when decoding fails and falls back to an image element', async () => {
    for (const broken of [{ fails: true }, { natural: [0, 0] }, { context: false }]) {
      serve();
      const { env, image, log } = fakeBrowser(broken);
      const elements = [];
      vi.stubGlobal('Image', class {
        constructor() {
          elements.push(this);
        }
        set src(value) {
          this.url = value;
          queueMicrotask(() => this.onerror());
        }
      });
      await expect(loadSheet('/sprites/idle_loop.webp', 220, env)).rejects.toThrow('Atlas unavailable');
      expect(log.revoked).toEqual(['blob:sheet-1']);
      expect(image.src).toBe('');
      expect(elements.map((e) => e.url)).toEqual(['/sprites/idle_loop.webp']);
    }
  });
});

describe('disposeSheet', () => {
  it('empties a canvas and closes a bitmap', () => {
    const canvas = { width: 5760, height: 220, getContext: () => null };
    const bitmap = { close: vi.fn() };
    disposeSheet(canvas);
    disposeSheet(bitmap);
    disposeSheet(null);
    expect([canvas.width, canvas.height]).toEqual([0, 0]);
    expect(bitmap.close).toHaveBeenCalledOnce();
  });
});
