import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { UiDictionary } from '../../shared/i18n/UiDictionary.js';
import { saveStoredLocale } from '../../shared/storage/locale.js';
import { mountTestRoot } from '../../test-support/reactRoot.js';

// The panel has tests of its own; here it only has to be there.
vi.mock('../../optimizer-panel/PromptOptimizerPanel.jsx', () => ({ PromptOptimizerPanel: () => <div data-testid="panel" /> }));
const { Workbench } = await import('./Workbench.jsx');

let container;
let root;
let teardown;
beforeEach(async () => {
  localStorage.clear();
  saveStoredLocale('en');
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  ({ container, root, teardown } = mountTestRoot());
  await act(async () => root.render(<Workbench />));
});
afterEach(() => teardown());

const $ = (selector) => container.querySelector(selector);
const $$ = (selector) => [...container.querySelectorAll(selector)];
const click = (el, init = {}) => act(async () => el.dispatchEvent(new MouseEvent('click', { bubbles: true, ...init })));

describe('workbench page', () => {
  it('lays out the toolbar: title and state on the left, the motions, flip and hit-box buttons on the right', () => {
    expect($('main').style.background).toContain('radial-gradient');
    const header = $('header');
    const [left, right] = header.children;
    expect(left.querySelector('svg')).not.toBeNull(); // the sparkles
    expect(left.textContent).toBe(`${UiDictionary.en.wbTitle}${UiDictionary.en.wbRatePrefix}${UiDictionary.en.motionLabels.idle}`);
    const buttons = [...right.querySelectorAll('button')];
    expect(buttons.slice(0, -2).map((b) => b.dataset.motion)).toHaveLength(27);
    expect(buttons.slice(-2).map((b) => b.dataset.tool)).toEqual(['flip', 'hitbox']);
    expect(buttons.slice(-2).every((b) => b.querySelector('svg'))).toBe(true);
    expect($('select')).toBeNull();
    expect($('.kivo-scene-preview')).toBeNull();
  });

  it('marks the current motion with a near-white button, dark text and the role accent', async () => {
    const pat = $('[data-motion="pat"]');
    await click(pat);
    expect(pat.getAttribute('aria-pressed')).toBe('true');
    expect(pat.style.background).toBe('rgb(248, 250, 252)');
    expect(pat.style.color).toBe('rgb(15, 23, 42)');
    expect(pat.style.border).toBe('1.5px solid rgb(14, 165, 233)'); // software_architect
    expect($('[data-motion="idle"]').style.background).not.toBe('rgb(248, 250, 252)');
  });

  it('switches skins with pills that carry swatches and aria-pressed', async () => {
    const pills = $$('button[data-skin]');
    expect(pills.map((p) => p.dataset.skin)).toEqual(['classic', 'qingci', 'jinli', 'shanhai']);
    expect(pills.every((p) => p.querySelectorAll('i').length === 3)).toBe(true);
    expect(pills.map((p) => p.getAttribute('aria-pressed'))).toEqual(['true', 'false', 'false', 'false']);
    await click(pills[2]);
    expect(pills.map((p) => p.getAttribute('aria-pressed'))).toEqual(['false', 'false', 'true', 'false']);
    expect(localStorage.getItem('kivo_pet_skin_v1')).toBe('jinli');
    expect($('.kivo-pet-stage').dataset.skin).toBe('jinli');
  });

  it('highlights the hit-box button while the touch-zone grid shows', async () => {
    const hitbox = $('[data-tool="hitbox"]');
    const before = hitbox.style.background;
    await click(hitbox);
    expect(hitbox.getAttribute('aria-pressed')).toBe('true');
    expect(hitbox.style.background).not.toBe(before);
    expect($('.kivo-pet-hitbox')).not.toBeNull();
  });

  it("carries the engine's state, emotion and gesture on the character's wrapper", () => {
    const pet = $('.kivo-workbench-pet');
    expect([pet.dataset.wallState, pet.dataset.emotion, pet.dataset.gesture]).toEqual(['offWall', 'calm', 'still']);
  });

  it("gives the zone's touch on a right click, as the pet page does", async () => {
    const stage = $('.kivo-pet-stage');
    const cheek = { clientX: 120, clientY: 130, button: 2 }; // below the head line, right of the tail
    await act(async () => stage.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, ...cheek })));
    expect($('.kivo-workbench-motion.is-active').dataset.motion).toBe('poke_cheek');
    expect($('.kivo-pet-speech').textContent).toBe(UiDictionary.en.bubblePokeCheek);
  });
});
