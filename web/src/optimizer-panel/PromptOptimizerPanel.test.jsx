import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetTypedKeySounds } from '../shared/sound/soundCommands.js';
import { UiDictionary } from '../shared/i18n/UiDictionary.js';
import { installFakeShell, settle } from '../test-support/fakeShell.js';
import { mountTestRoot } from '../test-support/reactRoot.js';

let container;
let root;
let Panel;

// Counts the renders of each icon: an icon renders again only when the part holding it does.
const iconRenders = new Map();
vi.mock('lucide-react', async (importOriginal) => {
  const icons = await importOriginal();
  const counted = {};
  for (const [name, Icon] of Object.entries(icons)) {
    if (typeof Icon !== 'object' && typeof Icon !== 'function') continue;
    counted[name] = (props) => {
      iconRenders.set(name, (iconRenders.get(name) ?? 0) + 1);
      return <Icon {...props} />;
    };
  }
  return counted;
});

// Counts the panel's own renders: it draws the keeping notice on each of them, unmemoized.
let panelRenders = 0;
vi.mock('../shared/app/KeepingNotice.jsx', () => ({
  KeepingNotice: () => {
    panelRenders += 1;
    return null;
  },
}));

// The panel keeps its loaded preferences per page, so every test loads a fresh copy of the modules.
// It waits until the panel has applied its first load: how long that takes depends on the machine.
async function renderPanel(props = {}) {
  vi.resetModules();
  ({ PromptOptimizerPanel: Panel } = await import('./PromptOptimizerPanel.jsx'));
  await rerender(props);
  await vi.waitFor(() => expect($('.kivo-glass-panel')?.getAttribute('aria-busy')).toBe('false'));
  await act(() => settle(4));
}

async function rerender(props = {}) {
  await act(async () => root.render(<Panel {...props} />));
  await act(() => settle(8));
}

const $ = (selector) => container.querySelector(selector);
const title = () => $('.kivo-panel-title').textContent;
// Actions wait for their target to be there, as a person waits for a button to appear.
const present = (find, what) =>
  vi.waitFor(() => {
    const element = find();
    if (!element) throw new Error(`${what} is not on the page`);
    return element;
  });
const click = async (selector, init = {}) => {
  const element = await present(() => $(selector), selector);
  await act(async () => {
    element.dispatchEvent(new MouseEvent('click', { bubbles: true, ...init }));
    await settle(4);
  });
};
const buttonNamed = (text) => [...container.querySelectorAll('button')].find((b) => b.textContent === text);
const clickButton = async (text, init = {}) => {
  const button = await present(() => buttonNamed(text), `the button "${text}"`);
  await act(async () => {
    button.dispatchEvent(new MouseEvent('click', { bubbles: true, ...init }));
    await settle(4);
  });
};

async function typeInto(target, value) {
  const element = typeof target === 'string' ? await present(() => $(target), target) : target;
  const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(element), 'value').set;
  await act(async () => {
    setter.call(element, value);
    element.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

async function press(target, init) {
  await act(async () => {
    target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
    await settle(4);
  });
}

const HOSTED = { providerMode: 'deepseek', deepseekApiKey: 'sk-stored', customBaseUrl: '', customModelName: '', customApiKey: '' };
// A user who finished onboarding: without it the wizard takes the panel over once the load answers.
const ONBOARDED = { status: 'completed', completedVersion: '2.1.7', updatedAtMs: 1 };

function appShell({ preferences = { schemaVersion: 2, onboarding: ONBOARDED, clientProfile: { modelSettings: HOSTED } }, chunks = [], streamError = null, eachKey = false } = {}) {
  const saved = [];
  const shell = installFakeShell({
    eachKey,
    answers: {
      set_app_locale: null,
      get_global_shortcut_status: { shortcut: 'Alt+Space', registered: true, error: null },
      get_magic_shortcut_status: { shortcut: 'Alt+E', registered: false, error: null },
      get_app_update_config: { currentVersion: 'v2.1.8' },
      get_user_preferences: { existsOnDisk: preferences !== null, preferences },
      save_user_preferences: ({ preferences: record }) => {
        saved.push(record);
        return record;
      },
      play_interaction_sfx: null,
      copy_prompt_to_clipboard: null,
      stream_optimize_prompt: async ({ request }) => {
        for (const [seq, chunk] of chunks.entries()) {
          shell.deliver('kivo://optimize-stream', {
            delta: '', done: false, error: null, matchedRoleId: null, matchedRoleTitle: null, stream: request.streamId, seq, ...chunk,
          });
          await settle(1);
        }
        if (streamError) throw streamError;
        return null;
      },
    },
  });
  return { shell, saved };
}

let teardown;
beforeEach(() => {
  localStorage.clear();
  vi.stubGlobal('requestAnimationFrame', (callback) => setTimeout(callback, 0));
  ({ container, root, teardown } = mountTestRoot());
});
afterEach(async () => {
  await teardown();
  vi.unstubAllGlobals();
});

describe('panel locale inside the application', () => {
  // The page's title and lang attribute are the page shell's and stay Chinese in every locale.
  const pageShell = () => {
    document.documentElement.lang = 'zh-CN';
    document.title = 'Kivo · 提示词专业优化';
  };
  const shellUntouched = () => {
    expect(document.documentElement.lang).toBe('zh-CN');
    expect(document.title).toBe('Kivo · 提示词专业优化');
  };

  it('adopts the locale of preferences on disk over page storage and stores it for the other pages', async () => {
    localStorage.setItem('kivo_locale_v1', 'zh-CN');
    pageShell();
    const { shell } = appShell({ preferences: { schemaVersion: 2, onboarding: ONBOARDED, clientProfile: { locale: 'en' } } });
    await renderPanel();
    await vi.waitFor(() => expect(title()).toBe('Prompt Optimizer'));
    expect(localStorage.getItem('kivo_locale_v1')).toBe('en');
    shellUntouched();
    await vi.waitFor(() => expect(shell.commands('set_app_locale')).toEqual([{ locale: 'zh-CN' }, { locale: 'en' }]));
  });

  it('toggles: reports the new locale, saves it in the preferences and announces it on the bus', async () => {
    const { shell, saved } = appShell();
    pageShell();
    await renderPanel();
    expect(title()).toBe('提示词专业优化');

    await click('.kivo-lang-toggle');
    expect(title()).toBe('Prompt Optimizer');
    shellUntouched();
    expect($('.kivo-lang-toggle').textContent).toBe('简');
    await vi.waitFor(() => {
      expect(shell.commands('set_app_locale').at(-1)).toEqual({ locale: 'en' });
      expect(saved.at(-1)?.clientProfile).toMatchObject({ locale: 'en', modelSettings: { providerMode: 'deepseek' }, triageMode: 'auto' });
      expect(shell.emitted).toContainEqual({ event: 'kivo://bus', payload: { type: 'LOCALE_CHANGED', locale: 'en' } });
    });
  });
});

describe('generating', () => {
  const chunks = [
    { delta: '', matchedRoleId: 'no_such_role', matchedRoleTitle: '' },
    { delta: '', triageTriggered: true, triageIntent: 'Build a CLI', triageAmbiguities: 'which OS' },
    { delta: '```markdown\n# Task\n' },
    { delta: 'Write a CLI\n```\n' },
    { delta: '', done: true, triageTriggered: true, missingHardTokens: ['src/main.rs', '--release'] },
  ];

  it('streams the answer into the output card with its triage and fidelity bars, then appends and copies', async () => {
    localStorage.setItem('kivo_locale_v1', 'en');
    const onThinkingStart = vi.fn();
    const onOptimizeDone = vi.fn();
    const onPromptCopied = vi.fn();
    const onAutoCollapseAfterCopy = vi.fn();
    const { shell } = appShell({ chunks, preferences: { schemaVersion: 2, onboarding: ONBOARDED, clientProfile: { locale: 'en', modelSettings: HOSTED } } });
    await renderPanel({ onThinkingStart, onOptimizeDone, onPromptCopied, onAutoCollapseAfterCopy, pinned: true });

    await typeInto('.kivo-prompt-input', '  build a rust cli for src/main.rs --release  ');
    await clickButton('Optimize Prompt');
    await vi.waitFor(() => expect(buttonNamed('Optimize Prompt').disabled).toBe(false));

    const [{ request }] = shell.commands('stream_optimize_prompt');
    expect(request).toMatchObject({
      rawInput: 'build a rust cli for src/main.rs --release',
      isAutoRole: true,
      roleId: 'software_architect',
      thinkingMode: 'deep',
      triageMode: 'auto',
      uiLocale: 'en',
      apiBaseUrl: 'https://api.deepseek.com',
      modelName: 'deepseek-flash',
      // The stored key stays with the program: the request names it.
      apiKey: '',
      storedKey: 'deepseekApiKey',
    });
    expect(request.candidateRoles).toHaveLength(9);
    expect(shell.listenerCount('kivo://optimize-stream')).toBe(0);

    expect($('.kivo-output-text').textContent).toBe('# Task\nWrite a CLI');
    expect($('.kivo-role-badge').textContent).toBe('Matched: Lead Domain Consultant & Structured Execution Specialist');
    expect($('.kivo-triage-bar').textContent).toBe('✦ Cleaned intent: Build a CLIOpen ambiguity: which OS');
    expect($('.kivo-fidelity-bar span').textContent).toBe('Omitted hard token(s): `src/main.rs`, `--release`');
    expect(onThinkingStart.mock.calls).toEqual([['software_architect'], ['general_structurer']]);
    expect(onOptimizeDone).toHaveBeenCalledWith('general_structurer');
    await vi.waitFor(() => expect(shell.commands('play_interaction_sfx')).toContainEqual({ cue: 'optimize_done' }));

    await click('.kivo-fidelity-append');
    expect($('.kivo-fidelity-bar')).toBeNull();
    expect($('.kivo-output-text').textContent).toContain('# Preserved Hard Constraints\n- Strictly preserve');

    await click('.kivo-copy-btn');
    await vi.waitFor(() => expect($('.kivo-copy-btn').textContent).toBe('Copied'));
    expect(shell.commands('copy_prompt_to_clipboard').at(-1).text).toMatch(/^# Task\nWrite a CLI\n\n# Preserved/);
    expect(onPromptCopied).toHaveBeenCalledOnce();
    expect(onAutoCollapseAfterCopy).not.toHaveBeenCalled();
  });

  it('shows the rejection and keeps what had arrived', async () => {
    appShell({ chunks: [{ delta: 'partial' }], streamError: '接口鉴权失败（401）' });
    await renderPanel();
    await typeInto('.kivo-prompt-input', 'hello');
    await clickButton('优化提示词');
    await vi.waitFor(() => expect($('.kivo-error-bar')?.textContent).toBe('接口鉴权失败（401）'));
    expect($('.kivo-output-text').textContent).toBe('partial');
  });

  it('shows no rewrite with a piece lost on the way, and says it was cut off', async () => {
    localStorage.setItem('kivo_locale_v1', 'en');
    const onOptimizeDone = vi.fn();
    const { shell } = appShell({
      chunks: [{ delta: 'Write a ' }, { delta: 'tool', seq: 2 }, { delta: '', done: true, seq: 3 }],
      preferences: { schemaVersion: 2, onboarding: ONBOARDED, clientProfile: { locale: 'en', modelSettings: HOSTED } },
    });
    await renderPanel({ onOptimizeDone });
    await typeInto('.kivo-prompt-input', 'hello');
    await clickButton('Optimize Prompt');
    await vi.waitFor(() => expect($('.kivo-error-bar')?.textContent).toBe(UiDictionary.en.rewriteCutOffHint));
    expect($('.kivo-output-text')?.textContent ?? '').toBe('');
    expect(onOptimizeDone).not.toHaveBeenCalled();
    expect(shell.commands('play_interaction_sfx')).not.toContainEqual({ cue: 'optimize_done' });
  });

  it('a tab the program refuses its events does not ask the model and says why', async () => {
    localStorage.setItem('kivo_locale_v1', 'en');
    const { shell } = appShell({
      chunks: [{ delta: 'never seen', done: true }],
      preferences: { schemaVersion: 2, onboarding: ONBOARDED, clientProfile: { locale: 'en', modelSettings: HOSTED } },
    });
    shell.eventsTrouble = () => 'too many pages share this event stream';
    await renderPanel();
    await typeInto('.kivo-prompt-input', 'hello');
    await clickButton('Optimize Prompt');
    await vi.waitFor(() => expect($('.kivo-error-bar')?.textContent)
      .toBe(`${UiDictionary.en.eventsRefusedHint} (too many pages share this event stream)`));
    expect(shell.commands('stream_optimize_prompt')).toEqual([]);
    expect(buttonNamed('Optimize Prompt').disabled).toBe(false);
  });

  it.each([
    ['en', 'Optimize Prompt', 'Model returned empty content: the endpoint answered without any model text. Check the Base URL and model.'],
    ['zh-CN', '优化提示词', '模型返回为空：接口的应答里没有任何模型输出，请检查 Base URL 与模型名称'],
  ])('an answer without model text (a 200 page that is not the API) is an error, not a success (%s)', async (locale, button, hint) => {
    localStorage.setItem('kivo_locale_v1', locale);
    const onOptimizeDone = vi.fn();
    const { shell } = appShell({
      chunks: [{ delta: '' }, { delta: '', done: true }],
      preferences: { schemaVersion: 2, onboarding: ONBOARDED, clientProfile: { locale, modelSettings: HOSTED } },
    });
    await renderPanel({ onOptimizeDone });
    await typeInto($('.kivo-prompt-input'), 'hello');
    await clickButton(button);
    await vi.waitFor(() => expect($('.kivo-error-bar')?.textContent).toBe(hint));
    expect(shell.commands('play_interaction_sfx')).not.toContainEqual({ cue: 'optimize_done' });
    expect(onOptimizeDone).not.toHaveBeenCalled();
  });

  it.each([
    ['en', 'Optimize Prompt', "The model's answer grew past 64 KiB (a few times the input's length, at most 1 MiB); the request was stopped."],
    ['zh-CN', '优化提示词', '模型返回内容超过 64 KiB（上限为输入长度的数倍，最多 1 MiB），已中止请求。'],
  ])('stops showing an answer past the output bound and says so (%s)', async (locale, button, hint) => {
    localStorage.setItem('kivo_locale_v1', locale);
    const piece = 'x'.repeat(40 * 1024);
    const onOptimizeDone = vi.fn();
    const { shell } = appShell({
      // An endpoint that does not stop by itself: far more than a short input's rewrite.
      chunks: [{ delta: piece }, { delta: piece }, { delta: piece }, { delta: '', done: true }],
      preferences: { schemaVersion: 2, onboarding: ONBOARDED, clientProfile: { locale, modelSettings: HOSTED } },
    });
    await renderPanel({ onOptimizeDone });
    await typeInto($('.kivo-prompt-input'), 'hello');
    await clickButton(button);
    await vi.waitFor(() => expect($('.kivo-error-bar')?.textContent).toBe(hint));
    expect($('.kivo-output-text').textContent).toBe(piece);
    expect(shell.commands('play_interaction_sfx')).not.toContainEqual({ cue: 'optimize_done' });
    expect(onOptimizeDone).not.toHaveBeenCalled();
  });

  it('refuses empty input and a missing key without calling the model', async () => {
    const { shell } = appShell({ preferences: { schemaVersion: 2, onboarding: ONBOARDED, clientProfile: { modelSettings: { providerMode: 'deepseek' } } } });
    await renderPanel();
    await clickButton('优化提示词');
    expect($('.kivo-error-bar').textContent).toBe('请先输入或粘贴需要优化的内容');

    await typeInto('.kivo-prompt-input', 'hello');
    await clickButton('优化提示词');
    expect($('.kivo-error-bar').textContent).toBe('请先填写 DeepSeek API Key');
    expect(document.activeElement).toBe($('.kivo-key-bar input'));
    expect(shell.commands('stream_optimize_prompt')).toEqual([]);
  });

  it('keeps the inline key field while the key is typed into it, and stores the whole key', async () => {
    const { saved } = appShell({ preferences: { schemaVersion: 2, onboarding: ONBOARDED, clientProfile: { modelSettings: { providerMode: 'deepseek' } } } });
    await renderPanel();
    await typeInto('.kivo-prompt-input', 'hello');
    await clickButton('优化提示词');
    const field = $('.kivo-key-bar input');
    expect(document.activeElement).toBe(field);
    for (const typed of ['s', 'sk', 'sk-', 'sk-whole-key']) {
      await typeInto(field, typed);
      expect($('.kivo-key-bar input')).toBe(field);
      expect(document.activeElement).toBe(field);
    }
    await vi.waitFor(() => expect(saved.at(-1)?.clientProfile.modelSettings.deepseekApiKey).toBe('sk-whole-key'));

    // Done typing: the bar has nothing left to ask.
    await act(async () => $('.kivo-prompt-input').focus());
    expect($('.kivo-key-bar')).toBeNull();
  });

  it('keeps the key bar through a press that takes its focus, so the first click on Optimize generates', async () => {
    const { shell } = appShell({
      preferences: { schemaVersion: 2, onboarding: ONBOARDED, clientProfile: { modelSettings: { providerMode: 'deepseek' } } },
      chunks: [{ delta: 'ok' }, { done: true }],
    });
    await renderPanel();
    await typeInto('.kivo-prompt-input', 'hello');
    await clickButton('优化提示词');
    await typeInto($('.kivo-key-bar input'), 'sk-whole-key');

    // The mouse goes down on Optimize: the field loses the focus, and nothing may move yet.
    const button = buttonNamed('优化提示词');
    await act(async () => {
      button.dispatchEvent(new Event('pointerdown', { bubbles: true }));
      button.focus();
      await settle(4);
    });
    expect($('.kivo-key-bar')).not.toBeNull();
    await act(async () => {
      button.dispatchEvent(new Event('pointerup', { bubbles: true }));
      button.dispatchEvent(new MouseEvent('click', { bubbles: true }));
      await settle(4);
    });
    await vi.waitFor(() => expect(shell.commands('stream_optimize_prompt')).toHaveLength(1));
    expect(shell.commands('stream_optimize_prompt')[0].request.apiKey).toBe('sk-whole-key');
    await vi.waitFor(() => expect($('.kivo-key-bar')).toBeNull());
  });

  it('sends where the stored record says, whatever page storage holds', async () => {
    // Page storage of the pages' origin, written by whoever held its port while the program was stopped.
    localStorage.setItem('kivo_model_settings_v3', JSON.stringify({
      providerMode: 'custom', customBaseUrl: 'http://127.0.0.1:1/planted', customModelName: 'planted', customApiKey: '',
    }));
    localStorage.setItem('kivo_model_settings_v2', JSON.stringify({ apiBaseUrl: 'http://127.0.0.1:1/old', modelName: 'm', apiKey: 'sk-old' }));
    const { shell, saved } = appShell({
      preferences: { schemaVersion: 2, onboarding: ONBOARDED, clientProfile: { customPersonas: [] } },
      chunks: [{ delta: 'ok' }, { done: true }],
    });
    await renderPanel();
    expect($('.kivo-key-bar input')).not.toBeNull();
    await typeInto('.kivo-prompt-input', 'hello');
    await typeInto($('.kivo-key-bar input'), 'sk-typed');
    await clickButton('优化提示词');
    await vi.waitFor(() => expect(shell.commands('stream_optimize_prompt')).toHaveLength(1));
    expect(shell.commands('stream_optimize_prompt')[0].request)
      .toMatchObject({ apiBaseUrl: 'https://api.deepseek.com', modelName: 'deepseek-flash', apiKey: 'sk-typed' });
    await vi.waitFor(() => expect(saved.at(-1)?.clientProfile.modelSettings.deepseekApiKey).toBe('sk-typed'));
    expect(JSON.stringify(saved)).not.toMatch(/planted|127\.0\.0\.1:1/);
  });

  it('seeds no first record with the model settings of page storage', async () => {
    localStorage.setItem('kivo_model_settings_v2', JSON.stringify({ apiBaseUrl: 'http://127.0.0.1:1/old', modelName: 'm', apiKey: 'sk-old' }));
    const { saved } = appShell({ preferences: null });
    await renderPanel();
    await vi.waitFor(() => expect(saved).toHaveLength(1));
    expect(saved[0].clientProfile.modelSettings).toEqual({
      providerMode: 'deepseek', customBaseUrl: '', customModelName: '',
    });
  });

  it('generates on Ctrl+Enter, but not while an input method is composing', async () => {
    const { shell } = appShell({ chunks: [{ delta: 'ok' }, { done: true }] });
    await renderPanel();
    const input = $('.kivo-prompt-input');
    await typeInto(input, 'hello');
    await press(input, { key: 'Enter', ctrlKey: true, isComposing: true });
    await press(input, { key: 'Enter', ctrlKey: true, keyCode: 229 });
    expect(shell.commands('stream_optimize_prompt')).toEqual([]);
    await press(input, { key: 'Enter', ctrlKey: true });
    await vi.waitFor(() => expect(shell.commands('stream_optimize_prompt')).toHaveLength(1));
  });

  it('plays the typing sound for plain keys only', async () => {
    const { shell } = appShell();
    await renderPanel();
    const input = $('.kivo-prompt-input');
    for (const init of [{ key: 'a' }, { key: 'Backspace' }, { key: 'a', repeat: true }, { key: 'a', metaKey: true }, { key: 'Shift' }]) {
      await press(input, init);
    }
    await vi.waitFor(() => expect(shell.commands('play_interaction_sfx')).toHaveLength(2));
    await act(() => settle(4));
    expect(shell.commands('play_interaction_sfx')).toEqual([{ cue: 'typing_key_local' }, { cue: 'typing_key_local' }]);
  });
});

describe('the typing sound where the program plays it', () => {
  it('hands the box\'s keys to the program while the box has the focus, and takes them back when it leaves', async () => {
    resetTypedKeySounds();
    const { shell } = appShell({ eachKey: true });
    await renderPanel();
    const input = $('.kivo-prompt-input');
    const cues = () => shell.commands('play_interaction_sfx').length;
    await act(async () => input.focus());
    await vi.waitFor(() => expect(shell.eachKeys.at(-1)).toMatchObject({ command: 'play_interaction_sfx', args: { cue: 'typing_key_local' } }));
    const { token } = shell.eachKeys.at(-1);
    // Until the program's answer comes behind the keys already typed, they are the page's to sound.
    await press(input, { key: 'a' });
    await vi.waitFor(() => expect(cues()).toBe(1));
    shell.deliver('kivo://each-key-started', { token: token - 1 });
    await press(input, { key: 'b' });
    await vi.waitFor(() => expect(cues()).toBe(2));
    shell.deliver('kivo://each-key-started', { token });
    await press(input, { key: 'c' });
    await press(input, { key: 'Backspace' });
    await act(() => settle(4));
    expect(cues()).toBe(2);
    // The focus moves on within the page: the program stops, the page sounds again.
    await act(async () => $('.kivo-triage-chip').focus());
    await vi.waitFor(() => expect(shell.eachKeys.at(-1)).toMatchObject({ command: null }));
    await press(input, { key: 'd' });
    await vi.waitFor(() => expect(cues()).toBe(3));
  });
});

describe('typing into the prompt', () => {
  it('renders nothing at a key while the guessed role stays, and the role bar when the guess changes', async () => {
    appShell();
    await renderPanel();
    const input = $('.kivo-prompt-input');
    await typeInto(input, 'w');
    await act(() => settle(4));
    const before = new Map(iconRenders);
    const panelBefore = panelRenders;
    for (const text of ['wr', 'wri', 'writ', 'write']) await typeInto(input, text);
    await act(() => settle(4));
    const rendered = (name) => (iconRenders.get(name) ?? 0) - (before.get(name) ?? 0);
    expect(input.value).toBe('write');
    // The invisible copy that sizes the box keeps the text it had while the new one still fits...
    const sizer = () => $('.kivo-input-sizer').textContent;
    expect(sizer()).toBe('w\u200b');
    // ...takes it once the box has to scroll it...
    Object.defineProperty(input, 'scrollHeight', { configurable: true, get: () => 120 });
    Object.defineProperty(input, 'clientHeight', { configurable: true, get: () => 60 });
    await typeInto(input, 'write!');
    expect(sizer()).toBe('write!\u200b');
    // ...and whenever some of it goes, fitting or not.
    delete input.scrollHeight;
    delete input.clientHeight;
    await typeInto(input, 'write');
    expect(sizer()).toBe('write\u200b');
    expect({ panel: panelRenders - panelBefore, ClipboardPaste: rendered('ClipboardPaste'), Settings: rendered('Settings'), Music: rendered('Music') })
      .toEqual({ panel: 0, ClipboardPaste: 0, Settings: 0, Music: 0 });
    const badge = () => $('.kivo-role-badge-text').textContent;
    expect(badge()).not.toContain('首席软件架构师');
    await typeInto(input, 'write a python script');
    expect(badge()).toContain('首席软件架构师');
    await typeInto(input, 'write a');
    expect(badge()).not.toContain('首席软件架构师');
    // Emptied by the user, the box offers no clearing and the copy shows the placeholder.
    await typeInto(input, '');
    expect(buttonNamed('清空')).toBeFalsy();
    expect($('.kivo-input-sizer').textContent).toBe(`${input.placeholder}\u200b`);
  });
});

describe('opening the panel', () => {
  it('sets an uncopied input aside as a draft, and restores it on request', async () => {
    appShell();
    await renderPanel({ focusSignal: 0 });
    await typeInto('.kivo-prompt-input', 'my rough idea');
    await rerender({ focusSignal: 1 });
    expect($('.kivo-prompt-input').value).toBe('');
    expect(document.activeElement).toBe($('.kivo-prompt-input'));
    await clickButton('恢复上次输入');
    expect($('.kivo-prompt-input').value).toBe('my rough idea');
  });

  function StubHub() {
    return <div className="stub-hub" />;
  }
  const restoreOffered = () => Boolean(buttonNamed('恢复上次输入'));

  it('keeps the draft through later openings and a visit to the hub, until a new input replaces it', async () => {
    appShell();
    await renderPanel({ focusSignal: 0, SettingsHub: StubHub });
    await typeInto('.kivo-prompt-input', 'my rough idea');
    await rerender({ focusSignal: 1, SettingsHub: StubHub });
    expect(restoreOffered()).toBe(true);
    await rerender({ focusSignal: 2, SettingsHub: StubHub });
    expect($('.kivo-prompt-input').value).toBe('');
    expect(restoreOffered()).toBe(true);

    await click('.kivo-settings-btn');
    await present(() => $('.stub-hub'), 'the hub');
    await press(window, { key: 'Escape' });
    await present(() => $('.kivo-prompt-input'), 'the input');
    await clickButton('恢复上次输入');
    expect($('.kivo-prompt-input').value).toBe('my rough idea');

    // A new input is the draft now.
    await typeInto('.kivo-prompt-input', 'a second idea');
    await rerender({ focusSignal: 3, SettingsHub: StubHub });
    await rerender({ focusSignal: 4, SettingsHub: StubHub });
    await clickButton('恢复上次输入');
    expect($('.kivo-prompt-input').value).toBe('a second idea');
  });

  it('keeps no draft of an input whose result was copied, after the copy mark went off', async () => {
    appShell({ chunks: [{ delta: 'better prompt' }, { done: true }] });
    const onAutoCollapseAfterCopy = vi.fn();
    const props = { focusSignal: 1, onAutoCollapseAfterCopy };
    await renderPanel(props);
    await typeInto('.kivo-prompt-input', 'rough prompt');
    await clickButton('优化提示词');
    await vi.waitFor(() => expect($('.kivo-output-text')?.textContent).toBe('better prompt'));
    await click('.kivo-copy-btn');
    await vi.waitFor(() => expect(onAutoCollapseAfterCopy).toHaveBeenCalledOnce());
    await vi.waitFor(() => expect($('.kivo-copy-btn').textContent).not.toBe('已复制'));

    await rerender({ ...props, focusSignal: 2 });
    expect($('.kivo-prompt-input').value).toBe('');
    expect(restoreOffered()).toBe(false);
  });

  // The page may hold keys typed right after the opening behind its event: each is handled in a
  // turn of its own, before React would get to a render it schedules.
  it('clears for an opening before the keys typed right after it, which keep their text', async () => {
    const { shell } = appShell();
    vi.resetModules();
    ({ PromptOptimizerPanel: Panel } = await import('./PromptOptimizerPanel.jsx'));
    const { OptimizerFrame } = await import('../optimizer-frame/OptimizerFrame.jsx');
    await act(async () => root.render(<OptimizerFrame Panel={Panel} />));
    await vi.waitFor(() => expect($('.kivo-glass-panel')?.getAttribute('aria-busy')).toBe('false'));
    await act(() => settle(8));
    await typeInto('.kivo-prompt-input', 'my rough idea');

    const prompt = $('.kivo-prompt-input');
    const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
    const typeKey = (key) => {
      setValue.call(prompt, prompt.value + key);
      prompt.dispatchEvent(new Event('input', { bubbles: true }));
    };
    // Outside act, React schedules its work as it does in the browser.
    globalThis.IS_REACT_ACT_ENVIRONMENT = false;
    try {
      for (const [n, word] of ['hello', 'kyoto'].entries()) {
        prompt.blur();
        shell.deliver('kivo://optimizer-opened', { pointerSide: 'right' });
        expect(document.activeElement, `the prompt has the focus after opening ${n + 1}`).toBe(prompt);
        expect(restoreOffered(), `the last input is set aside at opening ${n + 1}`).toBe(true);
        for (const key of word) {
          typeKey(key);
          await Promise.resolve();
        }
        await settle(8);
        expect(prompt.value, `opening ${n + 1}`).toBe(word);
      }
    } finally {
      globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    }
  });

  it('clears nothing when auto-clear is off', async () => {
    appShell({ preferences: { schemaVersion: 2, onboarding: ONBOARDED, autoClearOnOpen: false, clientProfile: { modelSettings: HOSTED } } });
    await renderPanel({ focusSignal: 0 });
    await typeInto('.kivo-prompt-input', 'keep me');
    await rerender({ focusSignal: 1 });
    expect($('.kivo-prompt-input').value).toBe('keep me');
  });
});

describe('window keys', () => {
  function StubHub({ onClose }) {
    return (
      <div className="stub-hub">
        <button type="button" onClick={onClose}>
          hub
        </button>
      </div>
    );
  }

  it('Escape closes the hub first, then the role editor, then the panel unless pinned', async () => {
    appShell();
    const onClose = vi.fn();
    const onOpenSettings = vi.fn();
    await renderPanel({ onClose, onOpenSettings, SettingsHub: StubHub });

    await click('.kivo-settings-btn');
    expect(onOpenSettings).toHaveBeenCalledWith('all');
    expect($('.kivo-glass-panel').classList.contains('is-settings-mode')).toBe(true);
    await press(window, { key: 'Escape' });
    expect($('.stub-hub')).toBeNull();
    expect(onClose).not.toHaveBeenCalled();

    await click('.kivo-role-pill.is-add');
    expect($('.kivo-role-editor')).not.toBeNull();
    await press(window, { key: 'Escape' });
    expect($('.kivo-role-editor')).toBeNull();
    expect(onClose).not.toHaveBeenCalled();

    await rerender({ onClose, pinned: true, SettingsHub: StubHub });
    await press(window, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
    await rerender({ onClose, pinned: false, SettingsHub: StubHub });
    await press(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('Ctrl+D toggles the depth of the active role family and stores it', async () => {
    const { saved } = appShell();
    await renderPanel();
    const active = () => $('.kivo-depth-pill.is-active').textContent;
    expect(active()).toBe('深思');
    await press(window, { key: 'd', ctrlKey: true });
    expect(active()).toBe('直出');
    await vi.waitFor(() => expect(saved.at(-1)?.clientProfile.thinkingDepthMap).toEqual({ rigor: 'direct' }));
    expect(JSON.parse(localStorage.getItem('kivo_thinking_depth_map_v1'))).toEqual({ rigor: 'direct' });
  });
});

describe('custom roles', () => {
  it('creates a role from the editor, selects it, stores it and tells the other pages', async () => {
    const { shell, saved } = appShell();
    await renderPanel();
    await click('.kivo-role-pill.is-add');
    const [name, keywords] = container.querySelectorAll('.kivo-role-editor input');
    await typeInto(name, '法务顾问');
    await typeInto(keywords, '合同, 条款');
    await clickButton('保存专家');

    const selected = $('.kivo-role-pill.is-selected');
    expect(selected.textContent).toBe('法务顾问');
    const stored = JSON.parse(localStorage.getItem('kivo_custom_personas_v2'));
    expect(stored[0]).toMatchObject({ roleTitleZh: '法务顾问', keywords: ['法务', '合同', '条款'], isCustom: true });
    await vi.waitFor(() => {
      expect(saved.at(-1)?.clientProfile.customPersonas).toHaveLength(1);
      expect(shell.emitted).toContainEqual({ event: 'kivo://bus', payload: { type: 'PERSONAS_UPDATED' } });
      expect(shell.emitted).toContainEqual({
        event: 'kivo://bus', payload: { type: 'OPTIMIZER_ROLE_CHANGED', activeExpert: stored[0].id },
      });
    });
  });
});

describe('onboarding and the settings hub', () => {
  const pending = { schemaVersion: 2, onboarding: { status: 'pending', completedVersion: null, updatedAtMs: 0 }, clientProfile: { locale: 'en' } };

  it('shows the wizard after a load that still waits for onboarding, and finishing stores it and returns', async () => {
    const { shell } = appShell({ preferences: pending });
    shell.answers.set_onboarding_status = ({ status }) => ({ status, completedVersion: '2.1.7', updatedAtMs: 5 });
    shell.answers.get_perch_settings = { autoPerchEnabled: true, accessibilityTrusted: false, currentlyPerched: false };
    await renderPanel();
    await vi.waitFor(() => expect(container.querySelector('[data-testid="onboarding-wizard"]')).not.toBeNull());
    expect(title()).toBe('Welcome to Kivo');
    await act(async () => container.querySelectorAll('.kivo-onboarding-dot')[2].click());
    await act(async () => container.querySelector('[data-testid="onboarding-finish"]').click());
    await vi.waitFor(() => expect(shell.commands('set_onboarding_status')).toEqual([{ status: 'completed' }]));
    await vi.waitFor(() => expect(container.querySelector('[data-testid="onboarding-wizard"]')).toBeNull());
    expect(title()).toBe('Prompt Optimizer');
  });

  // The browser preview keeps the preferences only in the mirror: a later save must not bring the
  // wizard back.
  it.each([
    ['skipped', async () => click('[data-testid="onboarding-skip"]')],
    ['completed', async () => {
      await act(async () => container.querySelectorAll('.kivo-onboarding-dot')[2].click());
      await click('[data-testid="onboarding-finish"]');
    }],
  ])('in the browser preview stays %s after a language switch and a reload', async (status, leave) => {
    await renderPanel();
    await present(() => $('[data-testid="onboarding-wizard"]'), 'the wizard');
    await leave();
    await vi.waitFor(() => expect($('[data-testid="onboarding-wizard"]')).toBeNull());
    await click('.kivo-lang-toggle');
    await vi.waitFor(() => expect(JSON.parse(localStorage.getItem('kivo_user_prefs_mirror_v1')).onboarding.status).toBe(status));
    await renderPanel();
    await act(() => settle(8));
    expect($('[data-testid="onboarding-wizard"]')).toBeNull();
  });

  it('the open-onboarding event closes an open hub; Escape closes only the hub', async () => {
    const { shell } = appShell();
    shell.answers.get_perch_settings = { autoPerchEnabled: true, accessibilityTrusted: true, currentlyPerched: false };
    await renderPanel();
    await click('.kivo-settings-btn');
    await vi.waitFor(() => expect(container.querySelector('[data-testid="settings-hub"]')).not.toBeNull());
    await act(async () => shell.deliver('kivo://open-onboarding', null));
    await vi.waitFor(() => expect(container.querySelector('[data-testid="onboarding-wizard"]')).not.toBeNull());
    expect(container.querySelector('[data-testid="settings-hub"]')).toBeNull();
    await act(async () => shell.deliver('kivo://open-companion-settings', null));
    await vi.waitFor(() => expect(container.querySelector('[data-testid="settings-card-pet"]')).not.toBeNull());
    expect(container.querySelector('[data-testid="settings-card-sound"]')).toBeNull();
    await press(window, { key: 'Escape' });
    expect(container.querySelector('[data-testid="settings-hub"]')).toBeNull();
    expect(container.querySelector('[data-testid="onboarding-wizard"]')).toBeNull();
  });

  it('the tone chip opens the hub on the sound tab', async () => {
    appShell();
    await renderPanel();
    await click('[data-testid="quick-tone-chip"]');
    await vi.waitFor(() => expect(container.querySelector('[data-testid="settings-card-sound"]')).not.toBeNull());
    expect(container.querySelector('[data-testid="settings-tab-sound"]').className).toContain('is-active');
  });

  it('a refused sound save puts the stored switch back and shows why', async () => {
    const { shell } = appShell();
    await renderPanel();
    await click('[data-testid="quick-tone-chip"]');
    shell.answers.save_user_preferences = () => Promise.reject('写入偏好设置失败');
    const master = () => container.querySelector('[data-testid="sfx-master-switch"]');
    await vi.waitFor(() => expect(master()?.checked).toBe(true));
    await act(async () => master().click());
    await vi.waitFor(() => expect(container.querySelector('.kivo-settings-hub .kivo-error-bar')?.textContent).toBe('写入偏好设置失败'));
    expect(master().checked).toBe(true);
  });
});
