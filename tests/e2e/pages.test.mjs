// The three pages served by the headless host and as a plain static copy.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { host, launchBrowser, startStaticCopy, watchErrors } from './harness.mjs';

const PAGES = [
  { path: '/pet.html', title: 'Kivo' },
  { path: '/optimizer.html', title: 'Kivo · 提示词专业优化' },
  { path: '/index.html', title: 'Kivo · 提示词专业优化工作台' },
];

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

describe('pages inside the application', () => {
  for (const { path, title } of PAGES) {
    it(`${path} loads with its title and runs inside the app`, async () => {
      const page = await browser.newPage();
      const errors = watchErrors(page);
      await page.goto(`${host.base}${path}`);
      await page.waitForSelector('#root > *');
      assert.equal(await page.title(), title);
      assert.equal(await page.getAttribute('html', 'lang'), 'zh-CN');
      assert.equal(await page.evaluate(() => Boolean(window.__KIVO_INTERNALS__)), true);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  it('serves /pet as the pet page and an unknown path as the workbench', async () => {
    const page = await browser.newPage();
    await page.goto(`${host.base}/pet`);
    assert.equal(await page.title(), 'Kivo');
    await page.goto(`${host.base}/no/such/page`);
    assert.equal(await page.title(), 'Kivo · 提示词专业优化工作台');
    await page.close();
  });

  it('paints nothing but its components on a transparent ground, without scroll bars', async () => {
    const page = await browser.newPage();
    await page.setViewportSize({ width: 180, height: 220 });
    await page.goto(`${host.base}/pet.html`);
    await page.waitForSelector('.kivo-pet-box');
    const ground = await page.evaluate(() => {
      const style = (element) => getComputedStyle(element).backgroundColor;
      const scroller = document.scrollingElement;
      return {
        html: style(document.documentElement),
        body: style(document.body),
        root: style(document.getElementById('root')),
        scrolls:
          getComputedStyle(document.body).overflow !== 'hidden' ||
          scroller.scrollWidth > scroller.clientWidth ||
          scroller.scrollHeight > scroller.clientHeight,
        box: document.querySelector('.kivo-pet-box').getBoundingClientRect().toJSON(),
      };
    });
    assert.deepEqual([ground.html, ground.body, ground.root], Array(3).fill('rgba(0, 0, 0, 0)'));
    assert.equal(ground.scrolls, false);
    assert.deepEqual([ground.box.width, ground.box.height], [180, 220]);
    await page.close();
  });
});

describe('pages as a plain static copy', () => {
  let copy;
  before(async () => {
    copy = await startStaticCopy();
  });
  after(async () => {
    await copy?.close();
  });

  it('run outside the app, and the pet page never requests the shell interface', async () => {
    const page = await browser.newPage();
    const errors = watchErrors(page);
    const requested = [];
    page.on('request', (request) => requested.push(new URL(request.url()).pathname));
    await page.goto(`${copy.base}/pet.html`);
    await page.waitForSelector('.kivo-pet-box');
    assert.equal(await page.evaluate(() => Boolean(window.__KIVO_INTERNALS__)), false);
    await page.click('.kivo-pet-box');
    await page.waitForTimeout(200);
    assert.deepEqual(requested.filter((path) => /\/assets\/(core|event)-/.test(path)), []);
    // The sprite sheets are not part of a bare page build; the stand-in drawing takes over.
    assert.deepEqual(errors.filter((text) => !text.includes('404')), []);
    await page.close();
  });

  it('mounts the workbench and shows the optimizer frame as a preview', async () => {
    const page = await browser.newPage();
    const errors = watchErrors(page);
    await page.goto(`${copy.base}/index.html`);
    await page.waitForSelector('.kivo-workbench .kivo-glass-panel');
    await page.goto(`${copy.base}/optimizer.html`);
    await page.waitForSelector('.kivo-optimizer-viewport.is-preview');
    assert.deepEqual(errors.filter((text) => !text.includes('404')), []);
    await page.close();
  });
});
