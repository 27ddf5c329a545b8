// The little star spirit that floats above the pet: it spawns, follows the head, reacts to key
// strikes, pats and combos, and hides (with its own animations) while the pet sleeps or is dizzy.
import { fourPointStar } from './particles.js';

const SPAWN_DELAY_MS = 120;
const SPAWN_MS = 460;
const DESPAWN_MS = 320;
const HIDING_CLIPS = ['sleepy_start', 'sleepy_loop', 'dizzy_single'];

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const easeOut = (t) => 1 - (1 - t) ** 3;
const backOut = (t, s = 1.85) => 1 + (s + 1) * (t - 1) ** 3 + s * (t - 1) ** 2;

export class SpiritCompanion {
  constructor(now) {
    this.phase = 'boot_wait';
    this.bootAt = now;
    this.phaseAt = now;
    this.x = 94;
    this.vx = 0;
    this.baseY = 19;
    this.anchored = false;
    this.spin = 0;
    this.lastStrikeAt = -Infinity;
    this.lastPatAt = -Infinity;
    this.lastComboAt = -Infinity;
  }

  notify(kind, now) {
    if (kind === 'strike') this.lastStrikeAt = now;
    else if (kind === 'pat') this.lastPatAt = now;
    else if (kind === 'combo') this.lastComboAt = now;
  }

  setPhase(phase, now) {
    this.phase = phase;
    this.phaseAt = now;
  }

  /** ctx: {now, dt, head:{x,y}, mirrored, perched, reducedMotion, hiding inputs...} */
  step(ctx) {
    const { now, dt, reducedMotion } = ctx;
    const tx = clamp(ctx.mirrored ? 180 - ctx.headX : ctx.headX, 34, 146);
    const ty = ctx.perched ? Math.max(44, ctx.headY - 83) : Math.max(15, ctx.headY - 72);
    if (!this.anchored || reducedMotion) {
      this.x = tx;
      this.vx = 0;
      this.baseY = ty;
      this.anchored = true;
    } else {
      let left = Math.min(dt, 0.25);
      while (left > 0) {
        const h = Math.min(0.05, left);
        left -= h;
        const accel = 484 * (tx - this.x) - 2 * 0.88 * 22 * this.vx;
        this.vx += accel * h;
        this.x += this.vx * h;
      }
      if (Math.abs(tx - this.x) < 0.04 && Math.abs(this.vx) < 0.12) {
        this.x = tx;
        this.vx = 0;
      }
      this.baseY += (ty - this.baseY) * (1 - Math.exp(-18 * dt));
    }

    const hiding = ctx.farewell || ctx.motion === 'sleepy' || ctx.motion === 'dizzy' || HIDING_CLIPS.includes(ctx.clip);
    const age = now - this.phaseAt;
    switch (this.phase) {
      case 'boot_wait':
        if (hiding) this.setPhase('hidden', now);
        else if (reducedMotion) this.setPhase('visible', now);
        else if (now - this.bootAt >= SPAWN_DELAY_MS) this.setPhase('spawning', now);
        break;
      case 'hidden':
      case 'despawning':
        if (!hiding) this.setPhase(reducedMotion ? 'visible' : 'spawning', now);
        else if (this.phase === 'despawning' && age >= DESPAWN_MS) this.setPhase('hidden', now);
        break;
      case 'visible':
      case 'spawning':
        if (hiding) this.setPhase(reducedMotion ? 'hidden' : 'despawning', now);
        else if (this.phase === 'spawning' && age >= SPAWN_MS) this.setPhase('visible', now);
        break;
      default:
        break;
    }
    if (ctx.casting) this.spin += (Math.PI / 2) * dt;
    else this.spin *= 0.02 ** dt;
    if (Math.abs(this.spin) < 0.001) this.spin = 0;
  }

  /** Whether the spirit needs continuous frames. */
  animating(ctx) {
    const { now } = ctx;
    if (this.phase === 'hidden') return false;
    if (this.phase !== 'visible') return true;
    if (ctx.casting || ctx.dancing || ctx.clip === 'pat_single' || ctx.clip === 'combo_cheer_single') return true;
    if (now - this.lastStrikeAt < 180 || now - this.lastPatAt < 430 || now - this.lastComboAt < 560) return true;
    return Math.abs(this.vx) > 0.35 || this.spin !== 0;
  }

  /** Draws the spirit; `breathing` false keeps it still (a held frame does not breathe). */
  draw(g, ctx) {
    if (this.phase === 'hidden' || this.phase === 'boot_wait') return;
    const { now, accent } = ctx;
    let sx = 0.84;
    let sy = 0.84;
    let alpha = 1;
    let dy = 0;
    let angle = 0;
    let outline = '#6EE0FC';
    let glow = 'rgba(125, 211, 252, 0.35)';
    const age = now - this.phaseAt;
    if (ctx.breathing) {
      const wave = Math.sin(now * 0.00264);
      sx *= 1 + 0.045 * wave;
      sy *= 1 + 0.045 * wave;
      dy += 1.8 * wave;
    }
    if (ctx.casting) {
      sx *= 1.12;
      sy *= 1.12;
      outline = accent;
      glow = accent;
    }
    angle += this.spin;
    if (ctx.dancing) {
      angle += (14 * Math.PI / 180) * Math.sin(now * 0.0086);
      dy -= 2.4 * Math.abs(Math.sin(now * 0.0086));
      outline = '#FACC15';
    }
    const sinceStrike = now - this.lastStrikeAt;
    if (sinceStrike < 165) {
      const k = 1 - sinceStrike / 165;
      sx *= 1 + 0.16 * k;
      sy *= 1 + 0.16 * k;
      angle += (8.5 * Math.PI / 180) * k;
      dy -= 1.1 * k;
    }
    if (ctx.clip === 'pat_single' || now - this.lastPatAt < 420) {
      sx *= 1.12;
      sy *= 0.84;
      dy += 5;
      outline = '#FDA4AF';
    }
    const sinceCombo = now - this.lastComboAt;
    if (ctx.clip === 'combo_cheer_single' || sinceCombo < 540) {
      angle += Math.PI * 2 * easeOut(clamp(sinceCombo / 540, 0, 1));
      sx *= 1.18;
      sy *= 1.18;
      outline = '#FACC15';
    }
    if (ctx.clip === 'sip_cocoa_single') outline = '#FCD34D';

    if (this.phase === 'spawning') {
      if (age < 110) {
        const t = age / 110;
        sx *= 0.22 + 0.52 * t;
        sy *= 0.92 * t;
        alpha = 0.36 + 0.64 * t;
        dy += 5.4 * (1 - t);
        angle += ((-18 + 14 * t) * Math.PI) / 180;
        this.flash(g, this.x, this.baseY, t);
      } else if (age < 280) {
        const t = backOut((age - 110) / 170);
        sx *= 0.74 + (1.22 - 0.74) * t;
        sy *= 0.92 + (1.18 - 0.92) * t;
      } else {
        const t = (age - 280) / 1000;
        const wobble = 0.2 * Math.exp(-t / 0.076 * 0.76) * Math.cos(24 * t * Math.PI * 2 / 6);
        sx *= 1 + wobble;
        sy *= 1 - wobble;
      }
    } else if (this.phase === 'despawning') {
      if (age < 90) {
        const t = age / 90;
        sx *= 1 + 0.14 * t;
        sy *= 1 + 0.14 * t;
        angle -= (12 * Math.PI / 180) * t;
      } else if (age < 220) {
        const t = (age - 90) / 130;
        sx *= 1.14 * (1 - 0.7 * t);
        sy *= 1.14 * (1 - 0.7 * t);
        alpha = 1 - 0.68 * t;
        dy -= 10 * t;
        angle += ((-12 + 44 * t) * Math.PI) / 180;
        this.embers(g, this.x, this.baseY - 10 * t, t);
      } else {
        alpha = 0;
      }
    }
    if (!(alpha > 0)) return;
    g.save();
    if (ctx.perched) {
      g.beginPath();
      g.rect(0, 0, 180, 177.5);
      g.clip();
    }
    g.globalAlpha = alpha;
    g.translate(this.x, this.baseY + dy);
    const halo = g.createRadialGradient(0, 0, 0, 0, 0, 14.8);
    halo.addColorStop(0, glow);
    halo.addColorStop(1, 'rgba(255, 255, 255, 0)');
    g.fillStyle = halo;
    g.beginPath();
    g.arc(0, 0, 14.8, 0, Math.PI * 2);
    g.fill();
    g.rotate(angle);
    g.scale(sx, sy);
    fourPointStar(g, 8.2, 0.195);
    g.fillStyle = '#FFFEF2';
    g.fill();
    g.lineWidth = 1.38;
    g.strokeStyle = outline;
    g.stroke();
    g.beginPath();
    g.arc(0, 0, 1.35, 0, Math.PI * 2);
    g.fillStyle = '#FEF08A';
    g.fill();
    g.restore();
  }

  flash(g, x, y, t) {
    g.save();
    g.globalAlpha = 1 - t;
    g.strokeStyle = 'rgba(186, 230, 253, 0.9)';
    g.lineWidth = 1.2;
    g.beginPath();
    g.arc(x, y, 3.5 + 12.5 * t, 0, Math.PI * 2);
    g.stroke();
    g.restore();
  }

  embers(g, x, y, t) {
    g.save();
    g.globalAlpha = 1 - t;
    for (const [dx, color] of [[-5, '#FDE047'], [5, '#7DD3FC']]) {
      g.save();
      g.translate(x + dx, y - 8 * t);
      fourPointStar(g, 2.2, 0.3);
      g.fillStyle = color;
      g.fill();
      g.restore();
    }
    g.restore();
  }
}

/** The copy badge in the spirit's place for 2600 ms after a copy; p runs from 1 to 0. */
export function drawCopyBadge(g, x, y, p) {
  const t = 1 - p;
  const scale = t < 0.14 ? 0.72 + (1.08 - 0.72) * (t / 0.14) : 1;
  g.save();
  g.globalAlpha = Math.min(1, 2.2 * p);
  g.translate(x, y);
  g.strokeStyle = 'rgba(16, 185, 129, 0.5)';
  g.lineWidth = 1.2;
  g.beginPath();
  g.arc(0, 0, 10 + 15 * t, 0, Math.PI * 2);
  g.stroke();
  const glow = g.createRadialGradient(0, 0, 0, 0, 0, 13);
  glow.addColorStop(0, 'rgba(16, 185, 129, 0.35)');
  glow.addColorStop(1, 'rgba(16, 185, 129, 0)');
  g.fillStyle = glow;
  g.beginPath();
  g.arc(0, 0, 13, 0, Math.PI * 2);
  g.fill();
  g.scale(scale, scale);
  g.beginPath();
  g.arc(0, 0, 7.6, 0, Math.PI * 2);
  g.fillStyle = '#10B981';
  g.fill();
  g.lineWidth = 1.2;
  g.strokeStyle = '#ECFDF5';
  g.stroke();
  g.beginPath();
  g.moveTo(-3.2, 0.2);
  g.lineTo(-0.9, 2.6);
  g.lineTo(3.4, -2.4);
  g.strokeStyle = '#FFFFFF';
  g.lineWidth = 1.6;
  g.lineCap = 'round';
  g.stroke();
  g.restore();
}
