// The onboarding's accessibility button in Chromium against the headless host, on a simulated
// desktop where access is a desktop-wide switch (as on Linux): before the click the step says what
// perching and the magic optimizer need, after it what happened, in both locales.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { host, hostPost, launchBrowser, watchErrors } from './harness.mjs';

const sim = async (op, fields = {}) => {
  const answer = await hostPost('/__kivo/sim', { op, ...fields });
  assert.equal(answer.ok, true, `${op}: ${JSON.stringify(answer)}`);
};

let browser;

before(async () => {
  browser = await launchBrowser();
  // Two applications on screen: one shows its accessibility tree, the other started without it.
  await sim('app', { pid: 100, name: 'Firefox' });
  await sim('app', { pid: 101, name: 'Терминал' });
  await sim('window_list', {
    windows: [
      { pid: 100, name: 'Firefox', frame: [100, 50, 900, 600], number: 11 },
      { pid: 101, name: 'Терминал', frame: [200, 150, 900, 600], number: 12 },
    ],
  });
  await sim('ax_tree', { pid: 100, windows: [{ role: 'AXWindow', frame: [100, 50, 900, 600], children: [] }] });
});

after(async () => {
  await browser?.close();
});

async function perchStep(locale) {
  const page = await browser.newPage();
  const errors = watchErrors(page);
  await page.goto(`${host.base}/optimizer.html`);
  await page.waitForSelector('[data-testid="onboarding-wizard"]');
  if (locale === 'en') await page.click('.kivo-lang-toggle');
  await page.click('.kivo-onboarding-next-btn');
  await page.waitForSelector('[data-testid="onboarding-sound-step"]');
  await page.click('.kivo-onboarding-next-btn');
  await page.waitForSelector('[data-testid="onboarding-perch-step"]');
  return { page, errors };
}

const textOf = (page, id) => page.$eval(`[data-testid="${id}"]`, (node) => node.textContent);

describe('the onboarding accessibility button', () => {
  it('zh-CN: says what is needed, turns the switch on and names the applications to restart', async () => {
    await sim('trusted', { value: false });
    await sim('desktop_switch', { available: true });
    const { page, errors } = await perchStep('zh-CN');
    assert.match(await textOf(page, 'perch-ax-needs'), /魔法优化.*Linux.*重启/);
    assert.equal(await textOf(page, 'perch-ax-grant'), '前往开启权限');
    await page.click('[data-testid="perch-ax-grant"]');
    await page.waitForSelector('[data-testid="perch-ax-outcome"]');
    const outcome = await textOf(page, 'perch-ax-outcome');
    assert.match(outcome, /^已为本次桌面会话开启辅助功能。 请重启这些应用，Kivo 才能识别其中的输入框：Терминал。$/);
    await page.waitForSelector('[data-testid="onboarding-perch-step"] .kivo-ax-ok-badge');
    assert.equal(await page.$('[data-testid="perch-ax-needs"]'), null);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('en: a desktop that refuses the switch is said so, and the button stays', async () => {
    await sim('trusted', { value: false });
    await sim('desktop_switch', { available: false });
    const { page, errors } = await perchStep('en');
    await page.click('[data-testid="perch-ax-grant"]');
    await page.waitForSelector('[data-testid="perch-ax-outcome"]');
    assert.match(await textOf(page, 'perch-ax-outcome'), /^Cannot be turned on here: the desktop does not let apps/);
    assert.notEqual(await page.$('[data-testid="perch-ax-grant"]'), null);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
