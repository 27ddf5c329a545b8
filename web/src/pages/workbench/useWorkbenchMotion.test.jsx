import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { UiDictionary } from '../../shared/i18n/UiDictionary.js';
import { mountTestRoot } from '../../test-support/reactRoot.js';
import { useWorkbenchMotion } from './useWorkbenchMotion.js';

let root;
let teardown;
let clock;
let engine;
let hook;

function Harness() {
  hook = useWorkbenchMotion({ engine, texts: UiDictionary.en, now: () => clock });
  return null;
}

beforeEach(async () => {
  vi.useFakeTimers();
  clock = 10000;
  engine = { sample: vi.fn(), interrupt: vi.fn() };
  ({ root, teardown } = mountTestRoot());
  await act(async () => root.render(<Harness />));
});
afterEach(() => {
  teardown();
  vi.useRealTimers();
});

const sample = (count) => ({ seq: 1, count, elapsedMs: 225, idleMs: 0, perched: false, targetChanged: false, enabled: true });
const wait = (ms) => act(() => {
  clock += ms;
  vi.advanceTimersByTime(ms);
});

describe('workbench motion', () => {
  it('a touch holds its motion with a burst and a bubble, blocks the machine, then returns to idle', async () => {
    act(() => hook.touch('cheek'));
    expect(engine.interrupt).toHaveBeenCalledTimes(1);
    expect(hook.view).toMatchObject({ motion: 'poke_cheek', bubble: UiDictionary.en.bubblePokeCheek, particleBurst: { kind: 'blush', seq: 1 } });
    expect(hook.blocked()).toBe(true);
    act(() => hook.onSample(sample(3), false));
    expect(hook.view.motion).toBe('poke_cheek');
    await wait(1150);
    expect(hook.view).toMatchObject({ motion: 'idle', bubble: null });
    act(() => hook.onSample(sample(3), false));
    expect(hook.view.motion).toBe('typing');
    expect(hook.view.keyStrike).toMatchObject({ hand: 'left', state: 'typing' });
    expect(engine.sample).toHaveBeenLastCalledWith(expect.objectContaining({ count: 3, perched: false }));
  });

  it('a celebration counts a copied pulse; peeking holds, reports perched and ignores copies', async () => {
    act(() => hook.onOptimizeDone('product_manager'));
    expect(hook.view).toMatchObject({ motion: 'happy', activeExpert: 'product_manager', copiedPulse: 1, bubble: UiDictionary.en.bubbleDone });
    act(() => hook.playFromToolbar('peeking', 5000));
    await wait(6000);
    expect(hook.view.motion).toBe('peeking');
    expect(hook.isPerched()).toBe(true);
    act(() => hook.onCopied());
    expect(hook.view.copiedPulse).toBe(1);
    act(() => hook.onCancel());
    expect(hook.view.motion).toBe('idle');
  });
});
