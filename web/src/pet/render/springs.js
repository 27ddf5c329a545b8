// The body's physics: bounce from impulses, the landing spring, the drag tilt, gaze lean and the
// role showcase glow. Each reports whether it is still moving so the renderer can go quiet.
const settle = (v, eps) => (Math.abs(v) < eps ? 0 : v);

export class BodyMotion {
  constructor() {
    this.bounce = 0;
    this.land = { x: 0, v: 0 };
    this.tilt = { angle: 0, v: 0 };
    this.dragSpeed = 0;
    this.gaze = { x: 0, y: 0 };
    this.glow = 0;
    this.glowChanging = false;
    this.gazeChanging = false;
  }

  impulse(strength) {
    if (strength > 0) this.bounce = Math.max(this.bounce, strength);
  }

  landImpulse() {
    this.land = { x: 0.065, v: 0.45 };
  }

  reset() {
    this.bounce = 0;
    this.land = { x: 0, v: 0 };
    this.tilt = { angle: 0, v: 0 };
    this.dragSpeed = 0;
  }

  /** ctx: {lifted, railSliding, dragVx, gazeTarget:{x,y}|null, followGaze, showcase} */
  step(dt, ctx) {
    this.bounce *= 0.04 ** dt;
    if (this.bounce < 0.0005) this.bounce = 0;

    if (this.land.x !== 0 || this.land.v !== 0) {
      const a = -240 * this.land.x - 18.5 * this.land.v;
      this.land.v += a * dt;
      this.land.x += this.land.v * dt;
      if (Math.abs(this.land.x) < 0.0006 && Math.abs(this.land.v) < 0.008) this.land = { x: 0, v: 0 };
    }

    if (ctx.lifted || ctx.railSliding) {
      if (Number.isFinite(ctx.dragVx) && ctx.dragVx !== this.lastDragVx) this.dragSpeed = ctx.dragVx;
      this.lastDragVx = ctx.dragVx;
      this.dragSpeed *= 0.015 ** dt;
    } else {
      this.dragSpeed = 0;
      this.lastDragVx = undefined;
    }
    let target = 0;
    if (ctx.lifted) target = Math.max(-14, Math.min(14, -this.dragSpeed * 0.016));
    else if (ctx.railSliding) target = Math.max(-4.5, Math.min(4.5, this.dragSpeed * 0.0055));
    const ta = -196 * (this.tilt.angle - target) - 17.4 * this.tilt.v;
    this.tilt.v += ta * dt;
    this.tilt.angle += this.tilt.v * dt;
    if (Math.abs(this.tilt.angle - target) < 0.03 && Math.abs(this.tilt.v) < 0.15) this.tilt = { angle: target, v: 0 };

    const gx = ctx.followGaze ? (ctx.gazeTarget?.x ?? 0) : 0;
    const gy = ctx.followGaze ? (ctx.gazeTarget?.y ?? 0) : 0;
    const k = 1 - Math.exp(-14 * dt);
    const before = { ...this.gaze };
    this.gaze.x = settle(this.gaze.x + (gx - this.gaze.x) * k - gx, 0.002) + gx;
    this.gaze.y = settle(this.gaze.y + (gy - this.gaze.y) * k - gy, 0.002) + gy;
    this.gazeChanging = before.x !== this.gaze.x || before.y !== this.gaze.y;

    const glowTarget = ctx.showcase ? 1 : 0;
    const rate = ctx.showcase ? 11 : 7;
    const glowBefore = this.glow;
    this.glow += (glowTarget - this.glow) * (1 - Math.exp(-rate * dt));
    if (Math.abs(this.glow - glowTarget) < 0.005) this.glow = glowTarget;
    this.glowChanging = glowBefore !== this.glow;
  }

  /**
   * Whether only the bounce and the gaze move: both settle by the same law whatever the step, so
   * a tick between two drawn frames changes nothing on screen.
   */
  onlyDecaying() {
    return this.land.x === 0 && this.land.v === 0 && this.tilt.v === 0 && !(this.tilt.angle !== 0 && this.dragSpeed !== 0)
      && !this.glowChanging;
  }

  moving() {
    return this.bounce > 0.0008 || this.gazeChanging || !this.onlyDecaying();
  }
}
