// A start that finds the pages' usual port busy serves them elsewhere for that run alone: the
// kept origin (and what the pages stored under it in the browser) is back at the next start.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { until } from './harness.mjs';
import { homeWithProfile, keptBrowserSession } from './own-host.mjs';

let dirs;
before(() => {
  dirs = homeWithProfile();
});
after(() => dirs?.remove());

/** Runs `use(page, running)` on a host of `dirs` with the pet page open in a browser of the kept profile. */
const session = (use) => keptBrowserSession(dirs, async (browser, running) => {
  const page = await browser.newPage();
  await page.goto(`${running.base}/pet.html`);
  return use(page, running);
});

const stored = (page) => page.evaluate(() => localStorage.getItem('kivo-e2e-probe'));
const keptPair = () => readFileSync(join(dirs.appConfig, 'headless-origin'), 'utf8');

describe('the pages\' usual port busy at a start', () => {
  it('serves this run elsewhere, keeps the kept origin and has it back at the next start', async () => {
    const first = await session(async (page, running) => {
      await page.evaluate(() => localStorage.setItem('kivo-e2e-probe', 'kept'));
      return running.base;
    });
    const kept = keptPair();
    const port = Number(new URL(first).port);

    const squatter = createServer();
    await new Promise((ready, failed) => {
      squatter.once('error', failed);
      squatter.listen(port, '127.0.0.1', ready);
    });
    try {
      const busy = await session(async (page, running) => {
        const said = await until(() => /port (\d+) is busy[^\n]*?port (\d+)/.exec(running.output().stderr),
          () => `a note on standard error, got ${JSON.stringify(running.output().stderr)}`);
        assert.equal(Number(said[1]), port);
        assert.equal(said[2], new URL(running.base).port);
        return { base: running.base, probe: await stored(page) };
      });
      assert.notEqual(new URL(busy.base).port, String(port));
      assert.notEqual(new URL(busy.base).hostname, new URL(first).hostname);
      assert.equal(busy.probe, null, 'another origin, another storage');
      assert.equal(keptPair(), kept, 'the kept pair stays on disk');
    } finally {
      await new Promise((done) => squatter.close(done));
    }

    const back = await session(async (page, running) => {
      assert.doesNotMatch(running.output().stderr, /busy/);
      return { base: running.base, probe: await stored(page) };
    });
    assert.equal(back.base, first);
    assert.equal(back.probe, 'kept');
  });
});
