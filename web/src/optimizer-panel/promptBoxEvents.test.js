// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { listenOnPromptBox } from './promptBoxEvents.js';

function setup() {
  const card = document.createElement('div');
  const box = document.createElement('textarea');
  const other = document.createElement('input');
  card.append(box);
  document.body.append(card, other);
  const handlers = { current: { onInput: vi.fn(), onKeyDown: vi.fn(), onCompositionStart: vi.fn(), onCompositionEnd: vi.fn() } };
  const stop = listenOnPromptBox(box, handlers);
  const heard = [];
  const hear = (where) => (event) => heard.push(`${where}:${event.type}`);
  return { card, box, other, handlers, stop, heard, hear };
}

afterEach(() => {
  document.body.replaceChildren();
});

describe('the prompt box listening on itself', () => {
  it('takes its events, and lets only keydown go on to the window', () => {
    const { card, box, handlers, heard, hear } = setup();
    const types = ['keydown', 'keypress', 'textInput', 'beforeinput', 'input', 'keyup', 'compositionstart', 'compositionupdate', 'compositionend'];
    for (const type of types) {
      card.addEventListener(type, hear('card'));
      window.addEventListener(type, hear('window'));
    }
    box.value = 'hello';
    for (const type of types) box.dispatchEvent(new Event(type, { bubbles: true }));
    expect(heard).toEqual(['card:keydown', 'window:keydown']);
    expect(handlers.current.onInput).toHaveBeenCalledWith('hello');
    expect(handlers.current.onKeyDown).toHaveBeenCalledTimes(1);
    expect(handlers.current.onKeyDown.mock.calls[0][0].type).toBe('keydown');
    expect(handlers.current.onCompositionStart).toHaveBeenCalledTimes(1);
    expect(handlers.current.onCompositionEnd).toHaveBeenCalledTimes(1);
  });

  it('tells when the focus comes and when it moves on within the page, not when the window loses it', async () => {
    const { box, other, handlers } = setup();
    const focus = vi.fn();
    handlers.current.onFocusChange = focus;
    box.focus();
    expect(focus.mock.calls).toEqual([[true]]);
    other.focus();
    await vi.waitFor(() => expect(focus.mock.calls).toEqual([[true], [false]]));
    box.focus();
    const hasFocus = vi.spyOn(document, 'hasFocus').mockReturnValue(false);
    box.dispatchEvent(new FocusEvent('blur'));
    await new Promise((resolve) => setTimeout(resolve, 5));
    expect(focus.mock.calls).toEqual([[true], [false], [true]]);
    hasFocus.mockRestore();
    // A box that already has the focus when its listening starts says so.
    const again = vi.fn();
    listenOnPromptBox(box, { current: { ...handlers.current, onFocusChange: again } });
    expect(again.mock.calls).toEqual([[true]]);
  });

  it('calls the handlers of the latest render', () => {
    const { box, handlers } = setup();
    const latest = vi.fn();
    handlers.current = { ...handlers.current, onInput: latest };
    box.value = 'x';
    box.dispatchEvent(new Event('input', { bubbles: true }));
    expect(latest).toHaveBeenCalledWith('x');
  });

  it('keeps caret moves from the document listeners only while the box has the focus', () => {
    // React listens on the document before the box is made.
    const early = [];
    const listener = () => early.push('document:selectionchange');
    document.addEventListener('selectionchange', listener);
    const { box, other } = setup();
    box.focus();
    document.dispatchEvent(new Event('selectionchange'));
    expect(early).toEqual([]);
    other.focus();
    document.dispatchEvent(new Event('selectionchange'));
    expect(early).toEqual(['document:selectionchange']);
    document.removeEventListener('selectionchange', listener);
  });

  it('stops listening when asked', () => {
    const { card, box, handlers, stop, heard, hear } = setup();
    card.addEventListener('input', hear('card'));
    document.addEventListener('selectionchange', hear('document'));
    stop();
    box.focus();
    box.dispatchEvent(new Event('input', { bubbles: true }));
    document.dispatchEvent(new Event('selectionchange'));
    expect(handlers.current.onInput).not.toHaveBeenCalled();
    expect(heard).toEqual(['card:input', 'document:selectionchange']);
  });
});
