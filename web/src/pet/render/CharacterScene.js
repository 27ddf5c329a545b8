// One character on one canvas: takes the page's props, steps clips, physics, spirit and particles,
// draws a frame, and says when the next frame is due (never, while nothing can change).
import { CLIP_NAMES, isPerchedClip, isPerchedLoop, mainClipOf, PRELOAD_PINNED, PREWARM_LATER, PREWARM_SOON } from '../motion/clips.js';
import { drawBackdrop } from '../overlays/backdrop.js';
import { drawBadge, drawFace, faceMood, FaceTiles } from '../overlays/face.js';
import { drawGestureStrokes, drawSpark, drawWarpedBody, gestureAmount } from '../overlays/gestures.js';
import { ParticleField } from '../overlays/particles.js';
import { drawRoleProps } from '../overlays/roleProps.js';
import { roleAccent, rgba } from '../overlays/roleColors.js';
import { drawCopyBadge, SpiritCompanion } from '../overlays/spirit.js';
import { ClipPlayer } from './ClipPlayer.js';
import { faceMasks, headRow } from './headRows.js';
import { MOTION_SLOT_MS, nextFrameDelay } from './pacing.js';
import { FRAME_HEIGHT, FRAME_WIDTH, frameWidthOf, framesInSheet } from './loadSheet.js';
import { BodyMotion } from './springs.js';

const SHEET_WAIT_MS = 420;
const DEGRADED_GAP_MS = 140;
const COPY_GLOW_MS = 2600;
// The panel shares the pet's web process: while it opens, the preload's queued decodes wait.
const PANEL_OPENING_HOLD_MS = 600;
const GAZE_CLIPS = ['idle_loop', 'peeking_loop', 'peeking_listen_loop', 'peeking_rest_loop', 'waiting_perk_loop', 'browsing_loop', 'cooldown_loop'];
const CASTING_CLIPS = ['thinking_start', 'thinking_loop', 'magic_cast_start', 'magic_cast_loop', 'peeking_magic_loop'];
const SHOWCASE_CLIPS = ['thinking_loop', 'magic_cast_loop', 'happy_loop', 'waiting_perk_loop', 'peeking_magic_loop'];

const changed = (a, b, key) => (a?.[key] ?? null) !== (b?.[key] ?? null);

export class CharacterScene {
  /**
   * deps: {sheets (SheetCache of body sheets by url), faces (SheetCache), sheetUrl(skin, clip),
   *        faceUrl, rand, createCanvas, now; optional standIns (SheetCache of the same sheets
   *        decoded at 1×) and wantsStandIns() (true while the body sheets are larger than that)}
   */
  constructor(deps) {
    this.deps = deps;
    const now = deps.now();
    this.props = {};
    this.player = new ClipPlayer('idle');
    this.body = new BodyMotion();
    this.particles = new ParticleField(deps.rand ?? Math.random);
    this.spirit = new SpiritCompanion(now);
    this.faceTiles = new FaceTiles(deps.createCanvas);
    this.lastTickAt = null;
    this.clipStartedAt = now;
    this.heldSheet = null; // {sheet, frame, clip} shown while the next sheet loads
    this.preloaded = false; // the preload has asked for every sheet it keeps
    this.copyAt = -Infinity;
    this.reaction = null; // {gesture, startedAt, durationMs}
    this.ambientCue = null;
    this.poseCue = null;
    this.lastKey = null;
    this.renderMode = 'normal';
    this.skin = null;
    this.clipSerial = -1;
    this.customArt = null;
    this.customArtKey = null;
    this.customRoles = [];
    this.scale = 2;
  }

  get clip() {
    return this.player.clip;
  }

  get shownState() {
    return this.player.shownState;
  }

  /** New props from the page; returns true when they can change the frame (callbacks do not). */
  update(next, now) {
    const prev = this.props;
    this.props = next;
    const keys = new Set([...Object.keys(prev), ...Object.keys(next)]);
    const relevant = [...keys].some((key) => typeof next[key] !== 'function' && next[key] !== prev[key]);
    if (!relevant) return false;
    if (next.skin !== this.skin) this.switchSkin(next.skin);
    if (next.interactive === false) {
      const clip = next.wallPose?.clip ?? mainClipOf(next.motionState);
      if (clip !== this.player.clip || next.cancelSerial !== prev.cancelSerial) {
        this.player.shownState = next.motionState;
        this.player.show(clip, next.wallPose?.speed ?? 1);
      }
    } else if (next.motionState !== prev.motionState || next.motionSerial !== prev.motionSerial) {
      if (next.motionState === this.player.shownState && next.motionSerial !== prev.motionSerial && prev.motionState !== undefined) {
        this.player.restart(next.motionState);
      } else if (prev.motionState === undefined) {
        this.player = new ClipPlayer(next.motionState ?? 'idle');
      } else {
        this.body.impulse(this.player.changeState(this.player.shownState, next.motionState ?? 'idle'));
      }
    }
    if (next.keyStrike && next.keyStrike.seq !== prev.keyStrike?.seq) this.keyStrike(next.keyStrike, now);
    if ((next.impulseSeq ?? 0) !== (prev.impulseSeq ?? 0)) this.body.impulse(next.impulseStrength ?? 0.018);
    if ((next.landImpulseSeq ?? 0) !== (prev.landImpulseSeq ?? 0)) this.body.landImpulse();
    if ((next.panelOpenedSeq ?? 0) !== (prev.panelOpenedSeq ?? 0)) {
      for (const cache of [this.deps.sheets, this.standIns()]) cache?.holdQueued(PANEL_OPENING_HOLD_MS);
    }
    if ((next.copiedPulseSeq ?? 0) !== (prev.copiedPulseSeq ?? 0) && prev.copiedPulseSeq !== undefined) {
      this.copyAt = now;
      this.body.impulse(0.018);
      this.particles.burst('copied', this.perched());
    }
    if (next.particleBurst && changed(next.particleBurst, prev.particleBurst, 'seq')) {
      this.particles.burst(next.particleBurst.kind, this.perched());
      if (next.particleBurst.kind === 'heart') this.spirit.notify('pat', now);
      if (next.particleBurst.kind === 'confetti') this.spirit.notify('combo', now);
    }
    if (next.reactionCue && changed(next.reactionCue, prev.reactionCue, 'serial')) {
      this.reaction = { ...next.reactionCue, startedAt: now };
    }
    if (next.ambient && changed(next.ambient, prev.ambient, 'serial')) this.ambientCue = { ...next.ambient, startedAt: now };
    if (!next.ambient) this.ambientCue = null;
    if (next.wallPose && changed(next.wallPose, prev.wallPose, 'serial')) this.poseCue = { ...next.wallPose, startedAt: now };
    if (!next.wallPose) this.poseCue = null;
    if (next.cancelSerial !== prev.cancelSerial && prev.cancelSerial !== undefined) {
      this.reaction = null;
      this.ambientCue = null;
      this.poseCue = null;
    }
    return true;
  }

  /** Returns true when the art changed (and the sheets were dropped for it). */
  setCustomArt(record) {
    const key = record ? JSON.stringify(record) : null;
    if (key === this.customArtKey) return false;
    this.customArtKey = key;
    this.customArt = record;
    this.reloadSheets();
    return true;
  }

  /** Drops the decoded body sheets, so that they decode again (for new art, or at a new size). */
  reloadSheets() {
    this.heldSheet = null;
    this.preloaded = Boolean(this.customArt); // custom art decodes on demand only
    this.deps.sheets.clear();
    this.deps.standIns?.clear();
    if (!this.customArt && this.skin) this.preload(this.skin);
  }

  // A non-interactive copy (the settings' scene rehearsal) shares the web process with the pet:
  // a second whole skin decoded there would double the pet's largest cost for a small preview, so
  // it decodes only what it shows.
  wantsWholeSkin() {
    return this.props.interactive !== false;
  }

  /** The user's own expert roles, whose accents colour the halo and props; true when they changed. */
  setCustomRoles(roles) {
    const list = Array.isArray(roles) ? roles : [];
    const accents = (rs) => rs.map((r) => `${r.id}=${r.accentHex}`).join(',');
    if (accents(list) === accents(this.customRoles)) return false;
    this.customRoles = list;
    return true;
  }

  /** Whether a sheet that just finished loading can change what is on screen. */
  wants(url) {
    if (url === this.deps.faceUrl) return true;
    const custom = this.customImage();
    if (custom) return url === custom.url;
    return [this.player.clip, this.props.wallPose?.fallback, 'idle_loop']
      .some((clip) => clip && url === this.deps.sheetUrl(this.skin, clip));
  }

  /** Releases every decoded sheet; the next update loads the skin again. */
  release() {
    this.preloadToken = null;
    this.deps.sheets.clear();
    this.deps.standIns?.clear();
    this.deps.faces.clear();
    this.heldSheet = null;
    this.faceTiles = new FaceTiles(this.deps.createCanvas);
    this.skin = null;
    this.lastKey = null;
  }

  switchSkin(skin) {
    this.skin = skin;
    this.reloadSheets();
    this.deps.faces.pin(this.deps.faceUrl);
  }

  // The resting clip decodes first, alone, so that the first frame is not held back; then the
  // clips a page needs soonest decode at once and the others 80 ms and 420 ms later, so that a
  // reaction finds its sheet decoded instead of starting on the resting pose. Where the whole
  // skin does not fit the byte bound (2×), the clips beyond the first group are prewarmed at 1×
  // as well: a reaction plays those, scaled, until its own full-size sheet is decoded.
  preload(skin) {
    const url = (clip) => this.deps.sheetUrl(skin, clip);
    const sheets = this.deps.sheets;
    const schedule = this.deps.schedule ?? ((fn, ms) => setTimeout(fn, ms));
    const token = (this.preloadToken = {});
    const current = () => this.preloadToken === token && !this.customArt;
    const prewarm = (clips) => () => {
      if (!current()) return;
      const standIns = this.standIns();
      for (const clip of clips) {
        standIns?.prewarm(url(clip));
        sheets.prewarm(url(clip));
      }
    };
    const [resting, ...rest] = PRELOAD_PINNED;
    sheets.pin(url(resting));
    if (!this.wantsWholeSkin()) {
      this.preloaded = true;
      return;
    }
    sheets.whenSettled(url(resting), () => {
      if (!current()) return;
      for (const clip of rest) sheets.pin(url(clip));
      schedule(prewarm(PREWARM_SOON), 80);
      schedule(() => {
        prewarm(PREWARM_LATER)();
        if (current()) this.preloaded = true;
      }, 420);
    });
  }

  /** True once everything the preload asked for is decoded (or failed): nothing queued, nothing loading. */
  sheetsSettled() {
    const busy = (cache) => Boolean(cache && (cache.loading.size || cache.queue.length));
    return Boolean(this.preloaded) && !busy(this.deps.sheets) && !busy(this.standIns());
  }

  /** The skin's clips whose full-size sheets are decoded now (none with custom art). */
  decodedClips() {
    if (!this.skin || this.customArt) return [];
    return CLIP_NAMES.filter((clip) => this.deps.sheets.has(this.deps.sheetUrl(this.skin, clip)));
  }

  keyStrike(strike, now) {
    const result = this.player.keyStrike(strike, now, { magicCasting: this.casting() });
    if (!result) return;
    this.spirit.notify('strike', now);
    if (result.perched) {
      if (result.spark) this.particles.perchedKeySpark(result.spark.x);
    } else {
      this.body.impulse(result.impulse);
      this.particles.desktopKeySpark(result.hand);
    }
  }

  perched() {
    return isPerchedClip(this.player.clip);
  }

  casting() {
    return Boolean(this.props.magicCasting);
  }

  customImage() {
    const art = this.customArt;
    if (!art) return null;
    if (art.mode === 'sprite_strip') return { url: art.dataUrls.all, frames: art.frameCount };
    const pose = { typing: 'typing', happy: 'happy', thinking: 'thinking' }[this.props.motionState];
    return { url: art.dataUrls[pose] ?? art.dataUrls.idle, frames: 1 };
  }

  /** The 1× copies a clip starts on while its full-size sheet decodes, or null when not in use. */
  standIns() {
    const { standIns, wantsStandIns } = this.deps;
    return standIns && wantsStandIns?.() ? standIns : null;
  }

  /**
   * A decoded sheet of `clip`: the full-size one, else (beyond the pinned group) its 1× stand-in;
   * a missing one starts loading.
   */
  sheetOf(clip) {
    const url = this.deps.sheetUrl(this.skin, clip);
    const full = this.deps.sheets.get(url);
    if (full || PRELOAD_PINNED.includes(clip)) return full;
    return this.standIns()?.get(url) ?? null;
  }

  /** The sheet to draw now: {sheet, frame, clip} or null, following the wait-then-fallback rule. */
  pickSheet(now) {
    const sheets = this.deps.sheets;
    const custom = this.customImage();
    if (custom) {
      const sheet = sheets.get(custom.url);
      return sheet ? { sheet, frame: Math.floor(this.player.frame) % custom.frames, clip: this.player.clip, frames: custom.frames } : null;
    }
    const clip = this.player.clip;
    const sheet = this.sheetOf(clip);
    if (sheet) return { sheet, frame: this.player.frameIndex(framesInSheet(sheet)), clip };
    if (this.heldSheet && now - this.clipStartedAt < SHEET_WAIT_MS && !sheets.hasFailed(this.deps.sheetUrl(this.skin, clip))) {
      return { ...this.heldSheet, holding: true };
    }
    for (const fallback of [this.props.wallPose?.fallback, 'idle_loop']) {
      if (!fallback) continue;
      const other = this.sheetOf(fallback);
      if (other) return { sheet: other, frame: Math.floor(this.player.frame) % framesInSheet(other), clip: fallback };
    }
    return null;
  }

  /**
   * Steps and draws at `now` when the frame differs from the last one. Returns the delay in ms to
   * the next due frame (Infinity: nothing will change until new props or a loaded sheet arrive).
   */
  tick(g, now, env) {
    const gap = this.lastTickAt === null ? 0 : now - this.lastTickAt;
    this.lastTickAt = now;
    const reducedMotion = Boolean(env.reducedMotion);
    const degraded = reducedMotion || gap > DEGRADED_GAP_MS;
    this.renderMode = reducedMotion ? 'reduced' : degraded ? 'degraded' : 'normal';
    const dt = Math.min(0.125, Math.max(0.001, gap / 1000));
    const props = this.props;
    const interactive = props.interactive !== false;

    if (this.player.clipSerial !== this.clipSerial) {
      this.clipSerial = this.player.clipSerial;
      this.clipStartedAt = now;
    }
    const pick0 = this.pickSheet(now);
    const fellBack = this.player.step(dt, {
      now, degraded, reducedMotion, magicCasting: this.casting(), holding: Boolean(pick0?.holding),
      wallPose: props.wallPose, interactive,
    });
    if (fellBack) env.onShownStateIdle?.();
    if (this.player.clipSerial !== this.clipSerial) {
      this.clipSerial = this.player.clipSerial;
      this.clipStartedAt = now;
    }
    const pick = this.pickSheet(now);
    if (pick && !pick.holding) this.heldSheet = { sheet: pick.sheet, frame: pick.frame, clip: pick.clip };

    const clip = this.player.clip;
    const perched = isPerchedClip(clip);
    const lifted = props.motionState === 'lifted';
    const casting = this.casting() || CASTING_CLIPS.includes(clip);
    const copyLeft = Math.max(0, 1 - (now - this.copyAt) / COPY_GLOW_MS);
    const copyGlow = copyLeft > 0;
    const showcase = Boolean(props.expertShowcase) || this.casting() || copyGlow || SHOWCASE_CLIPS.includes(clip);
    const gazeTarget = props.gazeOffset ? { x: props.gazeOffset.gx ?? props.gazeOffset.x ?? 0, y: props.gazeOffset.gy ?? props.gazeOffset.y ?? 0 } : null;
    if (reducedMotion) {
      this.body.reset();
    }
    this.body.step(dt, {
      lifted, railSliding: Boolean(props.railSliding), dragVx: props.dragVx ?? 0, gazeTarget,
      followGaze: GAZE_CLIPS.includes(clip) && !casting, showcase,
    });
    if (reducedMotion) this.body.reset();

    const frameIndex = pick ? pick.frame : 0;
    const head = this.customArt ? null : headRow(pick?.clip ?? clip, frameIndex, perched);
    const mirrored = (props.facingDir ?? 1) < 0 && (clip.startsWith('walk_') || clip === 'edge_peek_single');
    const dancing = clip.startsWith('dancing');
    this.spirit.step({
      now, dt, headX: head?.x ?? 94, headY: head?.y ?? 91, mirrored, perched, reducedMotion,
      farewell: props.farewell, motion: props.motionState, clip, casting,
    });
    const accent = roleAccent(props.activeExpert, this.customRoles);
    if (!degraded) this.particles.emit(dt, { dancing: clip === 'dancing_loop', casting, perched, accent: rgba(accent) });
    if (degraded) this.particles.clear();
    else this.particles.step(dt, perched);

    const cue = this.activeCue(clip, now);
    // Magic casting holds reactions back; a thinking clip (an agent at work) does not.
    const amount = this.casting() ? 0 : gestureAmount(cue, now, degraded);
    const mood = faceMood({ expression: props.expression, clip, frame: frameIndex, gaze: this.body.gaze, casting: this.casting() });
    const spiritCtx = { now, casting, dancing, clip };
    // Besides the body, what moves on its own clock and wants every display frame.
    const sceneMoving = amount > 0 || this.spirit.animating(spiritCtx) || copyGlow || casting;
    const moving = this.body.moving() || sceneMoving;
    // Live particles moved since the last tick: no two of their frames are the same.
    const key = [
      this.skin, pick?.clip, pick?.sheet ? frameIndex : '✦', mirrored, mood, cue?.gesture, amount.toFixed(3), this.renderMode,
      env.pixelRatio, this.spirit.phase, this.particles.count ? now : 0, props.bubbleText, this.customArt ? 1 : 0,
      moving ? Math.floor(now / MOTION_SLOT_MS) : 0, this.body.glow.toFixed(3), accent,
    ].join('|');
    if (key !== this.lastKey) {
      this.lastKey = key;
      this.draw(g, {
        now, pick, head, mirrored, perched, lifted, casting, dancing, copyLeft, mood, cue, amount, degraded,
        accent, breathing: !reducedMotion,
      });
      env.onDrawn?.({
        clip, drawn: pick?.sheet ? pick.clip : '', renderMode: this.renderMode,
        sheets: this.sheetsSettled() ? 'settled' : 'loading',
      });
    }

    const delay = nextFrameDelay({
      now,
      reducedMotion,
      moving,
      slotPaced: this.body.onlyDecaying() && !sceneMoving,
      particles: this.particles.count > 0,
      quietLoop: (clip === 'idle_loop' || clip === 'sleepy_loop') && !this.player.queue.length,
      frameAdvances: Boolean(pick) && !pick.holding && framesAdvance(this.player, pick),
      secondsToNextFrame: this.player.secondsToNextFrame(),
    });
    // A held sheet gives way to the fallback when its wait is over, loaded or not.
    return pick?.holding ? Math.min(delay, Math.max(1, SHEET_WAIT_MS - (now - this.clipStartedAt))) : delay;
  }

  activeCue(clip, now) {
    const live = (cue) => cue && now - cue.startedAt <= cue.durationMs;
    if (live(this.reaction)) return this.reaction;
    if ((isPerchedLoop(clip) || clip === 'peeking_start') && live(this.poseCue)) return this.poseCue;
    if (!isPerchedClip(clip) && live(this.ambientCue)) return this.ambientCue;
    return null;
  }

  draw(g, f) {
    const props = this.props;
    g.setTransform(this.scale, 0, 0, this.scale, 0, 0);
    g.clearRect(0, 0, 180, 220);
    const rgbaAccent = f.accent;
    drawBackdrop(g, {
      now: f.now, casting: f.casting || this.casting(), thinkingOnly: f.casting && !this.casting() && f.pick?.clip?.startsWith('thinking'),
      dancing: f.dancing, copyGlow: f.copyLeft > 0, perched: f.perched, accent: rgbaAccent,
    });
    g.save();
    if (f.perched) {
      g.beginPath();
      g.rect(0, 0, 180, 178);
      g.clip();
    }
    if (f.mirrored) {
      g.translate(180, 0);
      g.scale(-1, 1);
    }
    const pivotY = f.perched ? 178 : 48;
    g.translate(94, pivotY);
    g.rotate((this.body.tilt.angle * Math.PI) / 180);
    g.translate(-94, -pivotY);
    const s = this.body.bounce + this.body.land.x;
    const squashY = f.perched ? 178 : 188;
    g.translate(94, squashY);
    g.scale(1 + s, 1 - 0.85 * s);
    g.translate(-94, -squashY);
    if (!f.lifted) {
      const gz = this.body.gaze;
      const leanY = f.perched ? 162 : 146;
      g.translate(gz.x * 1.15, gz.y * 0.65);
      g.translate(94, leanY);
      g.rotate((gz.x * 1.35 * Math.PI) / 180);
      g.translate(-94, -leanY);
    }
    this.drawBody(g, f);
    g.restore();

    const spiritX = this.spirit.x;
    const spiritY = this.spirit.baseY;
    if (!this.customArt) {
      if (f.copyLeft > 0) drawCopyBadge(g, spiritX, spiritY, f.copyLeft);
      else this.spirit.draw(g, { now: f.now, accent: rgba(rgbaAccent), casting: f.casting, dancing: f.dancing, clip: f.pick?.clip ?? this.player.clip, perched: f.perched, breathing: f.breathing });
    }
    this.particles.draw(g);
    void props;
  }

  drawBody(g, f) {
    const props = this.props;
    if (!f.pick) {
      g.fillStyle = rgba(f.accent);
      g.font = '28px sans-serif';
      g.textAlign = 'center';
      g.textBaseline = 'middle';
      g.fillText('✦', 94, 120);
      return;
    }
    const { sheet, frame } = f.pick;
    // The user's own art is always cut in art-sized frames; an embedded sheet may be decoded smaller.
    const fw = this.customArt ? FRAME_WIDTH : frameWidthOf(sheet);
    const fh = this.customArt ? FRAME_HEIGHT : (fw * FRAME_HEIGHT) / FRAME_WIDTH;
    const paint = (ctx) => ctx.drawImage(sheet, frame * fw, 0, fw, fh, 0, 0, 180, 220);
    const head = f.head;
    const gesture = f.cue?.gesture;
    const canWarp = head?.known && !f.degraded && (gesture === 'ear' || gesture === 'nod');
    if (!(canWarp && drawWarpedBody(g, paint, gesture, f.amount, head))) paint(g);
    if (this.customArt) return;
    const atlas = this.deps.faces.get(this.deps.faceUrl);
    const mood = f.mood;
    const hx = head?.x ?? 94;
    const hy = head?.y ?? 91;
    if (mood && atlas && head?.known) {
      const tile = this.faceTiles.tile(atlas, mood, head.mask, faceMasks);
      if (tile) drawFace(g, tile, head, this.body.gaze);
    } else if (mood) {
      drawBadge(g, mood, hx + 30, hy - 20, {
        dip: gesture === 'nod' ? 4.5 * f.amount : 0,
        turn: gesture === 'ear' ? -0.32 * f.amount : 0,
      });
    }
    if (!canWarp) drawGestureStrokes(g, gesture, f.amount, hx, hy);
    if (gesture === 'spark') drawSpark(g, f.amount, hx + (head?.known ? 46 : 30), hy - 36);
    drawRoleProps(g, {
      role: props.activeExpert, opacity: this.body.glow, head, gaze: this.body.gaze, perched: f.perched,
      mirrored: f.mirrored, now: f.now, accent: f.accent,
    });
  }
}

function framesAdvance(player, pick) {
  return (pick.frames ?? 2) > 1 || player.queue.length > 0;
}
