import { beforeEach, describe, expect, it } from 'vitest';
import { StorageKey } from './keys.js';
import {
  deletePack, importPack, packFileName, readBrowserCompanionSnapshot, readPacks, resetOverlay, saveOverlay,
} from './companionStore.js';
import { validateCustomArtRecord } from './customArt.js';

beforeEach(() => localStorage.clear());

describe('companion keys of the browser preview', () => {
  it.each([
    ['mine.json', 'mine.kivopack.json'],
    ['mine', 'mine.kivopack.json'],
    ['mine.kivopack.json', 'mine.kivopack.json'],
    ['mine.JSON', 'mine.JSON.kivopack.json'],
  ])('stores a pack imported as %j under %j', (name, expected) => {
    expect(packFileName(name)).toBe(expected);
  });

  it('replaces a pack of the same name, appends others, drops malformed entries on read', () => {
    importPack('a.json', '{"v":1}');
    importPack('b', '{}');
    importPack('a.kivopack.json', '{"v":2}');
    expect(readPacks()).toEqual([
      { filename: 'a.kivopack.json', content: '{"v":2}' },
      { filename: 'b.kivopack.json', content: '{}' },
    ]);
    deletePack('b.kivopack.json');
    expect(readPacks().map((pack) => pack.filename)).toEqual(['a.kivopack.json']);

    localStorage.setItem(StorageKey.companionPacks, JSON.stringify([{ filename: 'x' }, { filename: 1, content: '' }, 'y']));
    expect(readPacks()).toEqual([]);
  });

  it('keeps the overlay as indented JSON and backs it up on reset only when one existed', () => {
    resetOverlay();
    expect(localStorage.getItem(StorageKey.companionOverlayBackup)).toBeNull();
    saveOverlay({ tempo: 'lively' });
    expect(localStorage.getItem(StorageKey.companionOverlay)).toBe('{\n  "tempo": "lively"\n}');
    resetOverlay();
    expect(localStorage.getItem(StorageKey.companionOverlay)).toBeNull();
    expect(localStorage.getItem(StorageKey.companionOverlayBackup)).toBe('{\n  "tempo": "lively"\n}');
  });

  it('builds the snapshot stamp from the legacy length, overlay text and pack sizes', () => {
    expect(readBrowserCompanionSnapshot()).toEqual({
      stamp: 'web|0||', customOverlay: null, legacyOverride: null, externalPacks: [], configDir: 'localStorage://kivo.companion',
    });
    localStorage.setItem(StorageKey.companionLegacyConfig, '{"a":1}');
    localStorage.setItem(StorageKey.companionOverlay, '{}');
    importPack('p', 'abc');
    importPack('q', 'hello');
    expect(readBrowserCompanionSnapshot().stamp).toBe('web|7|{}|p.kivopack.json:3,q.kivopack.json:5');
  });
});

describe('custom art record', () => {
  const png = 'data:image/png;base64,iVBORw0KGgo=';

  it.each([
    ['a sprite strip', { mode: 'sprite_strip', frameCount: 12, dataUrls: { all: png }, updatedAt: 5 }, true],
    ['a pose sheet with only the idle pose', { mode: 'four_pose_sheet', frameCount: 9, dataUrls: { idle: png } }, true],
    ['an unknown mode', { mode: 'gif', dataUrls: { all: png } }, false],
    ['a strip of 65 frames', { mode: 'sprite_strip', frameCount: 65, dataUrls: { all: png } }, false],
    ['a strip of 1.5 frames', { mode: 'sprite_strip', frameCount: 1.5, dataUrls: { all: png } }, false],
    ['a portrait without its first key', { mode: 'single_portrait', dataUrls: { typing: png } }, false],
    ['an SVG data URL', { mode: 'single_portrait', dataUrls: { idle: 'data:image/svg+xml;base64,PHN2Zz4=' } }, false],
    ['a remote URL', { mode: 'sprite_strip', frameCount: 1, dataUrls: { all: 'https://example.com/a.png' } }, false],
    ['an infinite time stamp', { mode: 'sprite_strip', frameCount: 1, dataUrls: { all: png }, updatedAt: Infinity }, false],
  ])('%s is accepted: %s', (_name, record, accepted) => {
    expect(validateCustomArtRecord(record) !== null).toBe(accepted);
  });

  it('takes non-strip frame counts as 1 and defaults the time stamp', () => {
    expect(validateCustomArtRecord({ mode: 'four_pose_sheet', frameCount: 9, dataUrls: { idle: png } })).toEqual({
      mode: 'four_pose_sheet', frameCount: 1, dataUrls: { idle: png }, updatedAt: 0,
    });
  });
});
