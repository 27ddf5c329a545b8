import { describe, expect, it, vi } from 'vitest';
import { createTonePlayer, mulberry32, previewPeak, synthesizeClick } from './toneSynth.js';

function fakeParam() {
  return {
    value: 1,
    calls: [],
    setValueAtTime(v, t) { this.calls.push(['set', v, t]); this.value = v; },
    linearRampToValueAtTime(v, t) { this.calls.push(['linear', v, t]); },
    exponentialRampToValueAtTime(v, t) { this.calls.push(['exp', v, t]); },
    cancelScheduledValues() {},
  };
}

function fakeContext() {
  const ctx = {
    state: 'running',
    sampleRate: 8000,
    currentTime: 10,
    destination: {},
    sources: [],
    oscillators: [],
    resume: vi.fn(async () => {}),
    createBuffer: (channels, length, rate) => {
      const data = new Float32Array(length);
      return { length, rate, getChannelData: () => data };
    },
    createBufferSource() {
      const source = { playbackRate: fakeParam(), connect() {}, start: vi.fn(), stop: vi.fn() };
      ctx.sources.push(source);
      return source;
    },
    createGain: () => ({ gain: fakeParam(), connect() {} }),
    createOscillator() {
      const osc = { frequency: fakeParam(), connect() {}, start: vi.fn(), stop: vi.fn() };
      ctx.oscillators.push(osc);
      return osc;
    },
  };
  return ctx;
}

describe('tone synthesiser', () => {
  it('makes no context inside the application', async () => {
    const createContext = vi.fn(fakeContext);
    const player = createTonePlayer({ createContext, insideApp: () => true });
    await player.previewToneMode('piano', 0.58, 'moonlight');
    expect(createContext).not.toHaveBeenCalled();
  });

  it('clamps the peak level', () => {
    expect(previewPeak(0.58)).toBeCloseTo(0.2784, 6);
    expect(previewPeak(1)).toBe(0.45);
    expect(previewPeak(0.1)).toBe(0.08);
  });

  it('plays a pebble preview as variants 0, 2, 4, 0 at rising rates', async () => {
    const ctx = fakeContext();
    const player = createTonePlayer({ createContext: () => ctx, insideApp: () => false });
    await player.previewToneMode('pebble', 0.58);
    expect(ctx.sources).toHaveLength(4);
    const buffers = ctx.sources.map((s) => s.buffer);
    expect(buffers[0]).toBe(buffers[3]);
    expect(new Set(buffers).size).toBe(3);
    expect(ctx.sources.map((s) => s.playbackRate.calls[0][1])).toEqual([0.985, 0.997, 1.009, 1.021].map((r, i) =>
      expect.closeTo(0.985 + 0.012 * i, 9)));
  });

  it('fades the oldest of four recent clicks when a fifth starts', async () => {
    const ctx = fakeContext();
    const player = createTonePlayer({ createContext: () => ctx, insideApp: () => false });
    await player.unlockAndWarmup();
    for (let i = 0; i < 5; i += 1) player.playEvent({ variantIndex: i, rate: 1, gainScale: 1, delaySec: 0 }, 0.5);
    expect(ctx.sources[0].stop).toHaveBeenCalledWith(expect.closeTo(10.007, 9));
    expect(player.activeVoices).toHaveLength(4);
  });

  it('plays the moonlight notes on the piano', async () => {
    const ctx = fakeContext();
    const player = createTonePlayer({ createContext: () => ctx, insideApp: () => false });
    await player.previewToneMode('piano', 0.58, 'moonlight');
    const triangles = ctx.oscillators.filter((_, i) => i % 3 === 0).map((o) => o.frequency.calls[0][1]);
    const midi = triangles.map((hz) => Math.round(69 + 12 * Math.log2(hz / 440)));
    expect(midi).toEqual([68, 61, 64, 68, 68, 69]);
  });

  it('stays silent when the context stays suspended', async () => {
    const ctx = fakeContext();
    ctx.state = 'suspended';
    ctx.resume = vi.fn(async () => { throw new Error('not allowed'); });
    const player = createTonePlayer({ createContext: () => ctx, insideApp: () => false });
    await player.previewToneMode('pebble', 0.58);
    expect(ctx.sources).toHaveLength(0);
  });

  it('synthesises a bounded click that starts and ends at zero', () => {
    const click = synthesizeClick(44100, 5349633, 1);
    expect(click).toHaveLength(Math.floor(0.036 * 44100));
    expect(click[0]).toBe(0);
    expect(click[click.length - 1]).toBe(0);
    expect(Math.max(...click.map(Math.abs))).toBeCloseTo(0.68, 2);
    const again = synthesizeClick(44100, 5349633, 1);
    expect(Array.from(again)).toEqual(Array.from(click));
  });

  it('draws mulberry32 values in [0, 1)', () => {
    const random = mulberry32(1);
    const values = Array.from({ length: 1000 }, random);
    expect(values.every((v) => v >= 0 && v < 1)).toBe(true);
    expect(mulberry32(1)()).toBe(values[0]);
  });
});
