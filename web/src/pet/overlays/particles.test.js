import { describe, expect, it } from 'vitest';
import { ParticleField } from './particles.js';

// A random source that gives the lowest and the highest value of every range in turn.
const lowest = () => 0;
const highest = () => 0.999999;

// Mulberry32: a seeded source for runs over many draws.
function seeded(seed) {
  let a = seed;
  return () => {
    a = (a + 0x6d2b79f5) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const spread = (items, key) => [Math.min(...items.map((p) => p[key])), Math.max(...items.map((p) => p[key]))];

describe('particle bursts', () => {
  // kind, perched, count, shapes, life range, origin x and y ranges, colours in turn
  it.each([
    ['heart', false, 6, ['heart'], [1, 1.28], [70, 118], [68, 82], ['#FB7185', '#FDA4AF']],
    ['heart', true, 6, ['heart'], [1, 1.28], [70, 118], [42, 56], ['#FB7185', '#FDA4AF']],
    ['blush', false, 6, ['dot'], [0.78, 0.98], [68, 120], [125, 139], ['#FDA4AF', '#F472B6']],
    ['tail_star', true, 7, ['star'], [0.9, 1.15], [28, 64], [136, 160], ['#FACC15', '#7DD3FC']],
    ['dizzy_star', false, 7, ['star'], [1.1, 1.35], [64, 122], [64, 78], ['#FDE047', '#38BDF8']],
    ['copied', true, 6, ['star'], [0.95, 1.35], [68, 120], [32, 56], ['#FACC15', '#34D399']],
    ['confetti', false, 16, ['star', 'ribbon'], [1.2, 1.55], [78, 110], [92, 92],
      ['#FACC15', '#FB7185', '#38BDF8', '#A78BFA', '#34D399', '#F472B6']],
    ['confetti', true, 16, ['star', 'ribbon'], [1.2, 1.55], [78, 110], [76, 76], ['#FACC15']],
    ['sleep_pop', false, 8, ['dot'], [0.62, 0.8], [108, 108], [118, 118], ['#7DD3FC', '#DDD6FE']],
  ])('%s (perched %s): %i particles, their life, origin and colours', (kind, perched, count, shapes, life, x, y, colours) => {
    for (const rand of [lowest, highest]) {
      const field = new ParticleField(rand);
      field.burst(kind, perched);
      expect(field.count).toBe(count);
      const items = field.items;
      expect([...new Set(items.map((p) => p.shape))].sort()).toEqual([...shapes].sort());
      const [lo, hi] = spread(items, 'life');
      expect(lo).toBeGreaterThanOrEqual(life[0] - 1e-9);
      expect(hi).toBeLessThanOrEqual(life[1] + 1e-9);
      expect(spread(items, 'x')[0]).toBeGreaterThanOrEqual(x[0] - 1e-9);
      expect(spread(items, 'x')[1]).toBeLessThanOrEqual(x[1] + 1e-9);
      expect(spread(items, 'y')[0]).toBeGreaterThanOrEqual(y[0] - 1e-9);
      expect(spread(items, 'y')[1]).toBeLessThanOrEqual(y[1] + 1e-9);
      colours.forEach((colour, i) => expect(items[i].color).toBe(colour));
    }
    // Each range is used whole: the lowest draw starts at its bottom, the highest at its top.
    const low = new ParticleField(lowest);
    low.burst(kind, perched);
    const high = new ParticleField(highest);
    high.burst(kind, perched);
    expect(Math.min(...low.items.map((p) => p.life))).toBeCloseTo(life[0], 5);
    expect(Math.max(...high.items.map((p) => p.life))).toBeCloseTo(life[1], 5);
  });

  it('every third confetti piece is a star and confetti falls under gravity; an unknown kind adds nothing', () => {
    const field = new ParticleField(seeded(3));
    field.burst('confetti', false);
    expect(field.items.map((p) => p.shape === 'star')).toEqual(Array.from({ length: 16 }, (_, i) => i % 3 === 0));
    const before = field.items.map((p) => p.vy);
    field.step(0.1, false);
    field.items.forEach((p, i) => expect(p.vy).toBeCloseTo(before[i] + 6.4, 6));
    field.burst('fireworks', false);
    expect(field.count).toBe(16);
  });

  it('removes a particle at its life: the hearts of a pat are gone by 1.28 s, not before 1.0 s', () => {
    for (const seed of [1, 2, 3]) {
      const field = new ParticleField(seeded(seed));
      field.burst('heart', false);
      let t = 0;
      while (t < 0.98) {
        field.step(1 / 60, false);
        t += 1 / 60;
      }
      expect(field.count).toBe(6);
      while (t < 1.3) {
        field.step(1 / 60, false);
        t += 1 / 60;
      }
      expect(field.count).toBe(0);
    }
  });
});

describe('key sparks', () => {
  it('a perched key spark starts just above the ledge, rises, and is never drawn below it', () => {
    const rand = seeded(7);
    const field = new ParticleField(rand);
    const seen = [];
    for (let strike = 0; strike < 200; strike += 1) {
      field.perchedKeySpark(80.5 + (strike % 3) * 13.5);
      expect(field.count).toBeLessThanOrEqual(10);
      for (let f = 0; f < 4; f += 1) {
        field.step(1 / 60, true);
        seen.push(...field.items.map((p) => p.y));
      }
    }
    expect(seen.length).toBeGreaterThan(100);
    expect(Math.max(...seen)).toBeLessThanOrEqual(175.5);
    expect(Math.min(...seen)).toBeGreaterThan(150); // a short rise, 0.34 s at most 18 px/s
  });

  it('no perched spark is added once ten particles fly; a perched pet drops what falls below the ledge', () => {
    const field = new ParticleField(seeded(1));
    for (let i = 0; i < 12; i += 1) field.perchedKeySpark(94);
    expect(field.count).toBe(10);
    field.clear();
    field.add({ shape: 'dot', x: 90, y: 174, vx: 0, vy: 40, size: 2, life: 1, color: '#FDE047' });
    field.step(0.05, false);
    expect(field.count).toBe(1); // on the desktop it may fall on
    field.step(0.05, true);
    expect(field.count).toBe(0);
  });

  it('a desktop key spark rises from the striking paw', () => {
    for (const [side, x, sign] of [['left', 79, -1], ['right', 106, 1]]) {
      const field = new ParticleField(seeded(5));
      field.desktopKeySpark(side);
      const [spark] = field.items;
      expect(spark).toMatchObject({ shape: 'star', x, y: 150, life: 0.4, color: '#FDE047' });
      expect(Math.sign(spark.vx)).toBe(sign);
      expect(spark.vy).toBeLessThan(-12);
    }
  });
});

describe('timed emitters', () => {
  it('emit a star every 0.28 s while dancing and a dot every 0.16 s while casting, under 18 particles', () => {
    const field = new ParticleField(seeded(9));
    field.emit(1.0, { dancing: true, casting: false, perched: false, accent: 'rgba(1, 2, 3, 1)' });
    expect(field.count).toBe(3);
    field.clear();
    field.emit(0.5, { dancing: false, casting: true, perched: true, accent: 'rgba(1, 2, 3, 1)' });
    expect(field.count).toBe(3);
    expect(field.items.every((p) => p.y >= 108 && p.y <= 156)).toBe(true);
    field.emit(10, { dancing: false, casting: true, perched: false, accent: 'rgba(1, 2, 3, 1)' });
    expect(field.count).toBe(18);
  });
});
