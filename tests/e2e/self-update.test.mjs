// Self-update end to end: version 2.1.7 installed as a bundle into a temporary prefix finds 2.1.8
// offered over local HTTPS, installs it, and the relaunched program reports 2.1.8. A copy run from
// the build tree (no bundle) keeps the verified archive staged instead.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createReadStream, existsSync, readFileSync, readdirSync, readlinkSync } from 'node:fs';
import { createServer } from 'node:https';
import { basename, dirname, join } from 'node:path';
import { host, parseReadyLine, within } from './harness.mjs';
import { builtProgram, freePort, freshHome, invokeOn, startHost } from './own-host.mjs';

const repo = join(import.meta.dirname, '..', '..');
const nextProgram = join(dirname(host.webDist), 'kivo-tovli-next-version');
const packageScript = join(repo, 'scripts', 'package.sh');

// run.sh makes a throw-away authority and a certificate for 127.0.0.1 signed by it.
const tls = process.env.KIVO_E2E_TLS_CERT && process.env.KIVO_E2E_TLS_KEY && process.env.KIVO_TEST_CA_BUNDLE;
let dirs;
let server;
let env;
let archiveName;

// Reads the host's event stream for `window` until `done(events)` says it has enough.
async function collectEvents(running, window, done) {
  const controller = new AbortController();
  const response = await fetch(`${running.base}/__kivo/events?window=${window}&token=${running.token}`, {
    headers: { 'X-Kivo-Token': running.token },
    signal: controller.signal,
  });
  const events = [];
  const decoder = new TextDecoder();
  let text = '';
  const finished = (async () => {
    for await (const chunk of response.body) {
      text += decoder.decode(chunk, { stream: true });
      let end;
      while ((end = text.indexOf('\n\n')) >= 0) {
        const block = text.slice(0, end);
        text = text.slice(end + 2);
        const data = block.split('\n').find((line) => line.startsWith('data: '));
        if (data) events.push(JSON.parse(data.slice(6)));
      }
      if (done(events)) break;
    }
    controller.abort();
    return events;
  })().catch(() => events);
  return finished;
}

// The processes whose executable is `path` (the relaunched program is nobody's child here).
function processesRunning(path) {
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) === path) pids.push(Number(entry));
    } catch {
      // gone, or not ours to read
    }
  }
  return pids;
}

before(async () => {
  if (!tls) return;
  dirs = freshHome();
  execFileSync(packageScript, ['install', join(dirs.root, 'prefix'), '--program', builtProgram()], { stdio: 'ignore' });
  execFileSync('minisign', ['-G', '-W', '-p', join(dirs.root, 'release.pub'), '-s', join(dirs.root, 'release.key')], { stdio: 'ignore' });

  const release = join(dirs.root, 'release');
  server = createServer({ key: readFileSync(process.env.KIVO_E2E_TLS_KEY), cert: readFileSync(process.env.KIVO_E2E_TLS_CERT) },
    (request, response) => {
      const file = join(release, basename(new URL(request.url, 'https://x').pathname));
      try {
        readFileSync(file, { flag: 'r' }).length;
      } catch {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200);
      createReadStream(file).pipe(response);
    });
  await new Promise((ready) => server.listen(0, '127.0.0.1', ready));
  const base = `https://127.0.0.1:${server.address().port}`;
  const archive = execFileSync(packageScript, ['archive', release, '--program', nextProgram, '--version', '2.1.8',
    '--key', join(dirs.root, 'release.key'), '--url-base', base], { encoding: 'utf8' }).trim();
  archiveName = basename(archive);

  env = {
    KIVO_UPDATER_PUBKEY: readFileSync(join(dirs.root, 'release.pub'), 'utf8'),
    KIVO_TEST_CA_BUNDLE: process.env.KIVO_TEST_CA_BUNDLE,
    KIVO_UPDATE_PRIMARY_ENDPOINT: `${base}/latest.json`,
    KIVO_TEST_LOOPBACK_ONLY: '1',
  };
});

after(async () => {
  await new Promise((done) => (server ? server.close(done) : done()));
  dirs?.remove();
});

async function offeredUpdate(running) {
  const check = await invokeOn(running, 'check_app_update', { silent: false });
  assert.equal(check.ok, true, JSON.stringify(check));
  assert.equal(check.value.available, true, JSON.stringify(check.value));
  assert.equal(check.value.update.version, '2.1.8');
  assert.ok(check.value.update.downloadUrl.endsWith(archiveName));
  return check.value.update;
}

// Installs 2.1.7 as a bundle into `prefix` (unless it is there), updates it to 2.1.8 and answers
// the relaunched program's address once it reports 2.1.8.
async function updateAndRelaunch(prefix, hostEnv = {}) {
  const installed = join(prefix, 'KivoTovli', 'bin', 'kivo-tovli');
  if (!existsSync(installed)) execFileSync(packageScript, ['install', prefix, '--program', builtProgram()], { stdio: 'ignore' });
  const running = await startHost(dirs, { program: installed, env: { ...env, ...hostEnv } });
  let relaunched = [];
  try {
    const config = await invokeOn(running, 'get_app_update_config');
    assert.equal(config.value.currentVersion, '2.1.7');
    assert.equal(config.value.canWriteAppBundle, true);
    const update = await offeredUpdate(running);

    const progress = collectEvents(running, 'optimizer', (events) => events.some(
      (e) => e.event === 'kivo://update-progress' && ['done', 'error'].includes(e.payload.phase)));
    const answer = await invokeOn(running, 'download_and_install_update', { update });
    assert.equal(answer.ok, true);
    assert.equal(answer.value.ok, true, JSON.stringify(answer.value));
    assert.equal(answer.value.message, 'v2.1.8 数字签名校验与原子替换已完成，正在自动重启Kivo…');
    const phases = (await progress).filter((e) => e.event === 'kivo://update-progress').map((e) => e.payload.phase);
    assert.equal(phases.at(-1), 'done');

    // The old program ends by itself, and the new one announces itself on the same output.
    const ended = await within(running.exited, () => `the updated program to end by itself, standard error: ${running.output().stderr}`, 30_000);
    assert.equal(ended.code, 0);
    const next = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(
        `the relaunched program printed no ready line: ${running.output().stderr}`)), 30_000);
      const seen = () => {
        const lines = running.output().stdout.split('\n').map(parseReadyLine).filter(Boolean);
        if (lines.length < 2) return false;
        clearTimeout(timer);
        resolve({ base: lines[1].base, token: lines[1].token, port: lines[1].port, first: lines[0] });
        return true;
      };
      if (!seen()) running.child.stdout.on('data', seen);
    });
    relaunched = processesRunning(installed);
    const after = await invokeOn(next, 'get_app_update_config');
    assert.equal(after.value.currentVersion, '2.1.8');
    assert.equal(JSON.parse(readFileSync(join(prefix, 'KivoTovli', 'kivo-bundle.json'), 'utf8')).version, '2.1.8');
    // Only the bundle is left in the prefix: no staged copy, no backup.
    assert.deepEqual(readdirSync(prefix), ['KivoTovli']);
    return next;
  } finally {
    await running.stop();
    for (const pid of relaunched) process.kill(pid, 'SIGTERM');
    // It holds the one-instance lock of these files until it has ended.
    for (let i = 0; i < 100 && processesRunning(installed).length > 0; i += 1) {
      await new Promise((tick) => setTimeout(tick, 100));
    }
  }
}

describe('self-update on Linux', () => {
  it('installs 2.1.8 over the installed bundle and relaunches into it', async (t) => {
    if (!tls) return t.skip('no throw-away certificate authority (openssl missing)');
    await updateAndRelaunch(join(dirs.root, 'prefix'));
  });

  it('relaunches on the same fixed port (the old program leaves no listener behind)', async (t) => {
    if (!tls) return t.skip('no throw-away certificate authority (openssl missing)');
    const port = await freePort();
    const next = await updateAndRelaunch(join(dirs.root, 'prefix-fixed-port'), { KIVO_HEADLESS_PORT: String(port) });
    assert.equal(next.first.port, port);
    assert.equal(next.port, port);
  });

  it('keeps the verified archive staged when the program runs outside a bundle', async (t) => {
    if (!tls) return t.skip('no throw-away certificate authority (openssl missing)');
    const running = await startHost(dirs, { env });
    try {
      const update = await offeredUpdate(running);
      const answer = await invokeOn(running, 'download_and_install_update', { update });
      assert.equal(answer.value.ok, false);
      assert.equal(answer.value.errorCode, 'UPDATE_STAGED_ONLY');
      assert.match(answer.value.message, /^v2\.1\.8 数字签名校验通过，安装包已保存到 /);
    } finally {
      await running.stop();
    }
  });
});
