import { Profiler, act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PetBox } from './PetBox.jsx';
import { crossWindowBus } from '../shared/bus/CrossWindowBus.js';
import { mountTestRoot } from '../test-support/reactRoot.js';
import { UiDictionary } from '../shared/i18n/UiDictionary.js';
import { installFakeShell, removeFakeShell, settle } from '../test-support/fakeShell.js';

let container;
let root;
let teardown;
beforeEach(async () => {
  localStorage.clear();
  // jsdom has no 2D canvas; the page must still mount and react without drawing.
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  ({ container, root, teardown } = mountTestRoot());
});
afterEach(() => {
  teardown();
  removeFakeShell();
});

const page = () => container.querySelector('.kivo-pet-box');
const bubble = () => container.querySelector('.kivo-pet-speech')?.textContent ?? null;
const send = (message) => act(async () => crossWindowBus.emit(message));

describe('pet page in a plain browser', () => {
  it('wears the stored skin and follows skin and locale messages', async () => {
    localStorage.setItem('kivo_pet_skin_v1', 'qingci');
    await act(async () => root.render(<PetBox />));
    expect(container.querySelector('.kivo-pet-stage').dataset.skin).toBe('qingci');
    await send({ type: 'PET_SKIN_CHANGED', skinId: 'neon' });
    expect(page().dataset.skin).toBe('classic');
    await send({ type: 'LOCALE_CHANGED', locale: 'en' });
    expect(page().dataset.locale).toBe('en');
  });

  it("speaks the panel's moments in the current locale and shows the thinking motion", async () => {
    await act(async () => root.render(<PetBox />));
    await send({ type: 'OPTIMIZER_THINKING_START', activeExpert: 'research_analyst' });
    expect(bubble()).toBe(UiDictionary['zh-CN'].bubbleThinking);
    expect(page().dataset.motion).toBe('thinking');
    await send({ type: 'LOCALE_CHANGED', locale: 'en' });
    await send({ type: 'OPTIMIZER_COPIED' });
    expect(bubble()).toBe('✦ Copied to clipboard~');
  });

  it('follows the locale another page stores without a bus message: the clipboard bubble speaks it', async () => {
    await act(async () => root.render(<PetBox />));
    expect(page().dataset.locale).toBe('zh-CN');
    // The panel applying the stored preferences writes the page storage and tells no one.
    localStorage.setItem('kivo_locale_v1', 'en');
    await act(async () => window.dispatchEvent(new StorageEvent('storage', { key: 'kivo_locale_v1', newValue: 'en' })));
    expect(page().dataset.locale).toBe('en');
    await send({ type: 'OPTIMIZER_COPIED' });
    expect(bubble()).toBe('✦ Copied to clipboard~');
  });

  it('asks for the panel on the bus when the body is clicked, and lets clicks beside it through', async () => {
    const seen = [];
    const channel = new BroadcastChannel('kivo-tovli-bus');
    channel.onmessage = (e) => seen.push(e.data.type);
    await act(async () => root.render(<PetBox />));
    const stage = container.querySelector('.kivo-pet-stage');
    await act(async () => stage.dispatchEvent(new MouseEvent('click', { bubbles: true, clientX: 2, clientY: 2 })));
    await act(async () => stage.dispatchEvent(new MouseEvent('click', { bubbles: true, clientX: 100, clientY: 120 })));
    await act(async () => new Promise((r) => setTimeout(r, 20)));
    expect(seen.filter((t) => t === 'OPTIMIZER_TOGGLE')).toHaveLength(1);
    channel.close();
  });
});

describe('pet page in a plain browser: bubble colour and presses', () => {
  it("borders the plain bubble with the active role's accent", async () => {
    await act(async () => root.render(<PetBox />));
    const stage = container.querySelector('.kivo-pet-stage');
    const accent = () => stage.style.getPropertyValue('--role-accent');
    expect(accent()).toBe('rgba(14, 165, 233, 1)'); // software_architect
    await send({ type: 'OPTIMIZER_ROLE_CHANGED', activeExpert: 'official_document' });
    expect(accent()).toBe('rgba(220, 38, 38, 1)');
    await send({ type: 'OPTIMIZER_DONE', activeExpert: 'official_document' });
    expect(container.querySelector('.kivo-pet-speech').closest('.kivo-pet-stage')).toBe(stage);
  });

  it('turns a press that moves over 6 px into a drag of its own: lifted, landed, and no click after it', async () => {
    const seen = [];
    const channel = new BroadcastChannel('kivo-tovli-bus');
    channel.onmessage = (e) => seen.push(e.data.type);
    await act(async () => root.render(<PetBox />));
    const stage = container.querySelector('.kivo-pet-stage');
    const mouse = (target, type, screenX) => act(async () => target.dispatchEvent(new MouseEvent(type, {
      bubbles: true, button: 0, buttons: type === 'mouseup' || type === 'click' ? 0 : 1, screenX, screenY: 300, clientX: 100, clientY: 120,
    })));
    await mouse(stage, 'mousedown', 500);
    await mouse(window, 'mousemove', 506);
    expect(page().dataset.motion).toBe('idle'); // 6 px is still a press
    await mouse(window, 'mousemove', 507);
    expect(page().dataset.motion).toBe('lifted');
    await mouse(window, 'mouseup', 507);
    expect(page().dataset.motion).toBe('idle');
    await mouse(stage, 'click', 507);
    await act(async () => new Promise((r) => setTimeout(r, 20)));
    expect(seen).not.toContain('OPTIMIZER_TOGGLE');
    channel.close();
  });
});

describe('pet page inside the application', () => {
  it('asks for the magic state, turns native events into motions and the agent bubble', async () => {
    const shell = installFakeShell({ windowLabel: 'pet', answers: { get_magic_state: { phase: 'idle' }, play_interaction_sfx: null } });
    await act(async () => root.render(<PetBox />));
    await act(async () => settle());
    expect(shell.commands('get_magic_state')).toHaveLength(1);
    await act(async () => shell.deliver('kivo://activity-tick', {
      ewmaKpm: 400, state: 'dancing', sustainedTypingSecs: 30, idleSecs: 0, clipboardJustCopied: false, observedAtMs: Date.now(),
    }));
    expect(page().dataset.motion).toBe('dancing');
    await act(async () => shell.deliver('kivo://agent-status', { status: 'done', agent: 'Codex', message: null }));
    expect(page().dataset.motion).toBe('happy');
    expect(bubble()).toBe('✦ Codex 任务已完成！');
  });

  it('commits nothing and asks for no frame when a sample or an activity tick changes nothing', async () => {
    const shell = installFakeShell({ windowLabel: 'pet', answers: { get_magic_state: { phase: 'idle' }, play_interaction_sfx: null } });
    let commits = 0;
    await act(async () => root.render(<Profiler id="pet" onRender={() => { commits += 1; }}><PetBox /></Profiler>));
    await act(async () => settle());
    const tick = () => ({
      ewmaKpm: 0, state: 'idle', sustainedTypingSecs: 0, idleSecs: 40, clipboardJustCopied: false, observedAtMs: Date.now(),
    });
    const envelope = (seq) => ({
      sample: { seq, count: 0, elapsedMs: 230, idleMs: 40_000, perched: false, targetChanged: false, enabled: true },
      observedAtMs: Date.now(),
    });
    const deliver = (seq) => act(async () => {
      shell.deliver('kivo://activity-tick', tick());
      shell.deliver('kivo://companion-sample', envelope(seq));
    });
    await deliver(1);
    await act(async () => settle());
    const frames = vi.spyOn(window, 'requestAnimationFrame');
    const settled = commits;
    for (let seq = 2; seq <= 8; seq += 1) await deliver(seq);
    expect(commits).toBe(settled);
    expect(frames).not.toHaveBeenCalled();
    // The page does listen: a tick that changes the state commits.
    await act(async () => shell.deliver('kivo://activity-tick', { ...tick(), state: 'dancing', idleSecs: 0 }));
    expect(commits).toBeGreaterThan(settled);
  });

  describe('speaks the stored preferences\' locale', () => {
    const stored = (locale, existsOnDisk = true) => ({
      existsOnDisk, preferences: { schemaVersion: 2, clientProfile: { locale } },
    });
    const mountWith = async (answer) => {
      const shell = installFakeShell({
        windowLabel: 'pet', answers: { get_magic_state: { phase: 'idle' }, play_interaction_sfx: null, get_user_preferences: answer },
      });
      await act(async () => root.render(<PetBox />));
      await act(async () => settle());
      return shell;
    };
    const agentDone = (shell) => act(async () => shell.deliver('kivo://agent-status', { status: 'done', agent: 'Codex', message: null }));

    it.each([
      ['no page storage', null, stored('en'), 'en', '✦ Codex task complete!'],
      ['page storage of another locale', 'zh-CN', stored('en'), 'en', '✦ Codex task complete!'],
      ['stored Chinese over English page storage', 'en', stored('zh-CN'), 'zh-CN', '✦ Codex 任务已完成！'],
      ['no stored file: page storage stands', 'en', stored('zh-CN', false), 'en', '✦ Codex task complete!'],
      ['a refused load: page storage stands', 'en', () => Promise.reject('refused'), 'en', '✦ Codex task complete!'],
    ])('at start, with %s', async (_name, pageStorage, answer, locale, text) => {
      if (pageStorage) localStorage.setItem('kivo_locale_v1', pageStorage);
      const shell = await mountWith(answer);
      expect(shell.commands('get_user_preferences')).toHaveLength(1);
      expect(page().dataset.locale).toBe(locale);
      await agentDone(shell);
      expect(bubble()).toBe(text);
    });

    it('follows each stored change, and an update heard before the start answer wins', async () => {
      let answer;
      const shell = await mountWith(() => new Promise((resolve) => { answer = resolve; }));
      await act(async () => shell.deliver('kivo://user-preferences-updated', stored('en').preferences));
      expect(page().dataset.locale).toBe('en');
      await act(async () => {
        answer(stored('zh-CN'));
        await settle();
      });
      expect(page().dataset.locale).toBe('en');
      await act(async () => shell.deliver('kivo://user-preferences-updated', stored('zh-CN').preferences));
      expect(page().dataset.locale).toBe('zh-CN');
      // A record without a usable locale changes nothing.
      await act(async () => shell.deliver('kivo://user-preferences-updated', { schemaVersion: 2, clientProfile: { locale: 'fr' } }));
      expect(page().dataset.locale).toBe('zh-CN');
    });
  });
});
