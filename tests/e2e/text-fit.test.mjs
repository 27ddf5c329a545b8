// Texts too long for their place end in an ellipsis, and the pet's bubbles never wrap their
// closing "✦" onto a line of its own: measured in the rendered pages, in English, the longer texts.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { host, hostPost, launchBrowser, plantLocalStorage, savePreferences, until, watchErrors } from './harness.mjs';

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
  it('keep the closing ✦ on the line of the word before it, whatever the font\'s width', async () => {
    const page = await browser.newPage();
    await page.setViewportSize({ width: 180, height: 220 });
    await plantLocalStorage(page, { kivo_locale_v1: 'en' });
    await page.goto(`${host.base}/pet.html`);
    await page.waitForSelector('.kivo-pet-box[data-locale="en"]');
    const text = 'Yay~ Triple-pat combo! Starlight confetti burst ✦';
    // Events reach a page only once its listeners are reported (through the browser's shared
    // stream), which the pet box showing does not wait for: the combo is sent again until it shows.
    let sentAt = 0;
    await until(async () => {
      if (Date.now() - sentAt > 1000) {
        const answer = await hostPost('/__kivo/emit', {
          window: 'pet', event: 'kivo://pet-touch-feedback', payload: { zone: 'head', comboTriggered: true },
        });
        assert.equal(answer.ok, true, JSON.stringify(answer));
        sentAt = Date.now();
      }
      return page.evaluate((wanted) => document.querySelector('.kivo-pet-speech')?.textContent === wanted, text);
    }, 'the combo bubble', 30000);
    // Fonts differ between machines, and with them the line breaks: a sweep of letter spacings
    // moves the break across the point where the last word and the mark stop fitting on the line.
    const alone = await page.evaluate(() => {
      const bubble = document.querySelector('.kivo-pet-speech');
      const lineOf = () => {
        const chars = [];
        const walker = document.createTreeWalker(bubble, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          for (let i = 0; i < node.data.length; i += 1) {
            if (node.data[i].trim() === '') continue;
            const range = document.createRange();
            range.setStart(node, i);
            range.setEnd(node, i + 1);
            chars.push({ ch: node.data[i], top: Math.round(range.getBoundingClientRect().top) });
          }
        }
        return chars;
      };
      const found = [];
      let wrapped = 0;
      for (let spacing = 0; spacing <= 3; spacing += 0.05) {
        bubble.style.letterSpacing = `${spacing.toFixed(2)}px`;
        const chars = lineOf();
        const [before, mark] = chars.slice(-2);
        if (chars[0].top !== mark.top) wrapped += 1;
        if (mark.ch !== '✦' || mark.top !== before.top) found.push(spacing.toFixed(2));
      }
      bubble.style.letterSpacing = '';
      return { found, wrapped };
    });
    assert.ok(alone.wrapped > 0, 'the bubble wraps in the sweep');
    assert.deepEqual(alone.found, [], 'letter spacings that leave ✦ on a line of its own');
    await page.close();
  });
});

describe('the prompt box', () => {
  it('grows with the lines typed into it until its largest height, and shrinks when they go', async () => {
    const page = await browser.newPage();
    const errors = watchErrors(page);
    await page.goto(`${host.base}/optimizer.html`);
    await page.waitForSelector('.kivo-glass-panel[data-locale="en"][aria-busy="false"]');
    await page.focus('.kivo-prompt-input');
    const measure = () => page.evaluate(() => {
      const box = document.querySelector('.kivo-prompt-input');
      const sizer = document.querySelector('.kivo-input-sizer');
      return {
        card: Math.round(document.querySelector('.kivo-input-card').getBoundingClientRect().height),
        scrolls: box.scrollHeight > box.clientHeight + 1,
        atLargest: sizer.scrollHeight > sizer.clientHeight + 1,
      };
    });
    const empty = await measure();
    // Typed a line at a time, the card grows as it must: the box never hides a line below its
    // largest height, and beyond it scrolls.
    const heights = [empty.card];
    const typeLines = async (from, to) => {
      for (let line = from; line <= to; line += 1) {
        if (line > 1) await page.keyboard.press('Enter');
        await page.keyboard.type(`line ${line} of the prompt`);
        const now = await measure();
        if (!now.atLargest) assert.equal(now.scrolls, false, `line ${line}: ${JSON.stringify(now)}`);
        assert.ok(now.card >= heights.at(-1), `line ${line}: ${now.card} after ${heights.at(-1)}`);
        heights.push(now.card);
      }
    };
    await typeLines(1, 7);
    const sevenLines = await measure();
    assert.ok(sevenLines.card > empty.card, JSON.stringify({ sevenLines, empty }));
    // The line breaks replaced in one go (a paste, an input method) by a longer text on fewer
    // lines: the card is as high as for that text typed afresh.
    await page.evaluate(() => document.querySelector('.kivo-prompt-input').setSelectionRange(4, 4 + 6 * 21));
    await page.keyboard.insertText('a few more words than before, '.repeat(5));
    const replaced = await measure();
    const text = await page.inputValue('.kivo-prompt-input');
    assert.ok(text.length > 7 * 20 && !text.includes('\n'), text);
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Backspace');
    assert.equal((await measure()).card, empty.card);
    await page.keyboard.type(text);
    assert.deepEqual(replaced, await measure());
    assert.ok(replaced.card < sevenLines.card, JSON.stringify({ replaced, sevenLines }));
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Backspace');
    heights.push(empty.card);
    await typeLines(1, 16);
    const largest = await measure();
    assert.ok(largest.atLargest && largest.scrolls, JSON.stringify(largest));
    assert.deepEqual(errors, []);
    await page.close();
  });
});
