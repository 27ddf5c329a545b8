import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { UiDictionary } from '../shared/i18n/UiDictionary.js';
import { installFakeShell, settle } from '../test-support/fakeShell.js';
import { mountTestRoot } from '../test-support/reactRoot.js';
import { AgentBridgeBlock } from './AgentBridgeBlock.jsx';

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
