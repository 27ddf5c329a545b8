import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mountTestRoot } from '../../test-support/reactRoot.js';

// The stored custom art lives in IndexedDB, a round trip to another process in the web view.
const reads = vi.hoisted(() => ({ count: 0 }));
vi.mock('../../shared/storage/customArt.js', () => ({
  readCustomArtRecord: () => {
    reads.count += 1;
    return Promise.resolve(null);
  },
}));
const { KivoCharacter } = await import('./KivoCharacter.jsx');

let root;
let teardown;
beforeEach(() => {
  reads.count = 0;
  ({ root, teardown } = mountTestRoot());
});
afterEach(() => teardown());

describe('KivoCharacter', () => {
  it('reads the stored custom art once, however often the pet renders (every key strike renders it)', async () => {
    await act(async () => root.render(<KivoCharacter motionState="idle" interactive={false} />));
    for (const [i, motion] of ['typing', 'typing', 'idle', 'typing', 'thinking'].entries()) {
      await act(async () => root.render(<KivoCharacter motionState={motion} bubbleText={`strike ${i}`} interactive={false} />));
    }
    expect(reads.count).toBe(1);
  });
});
