// The panel's locale switch across both pages and the native side, the window frame's close
// button, and the bus between the two windows, all through the headless host.
import { after, before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { requestJsonWith, runKeyOfPage } from './sealed-bodies.mjs';
import { answered, host, invokeAs, launchBrowser, listensSettled, nextInvokeAnswer, simState, windowRecord } from './harness.mjs';

let browser;
let pet;
let optimizer;

before(async () => {
  // Past the first-run wizard, so the panel shows its own title.
  const saved = await invokeAs('optimizer', 'save_user_preferences', {
    preferences: { schemaVersion: 2, onboarding: { status: 'completed', completedVersion: '2.1.7', updatedAtMs: 1 } },
  });
  assert.equal(saved.ok, true, JSON.stringify(saved));
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

beforeEach(async () => {
  await pet?.close();
  await optimizer?.close();
  pet = await browser.newPage();
  optimizer = await browser.newPage();
  await pet.goto(`${host.base}/pet.html`);
  // Each test starts from empty page storage, as a first launch would.
  await pet.evaluate(() => localStorage.clear());
  await pet.reload();
  await optimizer.goto(`${host.base}/optimizer.html`);
  await pet.waitForSelector('.kivo-pet-box');
  await optimizer.waitForSelector('.kivo-lang-toggle');
  await Promise.all([listensSettled(pet), listensSettled(optimizer)]);
});

const panelTitle = () => optimizer.textContent('.kivo-panel-title');
const petLocale = () => pet.getAttribute('.kivo-pet-box', 'data-locale');

describe('locale switch', () => {
  it('moves both pages and reaches the native side, and back again', async (t) => {
    assert.equal(await panelTitle(), '提示词专业优化');
    assert.equal(await petLocale(), 'zh-CN');

    const reported = nextInvokeAnswer(optimizer, 'set_app_locale');
    await optimizer.click('.kivo-lang-toggle');
    const { request, answer } = await reported;
    assert.deepEqual(request.args, { locale: 'en' });
    await optimizer.waitForFunction(() => document.querySelector('.kivo-panel-title').textContent === 'Prompt Optimizer');
    await pet.waitForFunction(() => document.querySelector('.kivo-pet-box').dataset.locale === 'en');
    assert.equal(await optimizer.textContent('.kivo-lang-toggle'), '简');
    assert.equal(await pet.evaluate(() => localStorage.getItem('kivo_locale_v1')), 'en');
    // The interface speaks English; the page shells keep their own title and language.
    for (const [page, title] of [[optimizer, 'Kivo · 提示词专业优化'], [pet, 'Kivo']]) {
      assert.deepEqual(await page.evaluate(() => [document.documentElement.lang, document.title]), ['zh-CN', title]);
    }

    const back = nextInvokeAnswer(optimizer, 'set_app_locale');
    await optimizer.click('.kivo-lang-toggle');
    assert.deepEqual((await back).request.args, { locale: 'zh-CN' });
    await optimizer.waitForFunction(() => document.querySelector('.kivo-panel-title').textContent === '提示词专业优化');
    await pet.waitForFunction(() => document.querySelector('.kivo-pet-box').dataset.locale === 'zh-CN');
    answered(t, answer);
  });

  it('starts a freshly loaded page in the stored locale', async () => {
    await optimizer.click('.kivo-lang-toggle');
    await pet.waitForFunction(() => document.querySelector('.kivo-pet-box').dataset.locale === 'en');
    await pet.reload();
    await pet.waitForSelector('.kivo-pet-box[data-locale="en"]');
    await optimizer.click('.kivo-lang-toggle');
    await pet.waitForFunction(() => document.querySelector('.kivo-pet-box').dataset.locale === 'zh-CN');
  });
});

describe('window frame', () => {
  it('hides the panel with the close button and tells the pet page', async (t) => {
    if (!answered(t, await invokeAs('pet', 'toggle_optimizer_window', { forceOpen: true }))) return;
    await pet.evaluate(async () => {
      window.__closedMessages = [];
      await window.__KIVO_INTERNALS__.listen('kivo://bus', (event) => {
        if (event.payload?.type === 'OPTIMIZER_CLOSED') window.__closedMessages.push(event.payload);
      });
    });

    const dismissed = nextInvokeAnswer(optimizer, 'dismiss_optimizer_and_restore_focus');
    await optimizer.click('.kivo-close-btn');
    await pet.waitForFunction(() => window.__closedMessages.length === 1);
    if (!answered(t, (await dismissed).answer)) return;

    const record = windowRecord(await simState(), 'optimizer');
    assert.ok(record, 'the desktop snapshot lists the optimizer window');
    assert.equal(record.visible, false);
  });

  it('reports the panel height to the native side when it opens', async (t) => {
    const reported = nextInvokeAnswer(optimizer, 'fit_optimizer_height');
    if (!answered(t, await invokeAs('pet', 'toggle_optimizer_window', { forceOpen: true }))) return;
    const { request, answer } = await reported;
    if (!answered(t, answer)) return;
    assert.ok(Number.isInteger(request.args.height) && request.args.height >= 280, JSON.stringify(request.args));
  });
});

describe('resize grips', () => {
  it('resizes from the east edge with the width only, ending the drag with finished', async (t) => {
    const first = nextInvokeAnswer(optimizer, 'resize_optimizer_from_grip');
    const requests = [];
    const runKey = await runKeyOfPage(optimizer);
    optimizer.on('request', (request) => {
      if (!request.url().endsWith('/__kivo/invoke')) return;
      const body = requestJsonWith(runKey, request);
      if (body.command === 'resize_optimizer_from_grip') requests.push(body.args);
    });
    const { width, height } = optimizer.viewportSize();
    const zone = await optimizer.locator('.kivo-resize-zone.is-e').boundingBox();
    const y = Math.round(zone.y + zone.height / 2);
    await optimizer.mouse.move(zone.x + 3, y);
    await optimizer.mouse.down();
    await optimizer.mouse.move(zone.x + 3 + 60, y);
    await optimizer.mouse.up();
    const { request, answer } = await first;
    assert.equal(request.args.width, width + 60);
    assert.equal(request.args.height, null);
    if (!answered(t, answer)) return;
    for (let i = 0; i < 200 && !requests.some((r) => r.finished); i += 1) await optimizer.waitForTimeout(100);

    assert.ok(requests.length >= 1, 'a resize request was sent');
    const last = requests.at(-1);
    assert.equal(last.finished, true);
    assert.equal(last.width, width + 60);
    assert.equal(last.height, null);
    assert.ok(requests.every((r) => r.width === width + 60 && Number.isInteger(r.x) && Number.isInteger(r.y)));
    assert.ok(height > 0);
  });
});

describe('bus between the windows', () => {
  it('carries a skin change from the panel page to the pet page', async () => {
    await optimizer.evaluate(() => window.__KIVO_INTERNALS__.emit('kivo://bus', { type: 'PET_SKIN_CHANGED', skinId: 'jinli' }));
    await pet.waitForSelector('.kivo-pet-box[data-skin="jinli"]');
    await optimizer.evaluate(() => window.__KIVO_INTERNALS__.emit('kivo://bus', { type: 'PET_SKIN_CHANGED', skinId: 'nope' }));
    await pet.waitForSelector('.kivo-pet-box[data-skin="classic"]');
  });
});
