// A tab left open while the program restarts can no longer hand its changes over (its address
// and token belong to the run that is over). The tab says so in plain words: what happened, what
// became of the changes made in it since, and how to get a page of the new run. Where nothing
// answers at its address the run may yet come back, so the changes are said to wait, not lost.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { cleanupsAfterEach } from './harness.mjs';
import {
  freePort, keptPageStorage, onboardedHome, openSettingsHub, signedInOnItsPort, startHost, untilNotice,
} from './own-host.mjs';

const cleanups = cleanupsAfterEach();

const notKept = /(the changes made in this tab since then were not kept|此后在此标签页中所做的更改未被保存)/;
const waiting = /(wait here and are kept if it answers again; reloading or closing this tab drops them|暂存在这里)/;
const howToGoOn = /(open the address KivoTovli printed when it started|请打开 KivoTovli 启动时打印的地址).*kivo-tovli --headless --announce/;

describe('a tab left open while the program restarts', () => {
  for (const [where, what, fate, notFate] of [
    ['on the same port', /(restarted or closed after this tab was opened|此标签页打开后 KivoTovli 已重新启动或关闭)/, notKept, waiting],
    ['on a new port', /(does not answer this tab right now|目前没有响应此标签页)/, waiting, notKept],
  ]) {
    it(`says what happened and how to go on when the new run is ${where}`, async () => {
      const dirs = onboardedHome({ locale: 'en' });
      const { port, running: first, browser } = await signedInOnItsPort(dirs, cleanups);
      const { page } = await openSettingsHub(browser, first);
      await first.stop();
      const nextPort = where === 'on the same port' ? port : await freePort();
      const second = await startHost(dirs, { env: { KIVO_HEADLESS_PORT: String(nextPort) } });
      cleanups.push(() => second.stop());

      await page.click('[data-testid="settings-tab-pet"]');
      await page.click('[data-testid="skin-jinli"]');
      const text = await untilNotice(page, what);
      assert.match(text, fate);
      assert.doesNotMatch(text, notFate);
      assert.match(text, howToGoOn);
      assert.notEqual(keptPageStorage(dirs)?.local?.kivo_pet_skin_v1, 'jinli');
    });
  }
});
