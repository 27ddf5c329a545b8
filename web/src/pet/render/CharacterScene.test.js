import { describe, expect, it } from 'vitest';
import { CharacterScene } from './CharacterScene.js';
import { MOTION_SLOT_MS } from './pacing.js';
import { CLIPS, MAIN_CLIP, PRELOAD_PINNED, PREWARM_LATER, PREWARM_SOON } from '../motion/clips.js';
import { createSheetCaches } from './sheetCaches.js';
import { SheetCache } from './SheetCache.js';

// A 2D context that accepts every call and counts frames (each frame starts with clearRect).
function fakeContext() {
  const calls = { frames: 0, images: [], cuts: [], texts: [] };
  const gradient = { addColorStop() {} };
  const ctx = new Proxy({}, {
    get(target, key) {
      if (key === 'calls') return calls;
      if (key === 'clearRect') return () => { calls.frames += 1; };
      if (key === 'drawImage') {
        return (image, ...rect) => {
          calls.images.push(image?.name ?? image);
          calls.cuts.push(rect.slice(0, 4));
        };
      }
      if (key === 'fillText') return (text) => calls.texts.push({ text, fill: target.fillStyle });
      if (key === 'createRadialGradient' || key === 'createLinearGradient') return () => gradient;
      if (key in target) return target[key];
      return () => {};
    },
    set(target, key, value) {
      target[key] = value;
      return true;
    },
  });
  return ctx;
}

const flush = () => new Promise((r) => setTimeout(r, 0));

function makeScene({ failing = [], frameHeight = 440, pageCaches = false } = {}) {
  const frameWidth = (frameHeight * 9) / 11;
  const loads = [];
  // A strip as long as the catalogue says (24 frames for anything else, the face atlas included).
  const sheet = (url, height = frameHeight) => ({
    name: height === frameHeight ? url : `${url}@${height}`,
    width: ((height * 9) / 11) * (CLIPS[url.split('/').pop()]?.[0] ?? 24),
    height,
  });
  const load = async (url) => {
    loads.push(url);
    if (failing.includes(url)) throw new Error('Atlas unavailable');
    return sheet(url);
  };
  const standInLoads = [];
  const loadStandIn = async (url) => {
    standInLoads.push(url);
    return sheet(url, 220);
  };
  let now = 0;
  const scheduled = [];
  const caches = pageCaches
    ? createSheetCaches({ loadBody: load, loadFace: load, loadStandIn })
    : { sheets: new SheetCache({ limit: 6, maxLoads: 4, load }), faces: new SheetCache({ limit: 2, maxLoads: 2, load }) };
  const scene = new CharacterScene({
    ...caches,
    sheetUrl: (skin, clip) => `/${skin}/${clip}`,
    faceUrl: '/faces',
    createCanvas: () => null,
    schedule: (fn, ms) => scheduled.push({ fn, ms }),
    now: () => now,
    rand: () => 0.5,
    wantsStandIns: () => frameHeight > 220,
  });
  const g = fakeContext();
  const env = { reducedMotion: false, pixelRatio: 2 };
  const tick = (t) => {
    now = t;
    return scene.tick(g, t, env);
  };
  // Runs the preload steps due by `ms` and waits until no sheet is loading any more.
  const runScheduled = async (ms) => {
    const busy = (cache) => Boolean(cache && (cache.loading.size || cache.queue.length));
    const settle = async () => {
      for (let i = 0; i < 500 && (busy(caches.sheets) || busy(caches.standIns)); i += 1) await flush();
    };
    await flush();
    await settle();
    for (let due = scheduled.filter((j) => j.ms <= ms && !j.done); due.length; due = scheduled.filter((j) => j.ms <= ms && !j.done)) {
      for (const job of due) {
        job.done = true;
        job.fn();
      }
      await settle();
    }
  };
  return { scene, g, tick, env, loads, standInLoads, runScheduled, setNow: (t) => { now = t; } };
}

const props = (extra = {}) => ({ skin: 'classic', motionState: 'idle', motionSerial: 0, activeExpert: 'software_architect', ...extra });

describe('CharacterScene', () => {
  it('keeps a quiet idle loop playing at no more than 15 frames per second and draws no identical frame', async () => {
    const { scene, g, tick } = makeScene();
    scene.update(props(), 0);
    await flush();
    let t = 0;
    let delay = tick(t);
    const late = new Set();
    while (t < 20_000) {
      t += delay;
      delay = tick(t);
      expect(Number.isFinite(delay)).toBe(true);
      if (t > 5000) {
        expect(delay).toBeGreaterThanOrEqual(1000 / 15); // the spirit is settled by now
        late.add(scene.player.frameIndex(24));
      }
    }
    expect(late.size).toBe(24); // long after two cycles, every frame still comes round
    const frames = g.calls.frames;
    tick(t + 1);
    expect(g.calls.frames).toBe(frames); // nothing changed in 1 ms: not drawn again
  });

  it('draws every 1/30 s tick while particles alone move over a quiet loop, and goes back to the loop\'s pace after', async () => {
    // Hearts after a pat (the spirit answers the pat too), tail stars alone.
    for (const kind of ['heart', 'tail_star']) {
      const { scene, g, tick } = makeScene();
      scene.update(props(), 0);
      await flush();
      let t = 0;
      for (let delay = tick(t); t < 5000; delay = tick(t)) t += delay; // the spirit settles
      scene.update(props({ particleBurst: { kind, seq: 1 } }), t);
      let ticks = 0;
      let undrawn = 0;
      let particlesAlone = 0;
      let delay = 0;
      while (scene.particles.count > 0 && ticks < 500) {
        const frames = g.calls.frames;
        delay = tick(t);
        ticks += 1;
        if (scene.particles.count > 0) {
          if (g.calls.frames === frames) undrawn += 1;
          if (delay === 1000 / 30) particlesAlone += 1;
          expect(delay).toBeLessThanOrEqual(1000 / 30);
        }
        t += delay;
      }
      expect(scene.particles.count, kind).toBe(0);
      expect(particlesAlone, kind).toBeGreaterThan(10);
      expect(undrawn, kind).toBe(0);
      for (let i = 0; i < 3; i += 1) t += tick(t); // the last particle's frame is cleared
      expect(tick(t), kind).toBeGreaterThanOrEqual(1000 / 15);
    }
  });

  it('while only the bounce settles, ticks only as a time slot begins, drawing the frames 60 fps ticks draw', async () => {
    const bounce = async (paced) => {
      const { scene, g, tick } = makeScene();
      scene.update(props(), 0);
      await flush();
      let t = 0;
      for (let delay = tick(t); t < 5000; delay = tick(t)) t += delay; // the spirit settles
      scene.update(props({ impulseSeq: 1, impulseStrength: 0.03 }), t);
      const drawnSlots = new Set();
      let ticks = 0;
      let idle = 0;
      for (const end = t + 1500; t < end; ticks += 1) {
        const frames = g.calls.frames;
        const delay = tick(t);
        // Compared while the bounce is visible: its last faint slot may end one slot apart.
        const visible = scene.body.bounce > 0.002;
        if (g.calls.frames > frames && visible) drawnSlots.add(Math.floor(t / MOTION_SLOT_MS));
        else if (g.calls.frames === frames && visible) idle += 1;
        t += paced ? delay : 1000 / 60;
      }
      return { drawnSlots: [...drawnSlots], ticks, idle };
    };
    const every = await bounce(false);
    const paced = await bounce(true);
    expect(paced.drawnSlots.length).toBeGreaterThan(8);
    expect(paced.drawnSlots).toEqual(every.drawnSlots);
    expect(paced.idle).toBe(0);
    expect(every.idle).toBeGreaterThan(paced.drawnSlots.length);
    expect(paced.ticks).toBeLessThan(every.ticks / 2);
  });

  it('decodes the resting sheet alone, then the first group at once, the others after 80 and 420 ms: a whole skin', async () => {
    const { scene, loads, runScheduled } = makeScene({ pageCaches: true, frameHeight: 220 });
    const url = (clip) => `/classic/${clip}`;
    const sheets = scene.deps.sheets;
    const load = sheets.load;
    const restingFirst = [];
    sheets.load = (key) => {
      if (key !== url('idle_loop')) restingFirst.push(sheets.has(url('idle_loop')));
      return load(key);
    };
    scene.update(props(), 0);
    await runScheduled(0);
    expect(restingFirst.length).toBe(PRELOAD_PINNED.length - 1);
    expect(restingFirst.every(Boolean)).toBe(true); // every other sheet waited for the resting one
    expect(loads.filter((u) => u !== '/faces').sort()).toEqual(PRELOAD_PINNED.map(url).sort());
    await runScheduled(80);
    expect(PREWARM_SOON.every((clip) => loads.includes(url(clip)))).toBe(true);
    expect(PREWARM_LATER.some((clip) => loads.includes(url(clip)))).toBe(false);
    await runScheduled(420);
    const all = [...PRELOAD_PINNED, ...PREWARM_SOON, ...PREWARM_LATER];
    expect(all.every((clip) => scene.deps.sheets.has(url(clip)))).toBe(true);
    expect(new Set(loads).size).toBe(all.length + 1); // each sheet once, and the face atlas
  });

  it('holds the skin\'s queued decodes back while the panel opens, and decodes them after', async () => {
    const { scene, loads, runScheduled } = makeScene({ pageCaches: true, frameHeight: 220 });
    const url = (clip) => `/classic/${clip}`;
    const sheets = scene.deps.sheets;
    let clock = 0;
    const holdEnds = [];
    Object.assign(sheets, { now: () => clock, setTimer: (fn) => holdEnds.push(fn), clearTimer: () => {} });
    scene.update(props(), 0);
    await runScheduled(0);
    scene.update(props({ panelOpenedSeq: 1 }), 10);
    await runScheduled(420);
    expect(PREWARM_SOON.some((clip) => loads.includes(url(clip)))).toBe(false);
    clock = 600;
    holdEnds.forEach((fn) => fn());
    await runScheduled(420);
    const all = [...PRELOAD_PINNED, ...PREWARM_SOON, ...PREWARM_LATER];
    expect(all.every((clip) => sheets.has(url(clip)))).toBe(true);
  });

  it('starts every motion on its own sheet once the skin is preloaded: no frame on the resting pose', async () => {
    const { scene, g, tick, runScheduled } = makeScene({ pageCaches: true, frameHeight: 220 });
    scene.update(props(), 0);
    await runScheduled(420);
    let t = 0;
    tick(t);
    let serial = 0;
    for (const state of Object.keys(MAIN_CLIP)) {
      t += 16;
      serial += 1;
      scene.update(props({ motionState: state, motionSerial: serial }), t);
      tick(t);
      expect(g.calls.images.at(-1), state).toBe(`/classic/${scene.clip}`);
    }
  });

  it('a non-interactive copy decodes only the resting sheet, the clip it shows and its fallback', async () => {
    const { scene, loads, tick, runScheduled } = makeScene({ pageCaches: true, frameHeight: 220 });
    scene.update(props({ interactive: false, motionState: 'peeking', wallPose: { clip: 'peeking_rest_loop', speed: 1, fallback: 'peeking_loop' } }), 0);
    tick(0);
    await runScheduled(420);
    expect(loads.filter((u) => u !== '/faces').sort()).toEqual(['/classic/idle_loop', '/classic/peeking_loop', '/classic/peeking_rest_loop']);
  });

  it('at 2× keeps the first group and stays within the byte bound instead of decoding a whole skin', async () => {
    const { scene, runScheduled } = makeScene({ pageCaches: true, frameHeight: 440 });
    scene.update(props(), 0);
    await runScheduled(420);
    const sheets = scene.deps.sheets;
    expect(PRELOAD_PINNED.every((clip) => sheets.has(`/classic/${clip}`))).toBe(true);
    expect(sheets.bytes()).toBeLessThan(200 * 1024 * 1024); // a whole skin would be 481 MiB
    for (const clip of ['wave_hello_single', 'sip_cocoa_single']) {
      sheets.get(`/classic/${clip}`); // needed now: decoded whatever the bound
      await runScheduled(420);
      expect(sheets.has(`/classic/${clip}`)).toBe(true);
    }
    expect(sheets.bytes()).toBeLessThan(200 * 1024 * 1024);
  });

  it('at 2× starts every motion on its own art, the 1× stand-in until its full-size sheet is decoded', async () => {
    const { scene, g, tick, runScheduled, standInLoads } = makeScene({ pageCaches: true, frameHeight: 440 });
    scene.update(props(), 0);
    await runScheduled(420);
    const url = (clip) => `/classic/${clip}`;
    // Stand-ins are the clips beyond the pinned group, each decoded once, within their own bound.
    expect([...standInLoads].sort()).toEqual([...PREWARM_SOON, ...PREWARM_LATER].map(url).sort());
    expect(scene.deps.standIns.bytes()).toBeLessThan(96 * 1024 * 1024);
    let t = 0;
    tick(t);
    scene.update(props({ motionState: 'pat', motionSerial: 1 }), (t += 16));
    tick(t);
    expect(g.calls.images.at(-1)).toBe(`${url('pat_single')}@220`);
    await runScheduled(420); // its full-size sheet decodes meanwhile and takes over
    tick((t += 50));
    expect(g.calls.images.at(-1)).toBe(url('pat_single'));

    let serial = 1;
    for (const state of Object.keys(MAIN_CLIP)) {
      t += 16;
      serial += 1;
      scene.update(props({ motionState: state, motionSerial: serial }), t);
      tick(t);
      expect([url(scene.clip), `${url(scene.clip)}@220`], state).toContain(g.calls.images.at(-1));
    }
  });

  it('waits 420 ms on the previous sheet, then falls back to idle; a failed sheet is not fetched again', async () => {
    const { scene, g, tick } = makeScene({ failing: ['/classic/pat_single'] });
    scene.update(props(), 0);
    await flush();
    tick(0);
    scene.update(props({ motionState: 'pat', motionSerial: 1 }), 16);
    tick(16);
    await flush();
    tick(100);
    expect(g.calls.images.at(-1)).toBe('/classic/idle_loop');
    expect(scene.deps.sheets.hasFailed('/classic/pat_single')).toBe(true);
    tick(600);
    expect(g.calls.images.at(-1)).toBe('/classic/idle_loop');
    expect(scene.renderMode).toBe('degraded'); // a gap over 140 ms
  });

  it('draws the ✦ stand-in while no sheet is decoded and reports no drawn clip', () => {
    const { scene, g } = makeScene();
    scene.update(props(), 0);
    const drawn = [];
    scene.tick(g, 0, { pixelRatio: 2, onDrawn: (d) => drawn.push(d) });
    expect(drawn[0]).toMatchObject({ clip: 'idle_loop', drawn: '' });
  });

  it('colours the stand-in with the role accent of the panel\'s role table, custom roles included', () => {
    const custom = [{ id: 'custom_1', accentHex: '#123456' }, { id: 'custom_bad', accentHex: '#12345' }];
    const cases = [
      ['software_architect', 'rgba(14, 165, 233, 1)'],
      ['official_document', 'rgba(220, 38, 38, 1)'],
      ['custom_1', 'rgba(18, 52, 86, 1)'],
      ['custom_bad', 'rgba(56, 189, 248, 1)'],
      ['no_such_role', 'rgba(56, 189, 248, 1)'],
    ];
    for (const [role, fill] of cases) {
      const { scene, g } = makeScene();
      scene.setCustomRoles(custom);
      scene.update(props({ activeExpert: role }), 0);
      scene.tick(g, 0, { pixelRatio: 2 });
      expect(g.calls.texts.at(-1), role).toEqual({ text: '✦', fill });
    }
  });

  it('redraws a held frame when the active custom role changes its colour', () => {
    const { scene, g } = makeScene();
    scene.setCustomRoles([{ id: 'custom_1', accentHex: '#123456' }]);
    scene.update(props({ activeExpert: 'custom_1' }), 0);
    scene.tick(g, 0, { pixelRatio: 2 });
    scene.tick(g, 10, { pixelRatio: 2 });
    const frames = g.calls.frames;
    expect(scene.setCustomRoles([{ id: 'custom_1', accentHex: '#123456' }])).toBe(false);
    expect(scene.setCustomRoles([{ id: 'custom_1', accentHex: '#654321' }])).toBe(true);
    scene.tick(g, 20, { pixelRatio: 2 });
    expect(g.calls.frames).toBe(frames + 1);
    expect(g.calls.texts.at(-1).fill).toBe('rgba(101, 67, 33, 1)');
  });

  it('with reduced motion pins frame 0 and needs no frames while nothing moves', async () => {
    const { scene, tick, env } = makeScene();
    env.reducedMotion = true;
    scene.update(props(), 0);
    await flush();
    tick(0);
    expect(tick(200)).toBe(Infinity);
    expect(scene.renderMode).toBe('reduced');
    expect(scene.player.frame).toBe(0);
  });

  it('cuts the same frames from a sheet decoded smaller, at its own frame size', async () => {
    const cutsAt = async (frameHeight) => {
      const { scene, g, tick } = makeScene({ frameHeight });
      scene.update(props(), 0);
      await flush();
      for (let t = 0; t <= 1000; t += 50) tick(t);
      return g.calls.cuts.filter((_, i) => g.calls.images[i] === '/classic/idle_loop');
    };
    const full = await cutsAt(440);
    expect(full.length).toBeGreaterThan(5);
    for (const [frameHeight, frameWidth] of [[220, 180], [275, 225]]) {
      const smaller = await cutsAt(frameHeight);
      expect(smaller).toEqual(full.map(([sx]) => [(sx / 360) * frameWidth, 0, frameWidth, frameHeight]));
    }
  });

  it('decodes the resting sheet again after the sheets are dropped, and draws no released sheet meanwhile', async () => {
    const { scene, g, tick, loads } = makeScene();
    scene.update(props(), 0);
    await flush();
    tick(0);
    expect(g.calls.images).toContain('/classic/idle_loop');
    const before = loads.filter((u) => u === '/classic/idle_loop').length;
    scene.reloadSheets();
    g.calls.images.length = 0;
    scene.update(props({ motionSerial: 1 }), 100);
    tick(100);
    expect(g.calls.images).not.toContain('/classic/idle_loop');
    await flush();
    tick(200);
    expect(loads.filter((u) => u === '/classic/idle_loop').length).toBe(before + 1);
    expect(g.calls.images).toContain('/classic/idle_loop');
  });
});
