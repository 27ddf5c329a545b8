// The hook line of the bridge settings, as a user takes it: installed by `make install` into a
// prefix whose name needs quoting, the program's panel copies a line that `sh` runs as it is, and
// the report reaches the running program's pet. A program run from the build folder names its own file.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { realpathSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { browserClipboard, invokeAs, until } from './harness.mjs';
import { bridgeHostAndBrowser, builtProgram, invokeOn, onboardedHome, openSettingsHub, simOn } from './own-host.mjs';

const repo = join(import.meta.dirname, '..', '..');
const run = promisify(execFile);

let dirs;
let program;
let setup;
let running;
let browser;

before(async () => {
  dirs = onboardedHome({ locale: 'en' });
  // A prefix with a space and both kinds of quote: only a quoted path survives the shell. It is
  // installed as users do, by `make install` (the build is the one under test: -o keeps make from
  // building again; an enclosing make's flags stay out).
  const prefix = join(dirs.root, `Kivo's "apps" here`);
  const env = { ...process.env };
  for (const name of ['MAKEFLAGS', 'MFLAGS', 'MAKELEVEL']) delete env[name];
  const installed = execFileSync('make', ['--no-print-directory', '-C', repo, '-o', 'build', 'install',
    `PREFIX=${prefix}`, `BUILD=${dirname(builtProgram())}`], {
    encoding: 'utf8', env, stdio: ['ignore', 'pipe', 'inherit'],
  });
  program = installed.trim().split('\n').at(-1);
  assert.equal(program, join(prefix, 'KivoTovli', 'bin', 'kivo-tovli'));
  setup = await bridgeHostAndBrowser(dirs, { program });
  ({ running, browser } = setup);
});

after(async () => {
  if (setup) await setup.close();
  else dirs?.remove();
});

describe('Copy Hook', () => {
  it('copies a line that sh runs as it is, and the pet shows the report', async () => {
    const pet = await browser.newPage();
    await pet.goto(`${running.base}/pet.html`);
    await pet.waitForSelector('.kivo-pet-box');
    await pet.evaluate(async () => {
      window.__agent = [];
      await window.__KIVO_INTERNALS__.listen('kivo://agent-status', (event) => window.__agent.push(event.payload));
    });

    const { page, errors } = await openSettingsHub(browser, running);
    await page.click('[data-testid="settings-tab-system"]');
    const copy = page.locator('[data-testid="agent-bridge-block"] button', { hasText: 'Copy Hook' });
    await copy.click();
    await page.waitForSelector('[data-testid="agent-bridge-block"] button:has-text("Copied ✓")');
    const copied = await browserClipboard(page);
    assert.notEqual((await simOn(running, 'state')).value.pasteboard, copied);
    const quoted = `'${program.replaceAll("'", "'\\''")}'`;
    assert.equal(copied.split('\n')[2], `${quoted} --notify done "Task complete!" --agent Claude`);

    // Run as the agent's hook runs it: the text, by sh, in the user's session.
    const env = { PATH: process.env.PATH, HOME: dirs.home, ...setup.bridge };
    await run('sh', ['-c', copied], { env });
    const heard = await pet.waitForFunction(() => window.__agent.length >= 2 && window.__agent, null, { timeout: 20000 });
    assert.deepEqual(await heard.jsonValue(), [
      { status: 'done', agent: 'Claude', message: 'Task complete!' },
      { status: 'waiting', agent: 'Claude', message: 'Waiting for confirmation~' },
    ]);
    await until(async () => (await pet.textContent('.kivo-pet-speech').catch(() => '')) === '✦ Claude：Waiting for confirmation~',
      'the pet to show the waiting report');
    assert.deepEqual(errors, []);
  });

  it('names the running program, and the build folder\'s one is its own file', async () => {
    const status = await invokeOn(running, 'agent_bridge_status');
    assert.equal(status.value?.hookProgram, program, JSON.stringify(status));
    const shared = await invokeAs('optimizer', 'agent_bridge_status');
    assert.equal(shared.value?.hookProgram, realpathSync(builtProgram()), JSON.stringify(shared));
  });
});
