import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { crossWindowBus } from '../shared/bus/CrossWindowBus.js';
import {
  deleteCompanionPack, importCompanionPack, readCompanionSnapshot, resetCompanionOverlay, saveCompanionOverlay,
} from './files.js';

function watchAnnouncements() {
  const seen = [];
  const onWindow = () => seen.push('window');
  window.addEventListener('kivo-companion-overlay-updated', onWindow);
  const stop = crossWindowBus.subscribe((m) => seen.push(m.type));
  return { seen, stop: () => { stop(); window.removeEventListener('kivo-companion-overlay-updated', onWindow); } };
}

beforeEach(() => {
  localStorage.clear();
  delete window.__KIVO_INTERNALS__;
});
afterEach(() => {
  delete window.__KIVO_INTERNALS__;
});

describe('in the browser preview', () => {
  it('keeps the files in page storage and announces every write', async () => {
    const watch = watchAnnouncements();
    await saveCompanionOverlay({ version: 2, tempoMode: 'lively' });
    await importCompanionPack('notes.json', '{"a":1}');
    let snapshot = await readCompanionSnapshot();
    expect(JSON.parse(snapshot.customOverlay)).toEqual({ version: 2, tempoMode: 'lively' });
    expect(snapshot.externalPacks).toEqual([{ filename: 'notes.kivopack.json', content: '{"a":1}' }]);
    await resetCompanionOverlay();
    await deleteCompanionPack('notes.kivopack.json');
    snapshot = await readCompanionSnapshot();
    expect(snapshot).toMatchObject({ customOverlay: null, externalPacks: [], configDir: 'localStorage://kivo.companion' });
    expect(localStorage.getItem('kivo.companion.overlay.backup.v2')).toContain('lively');
    expect(watch.seen.filter((s) => s === 'window')).toHaveLength(4);
    expect(watch.seen.filter((s) => s === 'COMPANION_OVERLAY_UPDATED')).toHaveLength(4);
    watch.stop();
  });
});

describe('inside the application', () => {
  it('sends the overlay as two-space JSON and narrows the snapshot it reads', async () => {
    const invoke = vi.fn(async (command) => (command === 'read_companion_snapshot'
      ? { stamp: 's1', customOverlay: 5, legacyOverride: 'x', externalPacks: [{ filename: 'a', content: 'b' }, { filename: 1 }], configDir: '/c' }
      : 'stamp-2'));
    window.__KIVO_INTERNALS__ = { invoke, listen: vi.fn(async () => () => {}), emit: vi.fn(async () => {}) };
    await saveCompanionOverlay({ version: 2, activePresetId: 'fox_gentle' });
    expect(invoke).toHaveBeenCalledWith('save_companion_overlay',
      { json: '{\n  "version": 2,\n  "activePresetId": "fox_gentle"\n}' });
    expect(await readCompanionSnapshot()).toEqual({ stamp: 's1', customOverlay: null, legacyOverride: 'x',
      externalPacks: [{ filename: 'a', content: 'b' }], configDir: '/c' });
  });

  it('passes a command failure on and announces nothing', async () => {
    window.__KIVO_INTERNALS__ = { invoke: vi.fn(async () => { throw 'invalid .kivopack.json filename'; }) };
    const onWindow = vi.fn();
    window.addEventListener('kivo-companion-overlay-updated', onWindow);
    await expect(importCompanionPack('../evil', '{}')).rejects.toBe('invalid .kivopack.json filename');
    expect(onWindow).not.toHaveBeenCalled();
    window.removeEventListener('kivo-companion-overlay-updated', onWindow);
  });

  it('shows an overlay save from the moment it is made, while it waits for a run that does not answer, and the files once it ends', async () => {
    const OVER = 'The KivoTovli run that opened this tab is over or does not answer as itself: nothing was sent.';
    const files = { stamp: 's1', customOverlay: '{"tempoMode":"silent"}', legacyOverride: null, externalPacks: [], configDir: '/c' };
    let ended = null;
    const sent = [];
    window.__KIVO_INTERNALS__ = {
      keepingTrouble: () => (ended ? { failing: null, refused: null, ended } : null),
      invoke: async (command, args) => {
        if (ended) throw OVER;
        if (command === 'read_companion_snapshot') return files;
        sent.push(command);
        files.customOverlay = args.json;
        return 'stamp-2';
      },
    };
    const shown = async () => JSON.parse((await readCompanionSnapshot()).customOverlay);
    expect(await shown()).toEqual({ tempoMode: 'silent' });
    ended = 'unreachable';
    window.dispatchEvent(new Event('kivo:keeping'));
    const saves = [
      saveCompanionOverlay({ tempoMode: 'lively' }).then(() => 'kept', (error) => error),
      saveCompanionOverlay({ tempoMode: 'lively', pinnedLines: ['mine'] }).then(() => 'kept', (error) => error),
    ];
    // The second edit was made on the first, so it carries both.
    expect(await shown()).toEqual({ tempoMode: 'lively', pinnedLines: ['mine'] });
    expect(sent).toEqual([]);

    ended = null;
    window.dispatchEvent(new Event('kivo:keeping'));
    expect(await Promise.all(saves)).toEqual(['kept', 'kept']);
    expect(sent).toEqual(['save_companion_overlay']);
    expect(await shown()).toEqual({ tempoMode: 'lively', pinnedLines: ['mine'] });

    // Once the run is over, a save that could not go is not shown as if it were kept.
    ended = 'unreachable';
    window.dispatchEvent(new Event('kivo:keeping'));
    const lost = saveCompanionOverlay({ tempoMode: 'silent' }).then(() => 'kept', (error) => error);
    expect(await shown()).toEqual({ tempoMode: 'silent' });
    ended = 'refused';
    window.dispatchEvent(new Event('kivo:keeping'));
    expect(await lost).toBe(OVER);
    expect(await shown()).toEqual({ tempoMode: 'lively', pinnedLines: ['mine'] });
    await expect(readCompanionSnapshot()).rejects.toBe(OVER);
  });
});

