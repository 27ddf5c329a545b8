// Texts too long for their place end in an ellipsis, and the pet's bubbles never wrap their
// closing "✦" onto a line of its own: measured in the rendered pages, in English, the longer texts.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { host, hostPost, launchBrowser, savePreferences, watchErrors } from './harness.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
  await savePreferences({ clientProfile: { locale: 'en' } });
});
after(async () => {
  await browser?.close();
});

describe('the role badge', () => {
  it('cuts the English matched role with an ellipsis, inside the panel', async () => {
    const page = await browser.newPage();
    const errors = watchErrors(page);
    await page.goto(`${host.base}/optimizer.html`);
    await page.waitForSelector('.kivo-glass-panel[data-locale="en"][aria-busy="false"]');
    assert.equal(await page.textContent('.kivo-role-badge'), 'Matched: Lead Domain Consultant & Structured Execution Specialist');
    const fit = await page.evaluate(() => {
      const badge = document.querySelector('.kivo-role-badge');
      const panel = document.querySelector('.kivo-glass-panel').getBoundingClientRect();
      // Every box of the badge that cuts its text, with how it cuts it.
      const cutting = [badge, ...badge.querySelectorAll('*')]
        .filter((el) => el.scrollWidth > el.clientWidth + 1 && el.textContent.trim() !== '')
        .map((el) => {
          const style = getComputedStyle(el);
          return { cls: el.className, display: style.display, overflow: style.overflowX, textOverflow: style.textOverflow };
        });
      return { cutting, right: badge.getBoundingClientRect().right, panelRight: panel.right };
    });
    assert.ok(fit.right <= fit.panelRight, JSON.stringify(fit));
    assert.ok(fit.cutting.length > 0, 'the long title is cut');
    for (const box of fit.cutting) {
      // text-overflow works on a block's own line, not on the anonymous items of a flex container.
      assert.ok(!/flex|grid/.test(box.display) && box.overflow === 'hidden' && box.textOverflow === 'ellipsis', JSON.stringify(box));
    }
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe('the pet\'s bubbles', () => {
  it('keep the closing ✦ on the line of the word before it', async () => {
    const page = await browser.newPage();
    await page.setViewportSize({ width: 180, height: 220 });
    await page.addInitScript(() => localStorage.setItem('kivo_locale_v1', 'en'));
    await page.goto(`${host.base}/pet.html`);
    await page.waitForSelector('.kivo-pet-box[data-locale="en"]');
    const touches = [
      [{ zone: 'head', comboTriggered: true }, 'Yay~ Triple-pat combo! Starlight confetti burst ✦'],
      [{ zone: 'tail' }, 'Eep! Careful with my fluffy tail~ ✦'],
      [{ zone: 'cheek' }, 'Mmph~ Don’t poke my cheeks! ✦'],
      [{ zone: 'head' }, 'Hehe~ Click me anytime to optimize prompts ✦'],
    ];
    for (const [payload, text] of touches) {
      const answer = await hostPost('/__kivo/emit', { window: 'pet', event: 'kivo://pet-touch-feedback', payload });
      assert.equal(answer.ok, true, JSON.stringify(answer));
      await page.waitForFunction((wanted) => document.querySelector('.kivo-pet-speech')?.textContent === wanted, text);
      const lines = await page.evaluate(() => {
        const bubble = document.querySelector('.kivo-pet-speech');
        // The line box of each character: where the mark sits against the letter before it.
        const walker = document.createTreeWalker(bubble, NodeFilter.SHOW_TEXT);
        const chars = [];
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          for (let i = 0; i < node.data.length; i += 1) {
            const range = document.createRange();
            range.setStart(node, i);
            range.setEnd(node, i + 1);
            const rect = range.getBoundingClientRect();
            chars.push({ ch: node.data[i], top: Math.round(rect.top) });
          }
        }
        const visible = chars.filter((c) => c.ch.trim() !== '');
        return { mark: visible.at(-1), before: visible.at(-2), rows: new Set(visible.map((c) => c.top)).size };
      });
      assert.equal(lines.mark.ch, '✦');
      assert.equal(lines.mark.top, lines.before.top, `${text}: ${JSON.stringify(lines)}`);
    }
    await page.close();
  });
});
