import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { UiDictionary } from '../shared/i18n/UiDictionary.js';
import { installFakeShell, settle } from '../test-support/fakeShell.js';
import { mountTestRoot } from '../test-support/reactRoot.js';
import { AgentBridgeBlock, HOOK_EXECUTABLE, agentHookSnippet } from './AgentBridgeBlock.jsx';

let container;
let root;
let teardown;
beforeEach(() => {
  ({ container, root, teardown } = mountTestRoot());
});
afterEach(() => teardown());

const taken = {
  settled: true,
  wellKnownPath: '/tmp/kivo-agent-bridge.sock',
  socketPath: '/run/user/1000/kivo-agent-bridge.sock',
  wellKnownSocketTaken: true,
  port: 27431,
};
const notice = () => container.querySelector('[data-testid="agent-bridge-socket-notice"]');

async function render(locale) {
  await act(async () => {
    root.render(<AgentBridgeBlock texts={UiDictionary[locale]} locale={locale} enabled onToggle={() => {}} />);
    await settle();
  });
}

describe('agent bridge socket notice', () => {
  it.each([
    ['en', taken, ['Another user', taken.wellKnownPath, taken.socketPath, '127.0.0.1:27431', '--notify']],
    ['zh-CN', taken, ['另一位用户', taken.wellKnownPath, taken.socketPath, '127.0.0.1:27431', '--notify']],
    ['en', { ...taken, socketPath: null }, ['Another user', taken.wellKnownPath, '127.0.0.1:27431 only']],
    ['zh-CN', { ...taken, socketPath: null }, ['另一位用户', taken.wellKnownPath, '只监听 127.0.0.1:27431']],
  ])('tells the user in %s where agents reach Kivo when the well-known socket is taken', async (locale, status, parts) => {
    installFakeShell({ answers: { agent_bridge_status: status } });
    await render(locale);
    expect(notice()).not.toBeNull();
    for (const part of parts) expect(notice().textContent).toContain(part);
  });

  it('says nothing while Kivo holds its own socket', async () => {
    const shell = installFakeShell({
      answers: { agent_bridge_status: { ...taken, wellKnownSocketTaken: false, socketPath: taken.wellKnownPath } },
    });
    await render('en');
    expect(shell.commands('agent_bridge_status')).toHaveLength(1);
    expect(notice()).toBeNull();
  });

  it('follows the listener when it settles after the panel opened', async () => {
    const shell = installFakeShell({
      answers: { agent_bridge_status: { settled: false, wellKnownPath: taken.wellKnownPath, socketPath: null, wellKnownSocketTaken: false, port: 27431 } },
    });
    await render('en');
    expect(notice()).toBeNull();
    await act(async () => {
      shell.deliver('kivo://agent-bridge-status', taken);
      await settle();
    });
    expect(notice().textContent).toContain(taken.socketPath);
  });
});

describe('hook snippet', () => {
  let scratch;
  beforeEach(() => {
    scratch = mkdtempSync(join(tmpdir(), 'kivo-hook-'));
  });
  afterEach(() => rmSync(scratch, { recursive: true, force: true }));

  // A stand-in program in a folder of that name: it writes the arguments it got, one a line.
  function programIn(folder) {
    const dir = join(scratch, folder);
    mkdirSync(dir);
    const program = join(dir, 'kivo-tovli');
    writeFileSync(program, `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a"; done >> "${join(scratch, 'heard')}"\n`);
    chmodSync(program, 0o755);
    return program;
  }

  it.each([
    ['a space', 'Kivo Apps'],
    ['a single quote', "it's mine"],
    ['quotes of both kinds', `say "it's" '' done`],
    ['shell syntax', '$HOME `id` $(id) \\n ; & | * ~'],
    ['a line break', 'two\nlines'],
  ])('runs as-is in sh from a folder with %s', (_name, folder) => {
    const program = programIn(folder);
    // The whole copied text is a script: two comment lines and a command for each report.
    execFileSync('sh', ['-c', agentHookSnippet('en', program)], { env: { PATH: '/usr/bin:/bin', HOME: '/nonexistent' } });
    expect(readFileSync(join(scratch, 'heard'), 'utf8').split('\n').slice(0, -1)).toEqual([
      '--notify', 'done', 'Task complete!', '--agent', 'Claude',
      '--notify', 'waiting', 'Waiting for confirmation~', '--agent', 'Claude',
    ]);
  });

  it('names the placeholder in the browser preview and when the program is unknown', () => {
    for (const program of [undefined, null, '']) {
      const lines = agentHookSnippet('zh-CN', program).split('\n');
      expect(lines[2]).toBe(`${HOOK_EXECUTABLE} --notify done "任务已完成！" --agent Claude`);
      expect(lines[4]).toBe(`${HOOK_EXECUTABLE} --notify waiting "等待你的确认～" --agent Claude`);
    }
    expect(HOOK_EXECUTABLE).toBe('"$HOME/.local/opt/KivoTovli/bin/kivo-tovli"');
  });
});

describe('Copy Hook', () => {
  const status = { ...taken, wellKnownSocketTaken: false, hookProgram: "/opt/Kivo's apps/KivoTovli/bin/kivo-tovli" };
  const copyButton = () => [...container.querySelectorAll('button')].find((b) => b.textContent === 'Copy Hook');
  const copy = () => act(async () => {
    copyButton().click();
    await settle();
  });

  it.each([
    ['answered the status command', (shell) => shell],
    ['heard the status event first', (shell) => {
      shell.answers.agent_bridge_status = () => new Promise(() => {});
      return shell;
    }],
  ])('copies the running program once the page %s', async (_how, arrange) => {
    const shell = arrange(installFakeShell({ answers: { agent_bridge_status: status, copy_prompt_to_clipboard: null } }));
    await render('en');
    await act(async () => {
      shell.deliver('kivo://agent-bridge-status', status);
      await settle();
    });
    await copy();
    const [{ text }] = shell.commands('copy_prompt_to_clipboard');
    expect(text).toBe(agentHookSnippet('en', status.hookProgram));
    expect(text.split('\n')[2]).toBe(`'/opt/Kivo'\\''s apps/KivoTovli/bin/kivo-tovli' --notify done "Task complete!" --agent Claude`);
    expect(copyButton()).toBeUndefined();
  });

  it('asks for the program when a click comes before the status', async () => {
    let answer;
    const shell = installFakeShell({
      answers: { agent_bridge_status: () => new Promise((resolve) => { answer = resolve; }), copy_prompt_to_clipboard: null },
    });
    await render('en');
    await copy();
    expect(shell.commands('copy_prompt_to_clipboard')).toHaveLength(0);
    await act(async () => {
      answer(status);
      await settle();
    });
    expect(shell.commands('copy_prompt_to_clipboard')).toEqual([{ text: agentHookSnippet('en', status.hookProgram) }]);
  });

  it.each([
    ['the browser refuses the write', () => Promise.reject(new DOMException('Document is not focused.', 'NotAllowedError')),
      `${UiDictionary.en.copyFailedHint} (Document is not focused.)`],
    ['the browser offers no clipboard', null, `${UiDictionary.en.copyFailedHint} (this browser offers no clipboard to this page)`],
  ])('says so when %s, as the panel does, with the snippet to copy by hand', async (_name, writeText, said) => {
    vi.stubGlobal('navigator', { ...navigator, clipboard: writeText ? { writeText } : undefined });
    await render('en');
    await copy();
    const failed = container.querySelector('[data-testid="agent-hook-copy-failed"]');
    expect(failed.querySelector('p').textContent).toBe(said);
    expect(failed.querySelector('textarea').value).toBe(agentHookSnippet('en'));
    expect(copyButton()).toBeDefined();

    // A later copy that works takes the note away.
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText: () => Promise.resolve() } });
    await act(async () => {
      [...container.querySelectorAll('button')].find((b) => b.textContent === 'Copy Hook').click();
      await settle();
    });
    expect(container.querySelector('[data-testid="agent-hook-copy-failed"]')).toBeNull();
  });

  it('copies the placeholder through the browser clipboard in the preview', async () => {
    const writeText = vi.fn(() => Promise.resolve());
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    await render('en');
    await copy();
    expect(writeText).toHaveBeenCalledWith(agentHookSnippet('en'));
    expect(writeText.mock.calls[0][0]).toContain(HOOK_EXECUTABLE);
  });
});
