// The pet page's decisions: native events, bus messages and clicks become motion states (through
// the arbiter), reactions, particles, expressions and bubbles. Plain object with injected clock,
// timers and shell calls; the page subscribes to its snapshot.
import { MotionArbiter } from '../motion/MotionArbiter.js';
import { P0_AMBIENT } from '../motion/priorities.js';
import { isFresh } from '../engine/SampleReceiver.js';
import { agentBubbleText } from './agentBubble.js';
import { dayKey, dayPeriod, GREETINGS } from './dayPeriod.js';

const TOUCH_GAP_MS = 55;
const CLIPBOARD_BUBBLE_GAP_MS = 25000;
const STALE_DRAG_MS = 180;
const AMBIENT_ROTATION = Object.freeze([['groom_ear', 1850], ['stretch_break', 2250], ['sip_cocoa', 2650]]);
const TOUCH = Object.freeze({
  cheek: { particles: 'blush', bubble: 'bubblePokeCheek', gesture: 'nod', emotion: 'curious', state: 'poke_cheek', ms: 1150, sfx: 'pet_poke' },
  tail: { particles: 'tail_star', bubble: 'bubbleTouchTail', gesture: 'spark', emotion: 'playful', state: 'tail_flick', ms: 1150, sfx: 'pet_tail' },
  head: { particles: 'heart', bubble: 'bubblePat', gesture: 'ear', emotion: 'caring', state: 'pat', ms: 950, sfx: 'pet_pat' },
});
const MAGIC_ACTIVE = (phase) => typeof phase === 'string' && phase !== 'idle';

export class PetController {
  /**
   * env: {now() (ms, wall clock), setTimeout, clearTimeout, texts(locale), invoke(cmd, args) → Promise,
   *       emitBus(message), insideApp, interruptEngine(), localHour(), localDate()}
   */
  constructor(env, { locale = 'zh-CN' } = {}) {
    this.env = env;
    this.arbiter = new MotionArbiter();
    this.listeners = new Set();
    this.timers = new Map();
    this.gone = false;
    this.s = {
      locale, motion: 'idle', motionSerial: 0, perched: false, activeExpert: 'software_architect',
      showcase: false, focusHold: false, keyStrike: null, copiedPulseSeq: 0, impulseSeq: 0, impulseStrength: 0.018, panelOpenedSeq: 0,
      reactionCue: null, bubble: null, magic: null, facingDir: 1, dragVx: 0, railSliding: false, landImpulseSeq: 0,
      gazeOffset: null, particleBurst: null, expressionOverride: null, farewell: false,
    };
    this.baseState = 'idle';
    this.dragging = false;
    this.dragStartAt = -Infinity;
    this.lastDragEndAt = -Infinity;
    this.magicActive = false;
    this.idleSecs = 0;
    this.rotation = 0;
    this.lastTouchAt = -Infinity;
    this.patTimes = [];
    this.comboLockUntil = -Infinity;
    this.lastInspireBubbleAt = -Infinity;
    this.greeted = new Set();
    this.lastAcceptedClickAt = -Infinity;
    this.reactionSerial = 0;
    this.particleSeq = 0;
    this.completionToken = null;
  }

  // --- plumbing ---

  snapshot() {
    return this.s;
  }

  subscribe(fn) {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  set(patch) {
    this.s = { ...this.s, ...patch };
    for (const fn of this.listeners) fn(this.s);
  }

  now() {
    return this.env.now();
  }

  texts() {
    return this.env.texts(this.s.locale);
  }

  timer(name, ms, fn) {
    this.cancelTimer(name);
    this.timers.set(name, this.env.setTimeout(() => {
      this.timers.delete(name);
      if (!this.gone) fn();
    }, ms));
  }

  cancelTimer(name) {
    if (this.timers.has(name)) this.env.clearTimeout(this.timers.get(name));
    this.timers.delete(name);
  }

  dispose() {
    this.gone = true;
    for (const name of [...this.timers.keys()]) this.cancelTimer(name);
    this.listeners.clear();
  }

  call(command, args = {}) {
    if (!this.env.insideApp) return Promise.resolve(null);
    return Promise.resolve().then(() => this.env.invoke(command, args));
  }

  sfx(cue) {
    if (this.env.insideApp) this.call('play_interaction_sfx', { cue }).catch(() => {});
  }

  // --- derived ---

  shownState() {
    if (this.s.perched) return 'peeking';
    return this.s.motion === 'peeking' ? 'idle' : this.s.motion;
  }

  hasLease() {
    return this.arbiter.hasActiveLease(this.now());
  }

  engineBlocked() {
    return this.dragging || this.magicActive || this.s.bubble !== null || this.hasLease();
  }

  castingVisuals() {
    const phase = this.s.magic?.phase;
    return phase === 'casting' || phase === 'pasting_back' || (this.s.perched && this.s.focusHold);
  }

  // --- building blocks ---

  impulse(strength = 0.018) {
    this.set({ impulseStrength: strength, impulseSeq: this.s.impulseSeq + 1 });
  }

  reaction(gesture, durationMs = 760) {
    this.reactionSerial += 1;
    this.set({ reactionCue: { gesture, serial: this.reactionSerial, durationMs } });
  }

  bubble(text, ms = 2600) {
    if (!text) return;
    this.set({ bubble: text });
    this.timer('bubble', ms, () => this.set({ bubble: null }));
  }

  clearBubble() {
    this.cancelTimer('bubble');
    if (this.s.bubble !== null) this.set({ bubble: null });
  }

  expression(emotion, ms = 1400) {
    this.set({ expressionOverride: emotion });
    this.timer('expression', ms, () => this.set({ expressionOverride: null }));
  }

  focusHold(on, ms = 35000) {
    if (!on) {
      this.cancelTimer('focus');
      if (this.s.focusHold) this.set({ focusHold: false });
      return;
    }
    this.set({ focusHold: true });
    this.timer('focus', ms, () => this.set({ focusHold: false }));
  }

  particles(kind) {
    this.particleSeq += 1;
    this.set({ particleBurst: { kind, seq: this.particleSeq } });
  }

  copiedPulse() {
    this.set({ copiedPulseSeq: this.s.copiedPulseSeq + 1 });
  }

  /** Confetti and a copy pulse; perched a spark gesture, otherwise the happy motion. */
  celebrate({ strength = 0.024, sparkMs = 920, emotion = 'playful', emotionMs, happyMs }) {
    this.particles('confetti');
    this.copiedPulse();
    if (this.s.perched) {
      this.impulse(strength);
      this.reaction('spark', sparkMs);
      this.expression(emotion, emotionMs);
    } else {
      this.override('happy', happyMs);
    }
  }

  show(state, restart = false) {
    if (restart) this.set({ motion: state, motionSerial: this.s.motionSerial + 1 });
    else if (state !== this.s.motion) this.set({ motion: state });
  }

  override(state, ms) {
    const now = this.now();
    const result = this.arbiter.requestOverride(state, ms, now);
    if (result.impulseBounce > 0) this.impulse(result.impulseBounce);
    if (!result.accepted) return result;
    if (!this.s.perched) this.env.interruptEngine?.();
    if (result.restartClip) this.show(result.effectiveState, true);
    this.completionToken = result.token;
    this.timer('completion', ms, () => {
      this.show(this.arbiter.completeToken(result.token, this.now()));
    });
    return result;
  }

  cancelCompletion() {
    this.cancelTimer('completion');
  }

  cancelAmbient() {
    const state = this.arbiter.cancelBelowOrEqual(P0_AMBIENT, this.now());
    if (!this.dragging) this.show(state);
  }

  ambient(state, ms) {
    const shown = this.s.motion;
    if (this.s.perched || this.dragging || this.magicActive || this.hasLease()) return false;
    if (!['idle', 'cooldown', 'fidget'].includes(shown)) return false;
    this.override(state, ms);
    return true;
  }

  applyBase(state) {
    if (typeof state !== 'string') return;
    const previous = this.baseState;
    this.baseState = state;
    const perched = state === 'peeking';
    if (perched !== this.s.perched) this.set({ perched });
    if (previous === 'peeking' && !perched) this.focusHold(false);
    const shown = this.arbiter.setBaseState(state, this.now());
    if (!this.dragging) this.show(shown);
    if (previous === 'sleepy' && state === 'idle' && !this.s.perched && !this.dragging && !this.hasLease()) {
      this.sfx('bubble_pop');
      this.particles('sleep_pop');
      this.timer('wake', 16, () => this.ambient('wake_blink', 1450));
    }
  }

  // --- native events ---

  handleEvent(name, payload) {
    if (this.gone) return;
    const handler = EVENT_HANDLERS[name];
    if (handler) handler.call(this, payload ?? null);
  }

  onKeyStrike(p) {
    this.cancelAmbient();
    this.idleSecs = 0;
    if (this.dragging || !p || !isFresh(p.observedAtMs, this.now())) return;
    this.set({ keyStrike: { hand: p.hand, seq: p.seq, kpm: p.kpm, state: p.state } });
    this.applyBase(p.state);
  }

  onActivityTick(p) {
    if (!p || !isFresh(p.observedAtMs, this.now())) return;
    if (Number.isFinite(p.idleSecs)) this.idleSecs = p.idleSecs;
    if (!['idle', 'fidget', 'cooldown'].includes(p.state)) this.cancelAmbient();
    if (p.clipboardJustCopied && !this.dragging) {
      this.copiedPulse();
      if (this.s.perched || p.state === 'peeking') {
        this.impulse(0.018);
        this.reaction('nod', 720);
        this.expression('curious', 1500);
      } else if (!this.magicActive && !this.hasLease() && ['idle', 'walking'].includes(this.s.motion)) {
        this.override('inspire_nod', 1200);
        const now = this.now();
        if (now - this.lastInspireBubbleAt >= CLIPBOARD_BUBBLE_GAP_MS) {
          this.lastInspireBubbleAt = now;
          this.bubble(this.texts().bubbleClipboardInspire, 2500);
        }
      }
    }
    if (this.s.motion === 'walking' && ['idle', 'fidget', 'sleepy'].includes(p.state)) {
      this.baseState = 'idle';
      this.arbiter.base = 'idle';
      return;
    }
    this.applyBase(p.state);
  }

  onAgentStatus(p) {
    if (this.dragging || this.magicActive || !p) return;
    this.cancelAmbient();
    if (p.status === 'idle') {
      this.focusHold(false);
      this.cancelCompletion();
      this.clearBubble();
      this.show(this.arbiter.clearAll());
      return;
    }
    const text = agentBubbleText(p, this.s.locale);
    if (!text) return;
    if (this.s.perched) {
      switch (p.status) {
        case 'thinking':
          this.focusHold(true, 45000);
          this.expression('focused', 4500);
          break;
        case 'waiting':
          this.focusHold(false);
          this.impulse(0.018);
          this.reaction('ear', 840);
          this.expression('curious', 4000);
          break;
        case 'done':
          this.focusHold(false);
          this.celebrate({ emotionMs: 2600 });
          break;
        default:
          this.focusHold(false);
          this.impulse(0.018);
          this.reaction('nod', 820);
          this.expression('caring', 2800);
      }
      this.bubble(text, 5500);
      return;
    }
    switch (p.status) {
      case 'thinking':
        this.override('thinking', 45000);
        this.bubble(text, 9000);
        break;
      case 'waiting':
        if (this.arbiter.lease?.state !== 'thinking' || !this.hasLease()) this.override('waiting_perk', 6000);
        this.bubble(text, 6500);
        break;
      case 'done':
        this.celebrate({ happyMs: 3000 });
        this.bubble(text, 4500);
        break;
      default:
        this.override('console_concern', 2600);
        this.bubble(text, 5500);
    }
  }

  onMagicState(p) {
    if (!p || typeof p !== 'object') return;
    this.set({ magic: p });
    const phase = p.phase;
    this.magicActive = MAGIC_ACTIVE(phase);
    if (this.magicActive) this.cancelAmbient();
    const perched = this.s.perched;
    if (phase === 'casting' || phase === 'pasting_back') {
      if (!perched) this.override('magic_cast', 65000);
    } else if (phase === 'success_undoable' || phase === 'clipboard_fallback') {
      this.celebrate({ emotionMs: 2200, happyMs: 3200 });
    } else if (phase === 'suggest_ready' || phase === 'awaiting_consent') {
      if (!perched && this.s.motion === 'idle') this.override('waiting_perk', 18000);
      else if (perched) {
        this.reaction('ear', 780);
        this.expression('curious', 2200);
      }
    } else if (phase === 'failed_recover') {
      if (perched) {
        this.reaction('nod', 760);
        this.expression('caring', 2000);
      } else {
        this.override('console_concern', 2400);
      }
    } else if (phase === 'idle' && ['magic_cast', 'waiting_perk'].includes(this.s.motion)) {
      this.cancelCompletion();
      this.show(this.arbiter.clearAll());
    }
  }

  onDragMotion(p) {
    if (!p) return;
    const now = this.now();
    const sliding = Boolean(p.railSliding);
    if (p.phase === 'started') {
      this.dragging = true;
      this.dragStartAt = now;
      this.lastDragEndAt = now;
      this.set({ railSliding: sliding, dragVx: 0 });
      if (sliding) {
        this.set({ perched: true });
        this.impulse(0.016);
        this.show('peeking');
      } else {
        this.focusHold(false);
        this.set({ perched: false });
        this.env.interruptEngine?.();
        this.cancelCompletion();
        this.arbiter.clearAll();
        this.baseState = 'idle';
        this.arbiter.setBaseState('idle', now);
        this.impulse(0.024);
        this.show('lifted');
      }
    } else if (p.phase === 'moving') {
      this.dragging = true;
      this.lastDragEndAt = now;
      this.set({ railSliding: sliding, dragVx: Number.isFinite(p.vx) ? p.vx : 0 });
      if (sliding) {
        this.set({ perched: true });
        this.show('peeking');
      } else {
        this.focusHold(false);
        this.set({ perched: false });
        this.show('lifted');
      }
    } else if (p.phase === 'landed') {
      this.dragging = false;
      this.lastDragEndAt = now;
      this.set({ railSliding: false, dragVx: 0, landImpulseSeq: this.s.landImpulseSeq + 1 });
      if (sliding) {
        this.set({ perched: true });
        this.baseState = 'peeking';
        this.arbiter.setBaseState('peeking', now);
        this.impulse(0.018);
        this.show('peeking');
      } else {
        this.set({ perched: false });
        this.baseState = 'idle';
        this.arbiter.setBaseState('idle', now);
        this.show('idle');
      }
    }
  }

  onDragEnded() {
    const now = this.now();
    this.dragging = false;
    this.lastDragEndAt = now;
    this.set({ railSliding: false, dragVx: 0 });
    if (this.s.motion === 'lifted') {
      this.set({ landImpulseSeq: this.s.landImpulseSeq + 1 });
      this.baseState = 'idle';
      this.arbiter.setBaseState('idle', now);
      this.show('idle');
    }
  }

  onStroll(p) {
    if (this.dragging || this.magicActive || !p) return;
    if (p.dir === -1 || p.dir === 1) this.set({ facingDir: p.dir });
    const free = !this.s.perched && !this.hasLease();
    if (p.phase === 'walking') {
      if (free) {
        this.cancelAmbient();
        this.show('walking');
      }
    } else if (p.phase === 'edge_peek') {
      if (free) {
        this.override('edge_peek', 1600);
        this.bubble(this.texts().bubbleEdgePeek, 2400);
      }
    } else if (p.phase === 'stopped' && this.s.motion === 'walking') {
      this.show(this.arbiter.current());
    }
  }

  onDizzy() {
    if (this.dragging || this.magicActive || this.s.motion === 'thinking') return;
    this.particles('dizzy_star');
    if (this.s.perched) {
      this.impulse(0.022);
      this.reaction('ear', 900);
      this.expression('curious', 1700);
    } else {
      this.override('dizzy', 1400);
    }
    this.bubble(this.texts().bubbleDizzy, 2600);
  }

  /** The spark-and-line reaction shared by persona switches and greeting flashes. */
  flash(bubbleText, bubbleMs, sparkMs) {
    this.particles('tail_star');
    this.impulse(0.02);
    this.reaction('spark', sparkMs);
    if (this.s.perched) this.expression('playful', 1800);
    else this.ambient('inspire_nod', 1200);
    if (typeof bubbleText === 'string' && bubbleText) this.bubble(bubbleText, bubbleMs);
  }

  touch(zone, combo) {
    const now = this.now();
    if (now - this.lastTouchAt < TOUCH_GAP_MS) return;
    this.lastTouchAt = now;
    const busy = this.s.perched || ['thinking', 'magic_cast'].includes(this.s.motion);
    const texts = this.texts();
    if (combo) {
      this.particles('confetti');
      this.copiedPulse();
      if (busy) {
        this.impulse(0.026);
        this.reaction('spark', 960);
        this.expression('playful', 1900);
      } else {
        this.baseState = 'idle';
        this.arbiter.setBaseState('idle', now);
        this.override('combo_cheer', 1450);
      }
      this.bubble(texts.bubbleComboCheer, 2800);
      return;
    }
    if (!this.s.perched && this.s.motion === 'sleepy') {
      this.sfx('bubble_pop');
      this.particles('sleep_pop');
      this.baseState = 'idle';
      this.arbiter.setBaseState('idle', now);
      this.override('wake_blink', 1450);
      this.bubble(texts.bubbleSleepPopWake, 2500);
      return;
    }
    const t = TOUCH[zone] ?? TOUCH.head;
    this.particles(t.particles);
    this.bubble(texts[t.bubble], 2400);
    if (busy) {
      this.impulse(0.022);
      this.reaction(t.gesture, 760);
      this.expression(t.emotion, 1600);
      if (zone === 'head') this.copiedPulse();
    } else {
      this.override(t.state, t.ms);
    }
  }

  // --- bus ---

  handleBus(message) {
    if (this.gone || !message) return;
    const perched = this.s.perched;
    const texts = this.texts();
    switch (message.type) {
      case 'LOCALE_CHANGED':
        if (message.locale === 'en' || message.locale === 'zh-CN') this.set({ locale: message.locale });
        break;
      case 'OPTIMIZER_ROLE_CHANGED':
        if (typeof message.activeExpert === 'string' && message.activeExpert) {
          this.set({ activeExpert: message.activeExpert, showcase: true });
          this.impulse(0.014);
          this.reaction('ear', 580);
        }
        break;
      case 'OPTIMIZER_CLOSED':
        this.set({ showcase: false });
        this.focusHold(false);
        break;
      case 'OPTIMIZER_THINKING_START':
        this.setRole(message.activeExpert);
        this.set({ showcase: true });
        if (perched) {
          this.focusHold(true, 32000);
          this.expression('focused', 3000);
          this.impulse(0.018);
        } else {
          this.override('thinking', 30000);
        }
        this.bubble(texts.bubbleThinking, 12000);
        break;
      case 'OPTIMIZER_DONE':
        this.setRole(message.activeExpert);
        this.focusHold(false);
        this.celebrate({ emotionMs: 2200, happyMs: 2400 });
        this.bubble(texts.bubbleDone, 2600);
        break;
      case 'OPTIMIZER_COPIED':
        this.focusHold(false);
        this.celebrate({ strength: 0.022, sparkMs: 880, emotion: 'caring', emotionMs: 2000, happyMs: 2200 });
        this.bubble(texts.bubbleCopiedPrompt, 2400);
        break;
      case 'COMPANION_GREET_FLASH':
        if (typeof message.bubbleText === 'string') this.flash(message.bubbleText, 2800, 840);
        break;
      default:
        break;
    }
  }

  setRole(role) {
    if (typeof role === 'string' && role) this.set({ activeExpert: role });
  }

  // --- timed behaviour ---

  start() {
    this.timer('hello', 1450, () => this.ambient('wave_hello', 1850));
    this.timer('greet', 11000, () => this.greetLoop());
    this.timer('rotate', 52000, () => this.rotateLoop());
    if (this.env.insideApp) {
      this.call('get_magic_state').then((state) => this.onMagicState(state)).catch(() => {});
    }
  }

  quiet() {
    return !this.s.perched && !this.dragging && !this.magicActive && !this.hasLease() && this.s.motion === 'idle';
  }

  greetLoop() {
    this.timer('greet', 180000, () => this.greetLoop());
    if (!this.quiet()) return;
    const date = this.env.localDate();
    const period = dayPeriod(date.getHours());
    if (!period) return;
    const key = `${dayKey(date)}|${period}`;
    if (this.greeted.has(key)) return;
    this.greeted.add(key);
    const g = GREETINGS[period];
    this.ambient(g.state, g.ms);
    this.bubble(this.texts()[g.bubble], g.bubbleMs);
  }

  rotateLoop() {
    this.timer('rotate', 52000, () => this.rotateLoop());
    if (!this.quiet()) return;
    if (this.env.insideApp && !(this.idleSecs >= 14 && this.idleSecs <= 84)) return;
    const [state, ms] = AMBIENT_ROTATION[this.rotation % AMBIENT_ROTATION.length];
    this.rotation += 1;
    this.ambient(state, ms);
  }

  // --- pointer ---

  /** A stage click at a local point (already hit-tested and zoned by the caller). */
  toggle() {
    this.impulse(0.016);
    if (this.env.insideApp) this.call('toggle_optimizer_window_from_pet').catch(() => {});
    else this.env.emitBus({ type: 'OPTIMIZER_TOGGLE' });
  }

  touchZone(zone) {
    if (this.env.insideApp) {
      this.call('trigger_pet_pat_interaction', { zone }).catch(() => {});
      return;
    }
    const now = this.now();
    this.patTimes = this.patTimes.filter((t) => now - t < 4500);
    this.patTimes.push(now);
    let combo = false;
    if (this.patTimes.length >= 3 && now >= this.comboLockUntil) {
      combo = true;
      this.patTimes = [];
      this.comboLockUntil = now + 8000;
    }
    const sleepy = !this.s.perched && this.s.motion === 'sleepy';
    this.playSfxLocally(combo ? 'pet_combo' : sleepy ? 'bubble_pop' : TOUCH[zone]?.sfx ?? 'pet_pat');
    this.touch(zone, combo);
  }

  playSfxLocally(cue) {
    // The browser preview has no sound; inside the app the native side plays touch cues itself.
    void cue;
  }

  secondaryClick(zone, { shift, meta }) {
    if (shift || meta) {
      if (this.env.insideApp) this.call('popup_pet_quick_menu').catch(() => {});
      else {
        this.env.emitBus({ type: 'OPEN_COMPANION_SETTINGS' });
        this.env.emitBus({ type: 'OPTIMIZER_TOGGLE' });
      }
      return;
    }
    this.touchZone(zone);
  }

  magicBubbleClick() {
    const magic = this.s.magic;
    if (!this.env.insideApp || !magic) return;
    this.impulse(0.018);
    const command = magic.canUndo ? 'undo_last_magic_optimization'
      : magic.canTriggerCast || magic.canConfirmConsent ? 'trigger_magic_optimize_now' : null;
    if (!command) return;
    this.call(command).catch((error) => console.warn('[magic] bubble action failed:', error));
  }

  magicBubbleInteractive() {
    const m = this.s.magic;
    return Boolean(m && (m.canTriggerCast || m.canConfirmConsent || m.canUndo));
  }

  /** A mouse move with no button held ends a drag whose end event was lost. */
  pointerMoved(buttons) {
    if (this.dragging && buttons === 0 && this.now() - this.dragStartAt > STALE_DRAG_MS) this.onDragEnded();
  }

  /** The engine interrupted itself: a drag ends perching. */
  engineInterrupted(reason) {
    if (reason !== 'drag') return;
    this.set({ perched: false });
    this.baseState = 'idle';
    this.show(this.arbiter.setBaseState('idle', this.now()));
  }
}

const EVENT_HANDLERS = {
  'kivo://key-strike': PetController.prototype.onKeyStrike,
  'kivo://activity-tick': PetController.prototype.onActivityTick,
  'kivo://agent-status': PetController.prototype.onAgentStatus,
  'kivo://magic-state': PetController.prototype.onMagicState,
  'kivo://pet-drag-motion': PetController.prototype.onDragMotion,
  'kivo://pet-drag-ended': PetController.prototype.onDragEnded,
  'kivo://pet-stroll': PetController.prototype.onStroll,
  'kivo://pet-gaze'(p) {
    if (p && Number.isFinite(p.gx) && Number.isFinite(p.gy)) this.set({ gazeOffset: { gx: p.gx, gy: p.gy } });
  },
  'kivo://pet-dizzy': PetController.prototype.onDizzy,
  'kivo://pet-farewell'() {
    this.set({ farewell: true });
  },
  'kivo://pet-touch-feedback'(p) {
    const zone = ['head', 'cheek', 'tail'].includes(p?.zone) ? p.zone : 'head';
    this.touch(zone, Boolean(p?.comboTriggered));
  },
  'kivo://pet-pat-feedback'() {
    this.touch('head', false);
  },
  'kivo://companion-persona-switched'(p) {
    this.flash(p?.bubbleText, 2900, 860);
  },
  'kivo://optimizer-opened'() {
    this.set({ showcase: true, panelOpenedSeq: this.s.panelOpenedSeq + 1 });
    this.impulse(0.015);
    this.reaction('ear', 640);
  },
};

export const PET_EVENTS = Object.freeze(Object.keys(EVENT_HANDLERS));
