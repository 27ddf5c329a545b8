// The pet page inside the headless host: the simulated keyboard makes Kivo type and dance, an idle
// desktop makes it doze, agent reports and drags (sent to the pages as the program sends them) make
// it think, celebrate and dangle, and an Option-click pats it through the native touch path.
// The drawn clip is read from the canvas (data-drawn: the clip whose sheet is on screen), never
// from pixels.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  host, hostPost, invokeAs, launchBrowser, plantLocalStorage, timedOutWaitingFor, until, watchErrors,
} from './harness.mjs';

const shots = process.env.KIVO_E2E_SHOTS;
// The longest a case waits for its sheets to decode.
const SHEETS_MS = 60000;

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

async function openPet(skin = 'classic') {
  const page = await browser.newPage();
  await page.setViewportSize({ width: 180, height: 220 });
  const errors = watchErrors(page);
  await plantLocalStorage(page, { kivo_pet_skin_v1: skin });
  // The motions the pet has shown, in order, from the first change on.
  await page.addInitScript(() => {
    window.__kivoMotions = [];
    new MutationObserver((records) => {
      for (const record of records) {
        const motion = record.target.dataset?.motion;
        if (motion && window.__kivoMotions.at(-1) !== motion) window.__kivoMotions.push(motion);
      }
    }).observe(document, { attributes: true, subtree: true, attributeFilter: ['data-motion'] });
  });
  await page.goto(`${host.base}/pet.html`);
  // The page opens with a wave; let it finish so each step starts from idle.
  await page.waitForFunction(() => window.__kivoMotions.includes('wave_hello')
    && document.querySelector('.kivo-pet-box')?.dataset.motion === 'idle', null, { timeout: 60000 })
    .catch(timedOutWaitingFor('the opening wave, then idle', async () => `motions: ${await page.evaluate(() => window.__kivoMotions)}`));
  return { page, errors };
}

/**
 * Waits until the sheets of `clips` are decoded, so that each step shows its clips on their own
 * sheets rather than on the resting pose (a busy machine decodes a sheet in seconds, and a short
 * clip is over before then). Only a case's own clips: the whole skin takes minutes at high load.
 */
async function sheetsDecoded(page, clips) {
  await page.waitForFunction((wanted) => {
    const decoded = (document.querySelector('canvas.kivo-pet-canvas')?.dataset.decoded ?? '').split(' ');
    return wanted.every((clip) => decoded.includes(clip));
  }, clips, { timeout: SHEETS_MS, polling: 200 }).catch(timedOutWaitingFor(`the sheets of ${clips} to be decoded`, async () => `decoded: ${
    await page.evaluate(() => document.querySelector('canvas.kivo-pet-canvas')?.dataset.decoded)}`));
}

// Pixels of the pat's first heart colour (#FB7185) that show a heart is on the canvas: one heart
// covers some forty.
const HEART_PIXELS = 12;

/**
 * Reads the canvas every frame for up to `ms`: the most pixels of heart pink seen in one frame
 * (resolving as soon as HEART_PIXELS show), and whether a frame was drawn degraded meanwhile.
 */
function watchHearts(page, ms) {
  return page.evaluate(({ ms, enough }) => new Promise((done) => {
    const canvas = document.querySelector('canvas.kivo-pet-canvas');
    const g = canvas.getContext('2d', { willReadFrequently: true });
    const end = performance.now() + ms;
    let hearts = 0;
    let degraded = canvas.dataset.renderMode === 'degraded';
    // Every change of the render mode, even one undone before the next look.
    const modes = new MutationObserver((records) => {
      degraded ||= records.some((r) => r.oldValue === 'degraded') || canvas.dataset.renderMode === 'degraded';
    });
    modes.observe(canvas, { attributes: true, attributeOldValue: true, attributeFilter: ['data-render-mode'] });
    const look = () => {
      const { data } = g.getImageData(0, 0, canvas.width, canvas.height);
      let count = 0;
      for (let i = 0; i < data.length; i += 4) {
        if (data[i + 3] > 40 && Math.abs(data[i] - 251) <= 8 && Math.abs(data[i + 1] - 113) <= 8 && Math.abs(data[i + 2] - 133) <= 8) count += 1;
      }
      hearts = Math.max(hearts, count);
      if (hearts >= enough || performance.now() > end) {
        modes.disconnect();
        done({ hearts, degraded });
      }
      else requestAnimationFrame(look);
    };
    look();
  }), { ms, enough: HEART_PIXELS });
}

/** Waits until one of `clips` is drawn and returns it (as seen then: a short clip may be over by the next look). */
async function waitForClip(page, clips, timeout = 10000) {
  const seen = await page.waitForFunction(
    (wanted) => {
      const drawn = document.querySelector('canvas.kivo-pet-canvas')?.dataset.drawn;
      return wanted.includes(drawn) ? drawn : null;
    },
    clips,
    { timeout },
  ).catch(timedOutWaitingFor(`the canvas to draw one of ${clips}`, async () => `drawn: ${
    await page.evaluate(() => document.querySelector('canvas.kivo-pet-canvas')?.dataset.drawn)}`));
  return seen.jsonValue();
}

async function shot(page, name) {
  if (!shots) return;
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: join(shots, `${name}.png`), omitBackground: true });
}

/**
 * Another application in front and the panel (opened by the first-run onboarding) closed, so the
 * activity loop senses the desktop.
 */
async function foreignAppInFront() {
  await invokeAs('optimizer', 'dismiss_optimizer_and_restore_focus');
  await hostPost('/__kivo/sim', { op: 'app', pid: 4242, name: 'Editor', bundleId: 'org.example.editor' });
  await hostPost('/__kivo/sim', { op: 'frontmost', pid: 4242 });
}

/** Presses keys on the simulated desktop at `perSecond` for `ms`. */
async function typeFor(ms, perSecond = 8) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    await hostPost('/__kivo/sim', { op: 'keys', count: 1 });
    await new Promise((r) => setTimeout(r, 1000 / perSecond));
  }
}

describe('the pet page follows the desktop', () => {
  for (const skin of ['classic', 'jinli']) {
    it(`types along with the simulated keyboard and dances after a long streak (${skin})`, { timeout: 90000 }, async () => {
      const { page, errors } = await openPet(skin);
      await sheetsDecoded(page, ['typing_start', 'typing_loop', 'typing_to_dancing', 'dancing_start', 'dancing_loop']);
      await shot(page, `${skin}-idle`);
      await foreignAppInFront();
      // A dance blocks the next one for 25 s, so the second skin types longer.
      const typing = typeFor(skin === 'classic' ? 9000 : 36000);
      await waitForClip(page, ['typing_start', 'typing_loop'], 6000);
      await waitForClip(page, ['typing_loop'], 6000);
      await shot(page, `${skin}-typing`);
      await waitForClip(page, ['typing_to_dancing', 'dancing_start', 'dancing_loop'], 35000);
      await waitForClip(page, ['dancing_loop'], 4000);
      await shot(page, `${skin}-dancing`);
      await typing;
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  it('ignores a strike observed too long ago', async () => {
    const { page } = await openPet();
    await nativeEvent('kivo://key-strike', { ...strike(1, 'typing'), observedAtMs: Date.now() - 5000 });
    await page.waitForTimeout(300);
    // Not typing; an idle fidget starting meanwhile is still a pet at rest.
    assert.notEqual(await page.getAttribute('.kivo-pet-box', 'data-motion'), 'typing');
    assert.doesNotMatch(await page.getAttribute('canvas.kivo-pet-canvas', 'data-drawn') ?? '', /^typing/);
    await page.close();
  });

  it('shows the agent bubble, thinks while the agent works and celebrates when it is done', async () => {
    const { page } = await openPet('jinli');
    await sheetsDecoded(page, ['thinking_start', 'thinking_loop', 'thinking_to_happy', 'happy_loop']);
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

  it('an Option-click pats Kivo through the native touch path, and hearts rise on the canvas', async () => {
    const { page } = await openPet();
    await sheetsDecoded(page, ['pat_single']);
    const box = await page.locator('.kivo-pet-stage').boundingBox();
    assert.equal((await watchHearts(page, 300)).hearts, 0, 'no heart pink on the canvas before the pat');
    // A late frame (a busy machine) is drawn degraded, which drops the particles: a pat whose
    // burst met one is repeated; a pat on frames that were all on time must show its hearts.
    let seen = null;
    for (let attempt = 0; attempt < 5; attempt += 1) {
      const watching = watchHearts(page, 8000);
      await page.keyboard.down('Alt');
      await page.mouse.click(box.x + 100, box.y + 60);
      await page.keyboard.up('Alt');
      if (attempt === 0) {
        const clip = await waitForClip(page, ['pat_single']);
        assert.equal(clip, 'pat_single');
        await shot(page, 'classic-pat');
      }
      seen = await watching;
      if (seen.hearts >= HEART_PIXELS) break;
      assert.ok(seen.degraded, `a pat drawn on time showed no hearts (${JSON.stringify(seen)})`);
      await waitForClip(page, ['idle_loop'], 10000);
    }
    assert.ok(seen.hearts >= HEART_PIXELS, `hearts on the canvas after a pat (${JSON.stringify(seen)})`);
    await page.close();
  });

  it('dozes when the desktop stays idle, and wakes with a pop', { timeout: 180000 }, async () => {
    const { page } = await openPet('jinli');
    await foreignAppInFront();
    // They decode while the desktop stays idle.
    await sheetsDecoded(page, ['sleepy_loop', 'sleepy_pop_wake_single', 'sleepy_end']);
    // The sensor dozes off after 90 s without keys or pointer activity.
    await page.waitForFunction(() => document.querySelector('.kivo-pet-box')?.dataset.motion === 'sleepy', null, { timeout: 150000 });
    await waitForClip(page, ['sleepy_loop'], 6000);
    await shot(page, 'jinli-sleepy');
    await hostPost('/__kivo/sim', { op: 'keys', count: 2 });
    await waitForClip(page, ['sleepy_pop_wake_single', 'sleepy_end', 'typing_start', 'typing_loop'], 6000);
    await page.close();
  });

  it('is lifted by a drag and lands again', async () => {
    const { page } = await openPet('jinli');
    await sheetsDecoded(page, ['lifted_start', 'lifted_loop', 'land_bounce']);
    await nativeEvent('kivo://pet-drag-motion', { phase: 'started', vx: 0, vy: 0, railSliding: false });
    await waitForClip(page, ['lifted_start', 'lifted_loop']);
    await nativeEvent('kivo://pet-drag-motion', { phase: 'moving', vx: 600, vy: 0, railSliding: false });
    await waitForClip(page, ['lifted_loop']);
    await shot(page, 'jinli-lifted');
    await nativeEvent('kivo://pet-drag-motion', { phase: 'landed', vx: 0, vy: 0, railSliding: false });
    await waitForClip(page, ['land_bounce', 'idle_loop']);
    // Back at rest, an idle fidget may already play over the idle motion: wait for the idle itself.
    let motion = null;
    await until(async () => (motion = await page.getAttribute('.kivo-pet-box', 'data-motion')) === 'idle',
      () => `the landed pet to rest in idle (motion ${motion})`);
    await page.close();
  });
});

describe('the pet page draws only when something changes', () => {
  it('with reduced motion and nothing moving, no animation frames or short timers run', async () => {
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
    // The native sensor may fidget now and then (that is a change); a quiet 2 s window must be
    // found within a few tries, and in it nothing is scheduled.
    // Running CSS animations are read in the same window: one a fidget starts just after it is no fault.
    const sample = () => page.evaluate(() => [
      window.__kivoFrameRequests, window.__kivoShortTimers, document.querySelector('.kivo-pet-box').dataset.motion,
      document.getAnimations().filter((a) => a.playState === 'running').length,
    ]);
    let quiet = false;
    let last = null;
    for (let attempt = 0; attempt < 15 && !quiet; attempt += 1) {
      const before = await sample();
      await page.waitForTimeout(2000);
      last = await sample();
      quiet = before[2] === 'idle' && last[3] === 0 && JSON.stringify(before) === JSON.stringify(last);
    }
    assert.equal(quiet, true, `no quiet 2 s window: the idle page kept scheduling frames, timers or animations (${last})`);
    await page.close();
  });
});
