// The pet page inside the headless host: native events (sent the way the program sends them to its
// pages) and clicks make Kivo type, dance, doze, celebrate an agent, react to a pat and to a drag.
// The drawn clip is read from the canvas (data-clip), never from pixels.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { host, hostPost, launchBrowser, watchErrors } from './harness.mjs';

const shots = process.env.KIVO_E2E_SHOTS;

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

/** Sends a native event to every page, as the program's forwarder does. */
async function nativeEvent(event, payload) {
  const answer = await hostPost('/__kivo/emit', { window: 'pet', event, payload });
  assert.equal(answer.ok, true, JSON.stringify(answer));
}

const strike = (seq, state, hand = 'left') => ({ hand, seq, kpm: 320, state, observedAtMs: Date.now() });
const tick = (state, extra = {}) => ({
  ewmaKpm: 0, state, sustainedTypingSecs: 0, idleSecs: 0, clipboardJustCopied: false, observedAtMs: Date.now(), ...extra,
});

async function openPet(skin = 'classic') {
  const page = await browser.newPage();
  await page.setViewportSize({ width: 180, height: 220 });
  const errors = watchErrors(page);
  await page.addInitScript((id) => localStorage.setItem('kivo_pet_skin_v1', id), skin);
  await page.goto(`${host.base}/pet.html`);
  await page.waitForSelector('canvas.kivo-pet-canvas[data-clip="idle_loop"]');
  // The page opens with a wave; let it finish so each step starts from idle.
  await waitForClip(page, ['idle_loop'], 6000, 2500);
  return { page, errors };
}

async function waitForClip(page, clips, timeout = 4000, settleMs = 0) {
  if (settleMs) await page.waitForTimeout(settleMs);
  await page.waitForFunction(
    (wanted) => wanted.includes(document.querySelector('canvas.kivo-pet-canvas')?.dataset.clip),
    clips,
    { timeout },
  );
  return page.getAttribute('canvas.kivo-pet-canvas', 'data-clip');
}

async function shot(page, name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: join(shots, `${name}.png`), omitBackground: true });
}

describe('the pet page follows the desktop', () => {
  for (const skin of ['classic', 'jinli']) {
    it(`types along, dances, dozes and wakes (${skin})`, async () => {
      const { page, errors } = await openPet(skin);
      await shot(page, `${skin}-idle`);
      for (let seq = 1; seq <= 6; seq += 1) {
        await nativeEvent('kivo://key-strike', strike(seq, 'typing', seq % 2 ? 'left' : 'right'));
      }
      assert.equal(await page.getAttribute('.kivo-pet-box', 'data-motion'), 'typing');
      await waitForClip(page, ['typing_loop']);
      await shot(page, `${skin}-typing`);

      await nativeEvent('kivo://activity-tick', tick('dancing', { ewmaKpm: 420, sustainedTypingSecs: 40 }));
      await waitForClip(page, ['dancing_loop']);
      await shot(page, `${skin}-dancing`);

      await nativeEvent('kivo://activity-tick', tick('sleepy', { idleSecs: 300 }));
      await waitForClip(page, ['sleepy_loop'], 6000);
      await shot(page, `${skin}-sleepy`);

      await nativeEvent('kivo://activity-tick', tick('idle'));
      await waitForClip(page, ['sleepy_pop_wake_single', 'sleepy_end']);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  it('ignores a strike observed too long ago', async () => {
    const { page } = await openPet();
    await nativeEvent('kivo://key-strike', { ...strike(1, 'typing'), observedAtMs: Date.now() - 5000 });
    await page.waitForTimeout(300);
    assert.equal(await page.getAttribute('.kivo-pet-box', 'data-motion'), 'idle');
    assert.equal(await page.getAttribute('canvas.kivo-pet-canvas', 'data-clip'), 'idle_loop');
    await page.close();
  });

  it('shows the agent bubble, thinks while the agent works and celebrates when it is done', async () => {
    const { page } = await openPet('jinli');
    await nativeEvent('kivo://agent-status', { status: 'thinking', agent: 'Codex', message: null });
    await waitForClip(page, ['thinking_start', 'thinking_loop']);
    assert.equal(await page.textContent('.kivo-pet-speech'), '✦ Codex 正在思考执行…');
    await waitForClip(page, ['thinking_loop']);
    await shot(page, 'jinli-agent-thinking');
    await nativeEvent('kivo://agent-status', { status: 'done', agent: 'Codex', message: 'tests pass' });
    await waitForClip(page, ['thinking_to_happy', 'happy_loop']);
    assert.equal(await page.textContent('.kivo-pet-speech'), '✦ Codex：tests pass');
    await shot(page, 'jinli-agent-done');
    await nativeEvent('kivo://agent-status', { status: 'idle', agent: 'Codex', message: null });
    await page.waitForSelector('.kivo-pet-speech', { state: 'detached' });
    await page.close();
  });

  it('an Option-click pats Kivo through the native touch path', async () => {
    const { page } = await openPet();
    const box = await page.locator('.kivo-pet-stage').boundingBox();
    await page.keyboard.down('Alt');
    await page.mouse.click(box.x + 100, box.y + 60);
    await page.keyboard.up('Alt');
    const clip = await waitForClip(page, ['pat_single']);
    assert.equal(clip, 'pat_single');
    await shot(page, 'classic-pat');
    await page.close();
  });

  it('is lifted by a drag and lands again', async () => {
    const { page } = await openPet('jinli');
    await nativeEvent('kivo://pet-drag-motion', { phase: 'started', vx: 0, vy: 0, railSliding: false });
    await waitForClip(page, ['lifted_start', 'lifted_loop']);
    await nativeEvent('kivo://pet-drag-motion', { phase: 'moving', vx: 600, vy: 0, railSliding: false });
    await waitForClip(page, ['lifted_loop']);
    await shot(page, 'jinli-lifted');
    await nativeEvent('kivo://pet-drag-motion', { phase: 'landed', vx: 0, vy: 0, railSliding: false });
    await waitForClip(page, ['land_bounce', 'idle_loop']);
    assert.equal(await page.getAttribute('.kivo-pet-box', 'data-motion'), 'idle');
    await page.close();
  });
});

describe('the pet page draws only when something changes', () => {
  it('with a held frame no animation frames or short timers run', async () => {
    const page = await browser.newPage();
    await page.setViewportSize({ width: 180, height: 220 });
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.addInitScript(() => {
      window.__kivoFrameRequests = 0;
      window.__kivoShortTimers = 0;
      const raf = window.requestAnimationFrame.bind(window);
      window.requestAnimationFrame = (fn) => {
        window.__kivoFrameRequests += 1;
        return raf(fn);
      };
      const timeout = window.setTimeout.bind(window);
      window.setTimeout = (fn, ms, ...rest) => {
        if (!(ms >= 1000)) window.__kivoShortTimers += 1;
        return timeout(fn, ms, ...rest);
      };
    });
    await page.goto(`${host.base}/pet.html`);
    await page.waitForSelector('canvas.kivo-pet-canvas[data-render-mode="reduced"]');
    await page.waitForTimeout(4000); // the greeting wave and its lease are over
    const before = await page.evaluate(() => [window.__kivoFrameRequests, window.__kivoShortTimers]);
    await page.waitForTimeout(2000);
    const afterIdle = await page.evaluate(() => [window.__kivoFrameRequests, window.__kivoShortTimers]);
    assert.deepEqual(afterIdle, before);
    const animations = await page.evaluate(() => document.getAnimations().filter((a) => a.playState === 'running').length);
    assert.equal(animations, 0);
    await page.close();
  });
});
