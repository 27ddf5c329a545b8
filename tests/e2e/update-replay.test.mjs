// A hostile update server replaying an old signed release, end to end: releases packaged and
// signed by scripts/package.sh with minisign, served over local HTTPS, offered by a manifest the
// server controls. Only the version the signer named installs, an older one only as the rollback
// its signer made for the running version. The program runs from the build tree, so an accepted
// archive ends staged (UPDATE_STAGED_ONLY) and nothing is replaced.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { basename, join } from 'node:path';
import { builtProgram, freshHome, invokeOn, startHost } from './own-host.mjs';

const packageScript = join(import.meta.dirname, '..', '..', 'scripts', 'package.sh');
const tls = process.env.KIVO_E2E_TLS_CERT && process.env.KIVO_E2E_TLS_KEY && process.env.KIVO_TEST_CA_BUNDLE;
let dirs;
let server;
let running;
let manifest = {};
const releases = {};

// Packages this build as release 2.1.0 into <root>/<name>, served under /<name>/.
function packageOld(name, base, extra = []) {
  const out = join(dirs.root, name);
  const archive = execFileSync(packageScript, ['archive', out, '--program', builtProgram(), '--version', '2.1.0',
    '--key', join(dirs.root, 'release.key'), '--url-base', `${base}/${name}`, ...extra], { encoding: 'utf8' }).trim();
  releases[name] = JSON.parse(readFileSync(join(out, 'latest.json'), 'utf8'));
  return archive;
}

before(async () => {
  if (!tls) return;
  dirs = freshHome();
  execFileSync('minisign', ['-G', '-W', '-p', join(dirs.root, 'release.pub'), '-s', join(dirs.root, 'release.key')],
    { stdio: 'ignore' });
  server = createServer({ key: readFileSync(process.env.KIVO_E2E_TLS_KEY), cert: readFileSync(process.env.KIVO_E2E_TLS_CERT) },
    (request, response) => {
      const path = new URL(request.url, 'https://x').pathname;
      if (path === '/latest.json') {
        response.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(manifest));
        return;
      }
      const [, dir, file] = path.split('/');
      try {
        response.writeHead(200).end(readFileSync(join(dirs.root, dir, basename(file))));
      } catch {
        response.writeHead(404).end();
      }
    });
  await new Promise((ready) => server.listen(0, '127.0.0.1', ready));
  const base = `https://127.0.0.1:${server.address().port}`;
  packageOld('old', base);
  packageOld('rollback', base, ['--rollback-from', '2.1.7']);
  running = await startHost(dirs, {
    env: {
      KIVO_UPDATER_PUBKEY: readFileSync(join(dirs.root, 'release.pub'), 'utf8'),
      KIVO_TEST_CA_BUNDLE: process.env.KIVO_TEST_CA_BUNDLE,
      KIVO_UPDATE_PRIMARY_ENDPOINT: `${base}/latest.json`,
      KIVO_TEST_LOOPBACK_ONLY: '1',
    },
  });
});

after(async () => {
  await running?.stop();
  await new Promise((done) => (server ? server.close(done) : done()));
  dirs?.remove();
});

// Serves `served` as the manifest, checks that it is offered as `version` and installs the offer.
async function offerAndInstall(served, version) {
  manifest = served;
  const check = await invokeOn(running, 'check_app_update', { silent: false });
  assert.equal(check.value?.available, true, JSON.stringify(check));
  assert.equal(check.value.update.version, version);
  const install = await invokeOn(running, 'download_and_install_update', { update: check.value.update });
  assert.equal(install.ok, true, JSON.stringify(install));
  return { offer: check.value.update, result: install.value };
}

describe('replayed releases', () => {
  it('refuses an old release offered under a newer version', async (t) => {
    if (!tls) return t.skip('no throw-away certificate authority (openssl missing)');
    const { result } = await offerAndInstall({ ...releases.old, version: '9.9.9' }, '9.9.9');
    assert.equal(result.ok, false);
    assert.equal(result.errorCode, 'RELEASE_VERSION_MISMATCH', result.message);
    assert.match(result.message, /2\.1\.0.*9\.9\.9/);
    assert.equal(result.stagedPath, null);
  });

  it('refuses a rollback the signer did not sign for this version', async (t) => {
    if (!tls) return t.skip('no throw-away certificate authority (openssl missing)');
    const { offer, result } = await offerAndInstall({ ...releases.old, rollback: true }, '2.1.0');
    assert.equal(offer.isRollback, true);
    assert.equal(result.errorCode, 'RELEASE_DOWNGRADE_REFUSED', result.message);
  });

  it('accepts the rollback package.sh signed for this version', async (t) => {
    if (!tls) return t.skip('no throw-away certificate authority (openssl missing)');
    assert.equal(releases.rollback.rollback, true);
    const { offer, result } = await offerAndInstall(releases.rollback, '2.1.0');
    assert.equal(offer.isRollback, true);
    assert.equal(result.errorCode, 'UPDATE_STAGED_ONLY', result.message);
    assert.match(result.message, /^v2\.1\.0 数字签名校验通过/);
  });
});
