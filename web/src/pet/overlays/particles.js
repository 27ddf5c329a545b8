// Particle bursts and emitters over the pet: hearts, blush dots, stars, confetti ribbons, the
// sleep-bubble pop, and the small sparks of key strikes. Positions are stage pixels.
const TAU = Math.PI * 2;
const LEDGE_CUT_Y = 175.5;

const range = (rand, lo, hi) => lo + (hi - lo) * rand();
const pick = (colors, i) => colors[i % colors.length];

// [count, shape, x range, y range (perched y range), velocity maker, size, life, colours]
const BURSTS = {
  heart: { count: 6, shape: 'heart', x: [70, 118], y: [68, 82], yp: [42, 56], vx: 7.5, vy: [16, 27], size: [2.5, 3.7], life: [1, 1.28], colors: ['#FB7185', '#FDA4AF'] },
  blush: { count: 6, shape: 'dot', x: [68, 120], y: [125, 139], yp: [91, 105], vx: 11, vy: [11, 21], size: [2.2, 3.1], life: [0.78, 0.98], colors: ['#FDA4AF', '#F472B6'] },
  tail_star: { count: 7, shape: 'star', x: [28, 64], y: [130, 154], yp: [136, 160], vxRange: [-8, 10], vy: [12, 26], size: [2, 3.1], life: [0.9, 1.15], colors: ['#FACC15', '#7DD3FC'] },
  dizzy_star: { count: 7, shape: 'star', x: [64, 122], y: [64, 78], yp: [36, 50], vx: 13, vy: [11, 23], size: [2.1, 3.2], life: [1.1, 1.35], colors: ['#FDE047', '#38BDF8'] },
  copied: { count: 6, shape: 'star', x: [68, 120], y: [66, 90], yp: [32, 56], vx: 10, vy: [14, 28], size: [2, 3.3], life: [0.95, 1.35], colors: ['#FACC15', '#34D399'] },
};
const CONFETTI_COLORS = ['#FACC15', '#FB7185', '#38BDF8', '#A78BFA', '#34D399', '#F472B6'];

export class ParticleField {
  constructor(rand = Math.random) {
    this.rand = rand;
    this.items = [];
    this.danceClock = 0;
    this.castClock = 0;
  }

  get count() {
    return this.items.length;
  }

  clear() {
    this.items = [];
  }

  add(p) {
    this.items.push({ age: 0, rotation: 0, spin: 0, gravity: 0, ...p });
  }

  burst(kind, perched) {
    const r = this.rand;
    if (kind === 'confetti') {
      for (let i = 0; i < 16; i += 1) {
        const angle = (-90 + range(r, -49, 49)) * (Math.PI / 180);
        const speed = range(r, 36, 74);
        this.add({
          shape: i % 3 === 0 ? 'star' : 'ribbon', x: range(r, 78, 110), y: perched ? 76 : 92,
          vx: Math.cos(angle) * speed, vy: Math.sin(angle) * speed - 12, size: range(r, 2.3, 3.7),
          life: range(r, 1.2, 1.55), color: pick(CONFETTI_COLORS, i), gravity: 64,
          rotation: range(r, 0, TAU), spin: range(r, -5.5, 5.5),
        });
      }
      return;
    }
    if (kind === 'sleep_pop') {
      for (let i = 0; i < 8; i += 1) {
        const angle = (i / 8) * TAU;
        const speed = range(r, 16, 32);
        this.add({
          shape: 'dot', x: 108, y: perched ? 104 : 118, vx: Math.cos(angle) * speed,
          vy: Math.sin(angle) * speed - 6, size: range(r, 1.6, 2.6), life: range(r, 0.62, 0.8),
          color: pick(['#7DD3FC', '#DDD6FE'], i), gravity: 22,
        });
      }
      return;
    }
    const spec = BURSTS[kind];
    if (!spec) return;
    for (let i = 0; i < spec.count; i += 1) {
      const [ylo, yhi] = perched ? spec.yp : spec.y;
      this.add({
        shape: spec.shape, x: range(r, spec.x[0], spec.x[1]), y: range(r, ylo, yhi),
        vx: spec.vxRange ? range(r, spec.vxRange[0], spec.vxRange[1]) : range(r, -spec.vx, spec.vx),
        vy: -range(r, spec.vy[0], spec.vy[1]), size: range(r, spec.size[0], spec.size[1]),
        life: range(r, spec.life[0], spec.life[1]), color: pick(spec.colors, i),
      });
    }
  }

  perchedKeySpark(x) {
    if (this.items.length >= 10) return;
    const r = this.rand;
    this.add({
      shape: 'dot', x: x + range(r, -3, 3), y: range(r, 168.5, 170.5), vx: range(r, -5, 5), vy: -range(r, 10, 18),
      size: range(r, 1.15, 1.8), life: 0.34, color: r() < 0.65 ? '#FDE047' : '#7DD3FC',
    });
  }

  desktopKeySpark(side) {
    const r = this.rand;
    const sign = side === 'right' ? 1 : -1;
    this.add({
      shape: 'star', x: side === 'right' ? 106 : 79, y: 150, vx: sign * range(r, 7, 16), vy: -range(r, 13, 23),
      size: range(r, 1.5, 2.5), life: 0.4, color: '#FDE047',
    });
  }

  /** Timed emitters of the dancing loop and of casting or thinking. */
  emit(dt, { dancing, casting, perched, accent }) {
    const r = this.rand;
    if (dancing) {
      this.danceClock += dt;
      while (this.danceClock >= 0.28) {
        this.danceClock -= 0.28;
        this.add({ shape: 'star', x: range(r, 42, 146), y: range(r, 78, 126), vx: range(r, -8, 8), vy: -range(r, 16, 30), size: range(r, 1.8, 3.2), life: 0.95, color: r() < 0.5 ? '#FDE047' : '#38BDF8' });
      }
    } else {
      this.danceClock = 0;
    }
    if (casting) {
      this.castClock += dt;
      while (this.castClock >= 0.16) {
        this.castClock -= 0.16;
        if (this.items.length >= 18) continue;
        const colors = [accent, '#FDE047', '#7DD3FC'];
        this.add({ shape: 'dot', x: range(r, 46, 142), y: perched ? range(r, 108, 156) : range(r, 116, 164), vx: range(r, -7, 7), vy: -range(r, 18, 34), size: range(r, 1.5, 2.7), life: 0.85, color: colors[Math.floor(r() * 3) % 3] });
      }
    } else {
      this.castClock = 0;
    }
  }

  step(dt, perched) {
    const kept = [];
    for (const p of this.items) {
      p.age += dt;
      if (p.age >= p.life) continue;
      p.vy += p.gravity * dt;
      p.rotation += p.spin * dt;
      p.x += p.vx * dt;
      p.y += p.vy * dt;
      if (perched && p.y > LEDGE_CUT_Y) continue;
      kept.push(p);
    }
    this.items = kept;
  }

  draw(ctx) {
    for (const p of this.items) {
      const alpha = Math.sin(Math.PI * (p.age / p.life)) * 0.92;
      if (!(alpha > 0)) continue;
      ctx.save();
      ctx.globalAlpha = alpha;
      ctx.fillStyle = p.color;
      const x = p.shape === 'heart' ? p.x + Math.sin(p.age * 8) * 1.6 : p.x;
      ctx.translate(x, p.y);
      if (p.shape === 'ribbon') {
        ctx.rotate(p.rotation);
        const h = 1.1 * p.size * Math.abs(Math.cos(1.7 * p.rotation));
        ctx.fillRect(-1.15 * p.size, -h / 2, 2.3 * p.size, h);
      } else if (p.shape === 'star') {
        ctx.rotate(p.rotation);
        fourPointStar(ctx, p.size, 0.38);
        ctx.fill();
      } else if (p.shape === 'heart') {
        heartPath(ctx, p.size);
        ctx.fill();
      } else {
        ctx.beginPath();
        ctx.arc(0, 0, p.size / 2, 0, TAU);
        ctx.fill();
      }
      ctx.restore();
    }
  }
}

/** A four-pointed star of outer radius r centred at the origin. */
export function fourPointStar(ctx, r, waist = 0.195) {
  ctx.beginPath();
  ctx.moveTo(0, -r);
  ctx.quadraticCurveTo(r * waist, -r * waist, r, 0);
  ctx.quadraticCurveTo(r * waist, r * waist, 0, r);
  ctx.quadraticCurveTo(-r * waist, r * waist, -r, 0);
  ctx.quadraticCurveTo(-r * waist, -r * waist, 0, -r);
  ctx.closePath();
}

function heartPath(ctx, s) {
  ctx.beginPath();
  ctx.moveTo(0, s * 0.9);
  ctx.bezierCurveTo(-s * 1.6, -s * 0.1, -s * 0.6, -s * 1.2, 0, -s * 0.35);
  ctx.bezierCurveTo(s * 0.6, -s * 1.2, s * 1.6, -s * 0.1, 0, s * 0.9);
  ctx.closePath();
}
