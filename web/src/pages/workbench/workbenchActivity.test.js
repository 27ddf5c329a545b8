import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { WorkbenchKeySampler } from './keySampler.js';
import { SAMPLE_INTERVAL_MS, bindWorkbenchActivity } from './workbenchActivity.js';

let clock;
let visible;
let focused;
let detach;
let calls;

beforeEach(() => {
  vi.useFakeTimers();
  clock = 1000;
  visible = 'visible';
  focused = true;
  vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visible);
  vi.spyOn(document, 'hasFocus').mockImplementation(() => focused);
  document.body.innerHTML = '<input id="text"><input id="secret" type="password"><div data-companion-preview><input id="scene"></div>';
  calls = { samples: [], cancels: 0, copies: 0 };
  detach = bindWorkbenchActivity({
    sampler: new WorkbenchKeySampler(clock),
    isPerched: () => false,
    onSample: (sample, wheel) => calls.samples.push({ ...sample, wheel }),
    onCancel: () => { calls.cancels += 1; },
    onCopied: () => { calls.copies += 1; },
    now: () => clock,
  });
});
afterEach(() => {
  detach();
  vi.useRealTimers();
  document.body.innerHTML = '';
});

const press = (id, init = {}) => document.getElementById(id).dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, key: 'a', ...init }));
const tick = () => {
  clock += SAMPLE_INTERVAL_MS;
  vi.advanceTimersByTime(SAMPLE_INTERVAL_MS);
  return calls.samples.at(-1);
};

describe('workbench activity binding', () => {
  it('counts keys of the page but not of the scene preview, and reports the wheel once', () => {
    press('text');
    press('text', { ctrlKey: true });
    press('scene');
    window.dispatchEvent(new WheelEvent('wheel'));
    expect(tick()).toMatchObject({ seq: 1, count: 1, wheel: true });
    expect(tick()).toMatchObject({ seq: 2, count: 0, wheel: false });
  });

  it('counts a committed composition once and the copy as activity', () => {
    press('text');
    window.dispatchEvent(new CompositionEvent('compositionstart'));
    press('text');  // keys during a composition are its own
    window.dispatchEvent(new CompositionEvent('compositionend'));
    document.getElementById('text').dispatchEvent(new Event('copy', { bubbles: true }));
    expect(tick()).toMatchObject({ count: 1, idleMs: 0 });
    expect(calls.copies).toBe(1);
  });

  it('stops counting in a password field, while hidden or unfocused, and cancels on blur', () => {
    document.getElementById('secret').focus();
    expect(calls.cancels).toBe(1);
    press('secret');
    expect(tick()).toBeUndefined();
    document.getElementById('text').focus();
    focused = false;
    press('text');
    window.dispatchEvent(new Event('blur'));
    expect(calls.cancels).toBe(2);
    focused = true;
    visible = 'hidden';
    expect(tick()).toBeUndefined();
    visible = 'visible';
    document.dispatchEvent(new Event('visibilitychange'));
    expect(tick()).toMatchObject({ count: 0 });
  });

  it('detaching stops the samples', () => {
    detach();
    detach = () => {};
    press('text');
    expect(tick()).toBeUndefined();
  });
});
