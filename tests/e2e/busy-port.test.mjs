// A start that finds the last run's port busy serves the pages elsewhere, under a name of its own
// as every run does: what the pages stored is kept by the program, so it is there in that run and
// in the next one alike.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { homeWithProfile, keptBrowserSession, untilKept } from './own-host.mjs';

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

describe('the last run\'s port busy at a start', () => {
  it('serves this run elsewhere, with what the pages stored, and has it at the next start too', async () => {
    const first = await session(async (page, running) => {
      await page.evaluate(() => localStorage.setItem('kivo-e2e-probe', 'kept'));
      await untilKept(dirs, 'kivo-e2e-probe', 'kept');
      return running.base;
    });
    const port = Number(new URL(first).port);

    const squatter = createServer();
    await new Promise((ready, failed) => {
      squatter.once('error', failed);
      squatter.listen(port, '127.0.0.1', ready);
    });
    try {
      const busy = await session(async (page, running) => ({ base: running.base, probe: await stored(page) }));
      assert.notEqual(new URL(busy.base).port, String(port));
      assert.notEqual(new URL(busy.base).hostname, new URL(first).hostname);
      assert.equal(busy.probe, 'kept', 'what the pages stored is there in this run too');
    } finally {
      await new Promise((done) => squatter.close(done));
    }

    const back = await session(async (page, running) => ({ base: running.base, probe: await stored(page) }));
    assert.notEqual(new URL(back.base).hostname, new URL(first).hostname, 'each run has a name of its own');
    assert.equal(back.probe, 'kept');
  });
});
