import { describe, expect, it } from 'vitest';
import { UiDictionary } from '../../shared/i18n/UiDictionary.js';
import { agentBubbleText } from './agentBubble.js';
import { PetController } from './PetController.js';

function harness({ insideApp = true, locale = 'en', hour = 12 } = {}) {
  let now = 1_000_000;
  const timers = [];
  const calls = [];
  const bus = [];
  let engineInterrupts = 0;
  const c = new PetController({
    now: () => now,
    setTimeout: (fn, ms) => {
      const t = { fn, at: now + ms, live: true };
      timers.push(t);
      return t;
    },
    clearTimeout: (t) => {
      if (t) t.live = false;
    },
    texts: (l) => UiDictionary[l],
    invoke: (command, args) => {
      calls.push({ command, args });
      return Promise.resolve(null);
    },
    emitBus: (m) => bus.push(m),
    insideApp,
    interruptEngine: () => {
      engineInterrupts += 1;
    },
    localDate: () => new Date(2026, 0, 5, hour, 0, 0),
  }, { locale });
  const advance = (ms) => {
    const end = now + ms;
    for (;;) {
      const due = timers.filter((t) => t.live && t.at <= end).sort((a, b) => a.at - b.at)[0];
      if (!due) break;
      now = due.at;
      due.live = false;
      due.fn();
    }
    now = end;
  };
  const event = (name, payload) => c.handleEvent(name, payload);
  return { c, advance, event, calls, bus, now: () => now, interrupts: () => engineInterrupts };
}

const strike = (h, seq, state = 'typing', age = 0) => ({ hand: 'left', seq, kpm: 300, state, observedAtMs: h.now() - age });
const tick = (h, state, extra = {}) => ({ ewmaKpm: 0, state, sustainedTypingSecs: 0, idleSecs: 0, clipboardJustCopied: false, observedAtMs: h.now(), ...extra });

describe('pet controller: native state', () => {
  it('types along with fresh strikes; a stale strike cancels ambient motion but is not animated', () => {
    const h = harness();
    h.c.start();
    h.advance(1450);
    expect(h.c.s.motion).toBe('wave_hello');
    h.event('kivo://key-strike', strike(h, 1, 'typing', 700));
    expect(h.c.s.motion).toBe('idle');
    expect(h.c.s.keyStrike).toBeNull();
    h.event('kivo://key-strike', strike(h, 2));
    expect(h.c.s.motion).toBe('typing');
    expect(h.c.s.keyStrike).toMatchObject({ seq: 2 });
  });

  it('dances, dozes and wakes with a pop from the native base state', async () => {
    const h = harness();
    h.event('kivo://activity-tick', tick(h, 'dancing'));
    expect(h.c.shownState()).toBe('dancing');
    h.event('kivo://activity-tick', tick(h, 'sleepy'));
    expect(h.c.shownState()).toBe('sleepy');
    h.event('kivo://activity-tick', tick(h, 'idle'));
    expect(h.c.s.particleBurst).toMatchObject({ kind: 'sleep_pop' });
    await Promise.resolve();
    expect(h.calls.some((c) => c.command === 'play_interaction_sfx' && c.args.cue === 'bubble_pop')).toBe(true);
    h.advance(20);
    expect(h.c.s.motion).toBe('wake_blink');
  });

  it('peeking means perched; the shown state is peeking and a pat only plays a gesture', () => {
    const h = harness();
    h.event('kivo://activity-tick', tick(h, 'peeking'));
    expect([h.c.s.perched, h.c.shownState()]).toEqual([true, 'peeking']);
    h.event('kivo://pet-touch-feedback', { zone: 'head', comboCount: 1, comboTriggered: false });
    expect(h.c.shownState()).toBe('peeking');
    expect(h.c.s.reactionCue).toMatchObject({ gesture: 'ear', durationMs: 760 });
    expect(h.c.s.bubble).toBe(UiDictionary.en.bubblePat);
  });

  it('a pat off the rim plays the pat motion, then the lease ends back in the base state', () => {
    const h = harness();
    h.event('kivo://pet-touch-feedback', { zone: 'head', comboTriggered: false });
    h.event('kivo://pet-pat-feedback', null); // the same touch: within 55 ms, dropped
    expect(h.c.s.motion).toBe('pat');
    expect(h.c.s.particleBurst.seq).toBe(1);
    expect(h.interrupts()).toBe(1);
    h.advance(1000);
    expect(h.c.s.motion).toBe('idle');
  });

  it('a drag lifts the pet, ignores strikes while lifted and lands it', () => {
    const h = harness();
    h.event('kivo://pet-drag-motion', { phase: 'started', vx: 0, vy: 0, railSliding: false });
    expect(h.c.s.motion).toBe('lifted');
    h.event('kivo://key-strike', strike(h, 1));
    expect(h.c.s.motion).toBe('lifted');
    h.event('kivo://pet-drag-motion', { phase: 'moving', vx: 320, vy: 0, railSliding: false });
    expect(h.c.s.dragVx).toBe(320);
    h.event('kivo://pet-drag-motion', { phase: 'landed', vx: 0, vy: 0, railSliding: false });
    expect([h.c.s.motion, h.c.s.landImpulseSeq, h.c.dragging]).toEqual(['idle', 1, false]);
  });

  it('a lost drag end is recovered by a mouse move without buttons', () => {
    const h = harness();
    h.event('kivo://pet-drag-motion', { phase: 'started', vx: 0, vy: 0, railSliding: false });
    h.advance(100);
    h.c.pointerMoved(0);
    expect(h.c.dragging).toBe(true);
    h.advance(100);
    h.c.pointerMoved(0);
    expect([h.c.dragging, h.c.s.motion]).toEqual([false, 'idle']);
  });
});

describe('pet controller: agents, magic and the panel', () => {
  it('shows the agent bubble, thinks, celebrates, and clears everything on idle', () => {
    const h = harness();
    h.event('kivo://agent-status', { status: 'thinking', agent: 'Claude Code', message: '' });
    expect(h.c.s.motion).toBe('thinking');
    expect(h.c.s.bubble).toBe('✦ Claude Code is working…');
    h.event('kivo://agent-status', { status: 'waiting', agent: 'Claude Code' });
    expect(h.c.s.motion).toBe('thinking'); // a thinking lease keeps the pose; only the bubble changes
    expect(h.c.s.bubble).toBe('✦ Claude Code awaits confirmation~');
    h.event('kivo://agent-status', { status: 'idle' });
    expect([h.c.s.motion, h.c.s.bubble]).toEqual(['idle', null]);
    h.event('kivo://agent-status', { status: 'done', agent: 'Codex' });
    expect(h.c.s.motion).toBe('happy');
    expect(h.c.s.particleBurst.kind).toBe('confetti');
  });

  it('casts while the magic optimizer works and lets go when it is idle again', () => {
    const h = harness();
    h.event('kivo://magic-state', { phase: 'casting', bubbleText: '✦ …', canUndo: false });
    expect(h.c.s.motion).toBe('magic_cast');
    expect(h.c.castingVisuals()).toBe(true);
    h.event('kivo://agent-status', { status: 'done' }); // ignored during a magic session
    expect(h.c.s.motion).toBe('magic_cast');
    h.advance(60);
    h.event('kivo://magic-state', { phase: 'success_undoable', canUndo: true });
    expect(h.c.s.motion).toBe('magic_cast'); // happy within 90 ms of the cast only extends it
    h.event('kivo://magic-state', { phase: 'idle' });
    expect(h.c.s.motion).toBe('idle');
    h.c.s.magic = { phase: 'success_undoable', canUndo: true };
    h.c.magicBubbleClick();
    return Promise.resolve().then(() => Promise.resolve()).then(() => {
      expect(h.calls.at(-1).command).toBe('undo_last_magic_optimization');
    });
  });

  it('follows the panel on the bus: thinking, done, copied, role changes and closing', () => {
    const h = harness();
    h.c.handleBus({ type: 'OPTIMIZER_THINKING_START', activeExpert: 'image_generator' });
    expect([h.c.s.motion, h.c.s.activeExpert, h.c.s.showcase]).toEqual(['thinking', 'image_generator', true]);
    h.c.handleBus({ type: 'OPTIMIZER_DONE' });
    expect(h.c.s.bubble).toBe(UiDictionary.en.bubbleDone);
    h.c.handleBus({ type: 'OPTIMIZER_CLOSED' });
    expect(h.c.s.showcase).toBe(false);
    h.c.handleBus({ type: 'LOCALE_CHANGED', locale: 'zh-CN' });
    h.c.handleBus({ type: 'OPTIMIZER_COPIED' });
    expect(h.c.s.bubble).toBe(UiDictionary['zh-CN'].bubbleCopiedPrompt);
  });

  it('counts each panel opening, so that the scene can hold its background decodes for it', () => {
    const h = harness();
    h.event('kivo://optimizer-opened', {});
    h.event('kivo://optimizer-opened', {});
    expect([h.c.s.panelOpenedSeq, h.c.s.showcase]).toEqual([2, true]);
  });

  it('in the preview three pats make a combo and clicks become bus messages', () => {
    const h = harness({ insideApp: false });
    for (let i = 0; i < 3; i += 1) {
      h.c.touchZone('cheek');
      h.advance(100);
    }
    expect(h.c.s.bubble).toBe(UiDictionary.en.bubbleComboCheer);
    h.c.toggle();
    h.c.secondaryClick('head', { shift: true, meta: false });
    expect(h.bus.map((m) => m.type)).toEqual(['OPTIMIZER_TOGGLE', 'OPEN_COMPANION_SETTINGS', 'OPTIMIZER_TOGGLE']);
    expect(h.calls).toEqual([]);
  });

  it('greets the morning once per day', () => {
    const h = harness({ hour: 7 });
    h.c.start();
    h.advance(11_000);
    expect(h.c.s.bubble).toBe(UiDictionary.en.bubbleMorning);
    h.advance(10_000);
    for (let i = 0; i < 5; i += 1) h.advance(180_000);
    expect(h.c.greeted.size).toBe(1);
  });
});

describe('agent bubble texts', () => {
  it.each([
    [{ status: 'thinking', agent: ' Codex ' }, 'en', '✦ Codex is working…'],
    [{ status: 'waiting' }, 'en', '✦ AI awaits confirmation~'],
    [{ status: 'done', agent: 'Claude' }, 'en', '✦ Claude task complete!'],
    [{ status: 'error', agent: '' }, 'en', '✦ AI hit an error~'],
    [{ status: 'thinking', agent: 'Codex' }, 'zh-CN', '✦ Codex 正在思考执行…'],
    [{ status: 'waiting', agent: 'Codex' }, 'zh-CN', '✦ Codex 等待你的确认～'],
    [{ status: 'done' }, 'zh-CN', '✦ AI 任务已完成！'],
    [{ status: 'error', agent: 'Codex' }, 'zh-CN', '✦ Codex 执行遇到问题～'],
    [{ status: 'done', agent: 'Codex', message: ' tests pass ' }, 'en', '✦ Codex：tests pass'],
    [{ status: 'done', message: 'tests pass' }, 'zh-CN', '✦ tests pass'],
    [{ status: 'idle', agent: 'Codex' }, 'en', null],
    [{ status: 'bogus' }, 'en', null],
  ])('%o in %s', (event, locale, text) => {
    expect(agentBubbleText(event, locale)).toBe(text);
  });
});
