import { describe, expect, it } from 'vitest';
import { BUILTIN_COMPANION_PROFILE } from '../../companion-config/builtinProfile.js';
import { previewTake, sceneRows } from './previewTake.js';

const rule = (fields) => ({ id: 'r', scene: 'pause', from: ['ready'], to: 'keep', emotion: 'calm', gesture: 'ear', durationMs: 500, ...fields });

describe('scene rehearsal takes', () => {
  it('a reaction from listening that keeps its state previews perched with that state clip', () => {
    const take = previewTake(rule({ from: ['listening'], to: 'keep' }), BUILTIN_COMPANION_PROFILE, 'pause', 3);
    expect(take).toMatchObject({ state: 'listening', motion: 'peeking', ambient: null, poseName: 'peeking_listen_loop' });
    expect(take.wallPose).toMatchObject({ clip: 'peeking_listen_loop', speed: 1.05, gesture: 'ear', serial: 3 });
  });

  it('a longIdle reaction off the wall previews the sleepy motion with its gesture as an ambient cue', () => {
    const take = previewTake(rule({ scene: 'longIdle', from: ['offWall', 'ready'], to: 'keep', gesture: 'nod' }), BUILTIN_COMPANION_PROFILE, 'longIdle', 1);
    expect(take).toMatchObject({ state: 'offWall', motion: 'sleepy', wallPose: null, ambient: { gesture: 'nod', serial: 1 } });
    expect(previewTake(rule({ from: ['offWall'], to: 'offWall', gesture: 'still' }), BUILTIN_COMPANION_PROFILE, 'idle', 1).ambient).toBeNull();
  });

  it('lists every line of a scene with the reactions that match its emotions', () => {
    const rows = sceneRows(BUILTIN_COMPANION_PROFILE, 'arrive');
    expect(rows.length).toBeGreaterThan(0);
    for (const { line, reactions } of rows) {
      expect(line.scenes).toContain('arrive');
      expect(reactions.length).toBeGreaterThan(0);
      for (const r of reactions) expect(line.emotions).toContain(r.emotion);
    }
  });
});
