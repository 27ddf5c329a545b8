// The companion's edits made while the program does not answer (a cut tunnel): each waits in the
// tab and is kept once the program answers again, and is there after a restart; once the tab
// learns the run is over, it says the edit was not saved and leaves what the user typed in place.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { cleanupsAfterEach, invokeAs, launchBrowser, signIn, until } from './harness.mjs';
import { freePort, invokeOn, noticeText, onboardedHome, openSettingsHub, startHost } from './own-host.mjs';
import { tunnel } from './tunnel.mjs';
import { SAVE_COMMANDS } from '../../web/src/shared/shell/saves.js';

const cleanups = cleanupsAfterEach();

const LINE = 'Typed while the tunnel was cut';
const PHRASE = 'Still here after the cut';
const waiting = /wait here and are kept if it answers again/;

/** A run on a port of its own that the browser reaches only through a tunnel the test cuts. */
async function runBehindTunnel(dirs) {
  const port = await freePort();
  const start = async () => {
    const running = await startHost(dirs, { env: { KIVO_HEADLESS_PORT: String(port) } });
    cleanups.push(() => running.stop());
    return running;
  };
  const running = await start();
  const way = await tunnel('127.0.0.2', port);
  cleanups.push(() => way.cut());
  const browser = await launchBrowser({ args: ['--host-resolver-rules=MAP *.localhost 127.0.0.2'] });
  cleanups.push(() => browser.close());
  await signIn(browser, running);
  return { running, start, way, browser };
}

async function companionCard(browser, running) {
  const { page } = await openSettingsHub(browser, running);
  await page.click('[data-testid="settings-tab-pet"]');
  await page.getByRole('button', { name: 'Fine-Tune' }).click();
  await page.waitForSelector('[data-testid="companion-catchphrase"]');
  return page;
}

/** The overlay the program keeps (read past the tunnel, as a tool). */
async function keptOverlay(running) {
  const snapshot = (await invokeOn(running, 'read_companion_snapshot')).value;
  return snapshot.customOverlay ? JSON.parse(snapshot.customOverlay) : {};
}

async function cutAndWait(way, page) {
  await way.cut();
  let shown = '';
  await until(async () => waiting.test(shown = await noticeText(page)), () => `the notice that the changes wait, it says ${JSON.stringify(shown)}`);
}

const inputValue = (page, testId) => page.locator(`[data-testid="${testId}"]`).inputValue();

describe('an edit made while the program does not answer', () => {
  it('waits in the tab, is kept once the program answers, and is there after a restart: a catchphrase, a slider, a pack switch, a pinned line', async () => {
    const dirs = onboardedHome({ locale: 'en' });
    cleanups.push(() => dirs.remove());
    const { running, start, way, browser } = await runBehindTunnel(dirs);
    const page = await companionCard(browser, running);

    await cutAndWait(way, page);
    // Each edit builds on the one before, as the tab shows it while they wait: the next one is made
    // once the tab shows the last (the field of the catchphrase is made anew for it, and the slider,
    // whose value is the overlay's, stays where it was put).
    await page.fill('[data-testid="companion-catchphrase"]', PHRASE);
    await page.$eval('[data-testid="companion-catchphrase"]', (field) => field.setAttribute('data-typed', ''));
    await page.press('[data-testid="companion-catchphrase"]', 'Enter');
    await page.waitForSelector('[data-testid="companion-catchphrase"]:not([data-typed])');
    assert.equal(await inputValue(page, 'companion-catchphrase'), PHRASE);
    await page.fill('[data-testid="slider-sharpness"]', '0.8');
    await until(async () => (await inputValue(page, 'slider-sharpness')) === '0.8', 'the slider to stay where it was put');
    await page.click('[data-testid="open-pack-editor"]');
    const chip = page.locator('.kivo-pack-chip-main[aria-pressed="false"]').first();
    const pack = await chip.getAttribute('data-pack');
    await chip.click();
    await page.waitForSelector(`[data-pack="${pack}"][aria-pressed="true"]`);
    await page.fill('[data-testid="pinned-line-input"]', LINE);
    await page.press('[data-testid="pinned-line-input"]', 'Enter');
    await page.locator('[data-testid="pool-list"] li', { hasText: LINE }).waitFor();
    // The line stays where it was typed until the program keeps it, and nothing reached it yet.
    assert.equal(await inputValue(page, 'pinned-line-input'), LINE);
    assert.match(await noticeText(page), waiting);
    assert.ok(!JSON.stringify(await keptOverlay(running)).includes(LINE));

    await way.open();
    const kept = (overlay) => overlay.pinnedLines?.some((line) => line.text?.en === LINE)
      && overlay.overrides?.catchphrase?.en === PHRASE
      && overlay.overrides?.sliders?.sharpness === 0.8
      && overlay.activePackIds?.includes(pack);
    let overlay = {};
    await until(async () => kept(overlay = await keptOverlay(running)), () => `every edit to be kept, the program keeps ${JSON.stringify(overlay)}`, 45_000);
    await until(async () => (await inputValue(page, 'pinned-line-input')) === '', 'the input to empty once the line is kept');
    assert.equal(await page.locator('[data-testid="pack-not-saved"]').count(), 0);

    // A restart: the next run's page shows every one of them.
    await running.stop();
    const next = await start();
    assert.ok(kept(await keptOverlay(next)));
    await signIn(browser, next);
    const again = await companionCard(browser, next);
    assert.equal(await inputValue(again, 'companion-catchphrase'), PHRASE);
    assert.equal(await inputValue(again, 'slider-sharpness'), '0.8');
    await again.click('[data-testid="open-pack-editor"]');
    await again.waitForSelector(`[data-pack="${pack}"][aria-pressed="true"]`);
    await again.locator('[data-testid="pool-list"] li', { hasText: LINE }).waitFor();
  });

  it('is said not to be saved once the run is known to be over, and what was typed stays in its input', async () => {
    const dirs = onboardedHome({ locale: 'en' });
    cleanups.push(() => dirs.remove());
    const { running, start, way, browser } = await runBehindTunnel(dirs);
    const page = await companionCard(browser, running);
    await page.click('[data-testid="open-pack-editor"]');

    await cutAndWait(way, page);
    await page.fill('[data-testid="pinned-line-input"]', LINE);
    await page.press('[data-testid="pinned-line-input"]', 'Enter');
    // The program is restarted meanwhile: a new run under another name, which refuses the tab.
    await running.stop();
    const next = await start();
    await way.open();
    await page.locator('[data-testid="pack-not-saved"]', { hasText: 'Not saved' }).waitFor({ timeout: 45_000 });
    assert.equal(await inputValue(page, 'pinned-line-input'), LINE);
    assert.equal(await page.locator('[data-testid="pool-list"] li', { hasText: LINE }).count(), 0);
    assert.ok(!JSON.stringify(await keptOverlay(next)).includes(LINE));
  });

  it('is a save only by a command the program has (a misspelt one would never wait)', async () => {
    for (const command of Object.keys(SAVE_COMMANDS)) {
      const answer = await invokeAs('optimizer', command, {});
      assert.doesNotMatch(String(answer.error ?? ''), /not found/, command);
    }
  });
});
