// A tab left open while the program restarts can no longer hand its changes over (its address
// and token belong to the run that is over). The tab says so in plain words: what happened, that
// the changes made in it since were not kept, and how to get a page of the new run.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { cleanupsAfterEach, launchBrowser, signIn } from './harness.mjs';
import { freePort, keptPageStorage, onboardedHome, openSettingsHub, startHost, untilNotice } from './own-host.mjs';

const cleanups = cleanupsAfterEach();

const notLost = /(the changes made in this tab since then (were|are) not kept|此后在此标签页中所做的更改未被保存)/;
const howToGoOn = /(open the address KivoTovli printed when it started|请打开 KivoTovli 启动时打印的地址).*kivo-tovli --headless --announce/;

describe('a tab left open while the program restarts', () => {
  for (const [where, what] of [
    ['on the same port', /(restarted or closed after this tab was opened|此标签页打开后 KivoTovli 已重新启动或关闭)/],
    ['on a new port', /(no longer answers at this tab's address|已不在此标签页的地址上响应)/],
  ]) {
    it(`says what happened and how to go on when the new run is ${where}`, async () => {
      const dirs = onboardedHome({ locale: 'en' });
      cleanups.push(() => dirs.remove());
      const port = await freePort();
      const first = await startHost(dirs, { env: { KIVO_HEADLESS_PORT: String(port) } });
      cleanups.push(() => first.stop());
      const browser = await launchBrowser();
      cleanups.push(() => browser.close());
      await signIn(browser, first);
      const { page } = await openSettingsHub(browser, first);
      await first.stop();
      const nextPort = where === 'on the same port' ? port : await freePort();
      const second = await startHost(dirs, { env: { KIVO_HEADLESS_PORT: String(nextPort) } });
      cleanups.push(() => second.stop());

      await page.click('[data-testid="settings-tab-pet"]');
      await page.click('[data-testid="skin-jinli"]');
      const text = await untilNotice(page, what);
      assert.match(text, notLost);
      assert.match(text, howToGoOn);
      assert.notEqual(keptPageStorage(dirs)?.local?.kivo_pet_skin_v1, 'jinli');
    });
  }
});
