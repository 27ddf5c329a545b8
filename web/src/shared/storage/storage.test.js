import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { StorageKey } from './keys.js';
import { readStoredLocale, saveStoredLocale, watchStoredLocale } from './locale.js';
import { readStoredSkin, saveStoredSkin } from './skin.js';
import { readStoredCompanionEnabled, saveStoredCompanionEnabled } from './companionEnabled.js';
import { readThinkingDepthMap, depthKeyForRole } from './thinkingDepth.js';
import { readDismissedUpdateVersion, saveDismissedUpdateVersion } from './dismissedUpdate.js';
import { writeJson, writeText } from './localStore.js';
import { removeFakeShell } from '../../test-support/fakeShell.js';

beforeEach(() => localStorage.clear());
afterEach(() => {
  vi.restoreAllMocks();
  removeFakeShell();
});

describe('narrowing readers', () => {
  it.each([
    ['en', 'en'],
    ['EN', 'zh-CN'],
    ['en-US', 'zh-CN'],
    ['zh-CN', 'zh-CN'],
    [null, 'zh-CN'],
  ])('locale %j reads as %j', (stored, expected) => {
    if (stored !== null) writeText(StorageKey.locale, stored);
    expect(readStoredLocale()).toBe(expected);
  });

  it.each([
    [null, true],
    ['true', true],
    ['TRUE', false],
    ['false', false],
    ['1', false],
  ])('companion flag %j reads as %j', (stored, expected) => {
    if (stored !== null) writeText(StorageKey.companionEnabled, stored);
    expect(readStoredCompanionEnabled()).toBe(expected);
  });

  it.each([
    ['qingci', 'qingci'],
    ['shanhai', 'shanhai'],
    ['Jinli', 'classic'],
    ['../etc', 'classic'],
    [null, 'classic'],
  ])('skin %j reads as %j', (stored, expected) => {
    if (stored !== null) writeText(StorageKey.petSkin, stored);
    expect(readStoredSkin()).toBe(expected);
  });

  it('stores a narrowed skin and the locale as given', () => {
    expect(saveStoredSkin('neon')).toBe('classic');
    expect(localStorage.getItem(StorageKey.petSkin)).toBe('classic');
    saveStoredLocale('en');
    expect(localStorage.getItem(StorageKey.locale)).toBe('en');
  });

  it('keeps only known depths and maps roles to their depth key', () => {
    writeText(StorageKey.thinkingDepthMap, JSON.stringify({ rigor: 'deep', image_generator: 'direct', x: 'slow', y: 1 }));
    expect(readThinkingDepthMap()).toEqual({ rigor: 'deep', image_generator: 'direct' });
    writeText(StorageKey.thinkingDepthMap, '[1,2]');
    expect(readThinkingDepthMap()).toEqual({});
    expect(depthKeyForRole('video_generator')).toBe('video_generator');
    expect(depthKeyForRole('software_architect')).toBe('rigor');
  });

  it('trims the dismissed update version and ignores blank ones', () => {
    saveDismissedUpdateVersion('  2.2.0 ');
    expect(localStorage.getItem(StorageKey.dismissedUpdateVersion)).toBe('2.2.0');
    saveDismissedUpdateVersion('   ');
    expect(readDismissedUpdateVersion()).toBe('2.2.0');
  });
});

describe('storage that cannot be reached', () => {
  it('reads defaults and swallows writes', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(readStoredLocale()).toBe('zh-CN');
    expect(readStoredSkin()).toBe('classic');
    expect(readThinkingDepthMap()).toEqual({});
    expect(() => saveStoredLocale('en')).not.toThrow();
    expect(() => writeJson('k', { a: 1 })).not.toThrow();
  });

  it('reads the companion flag as off when storage itself is missing', () => {
    vi.spyOn(window, 'localStorage', 'get').mockImplementation(() => {
      throw new DOMException('disabled', 'SecurityError');
    });
    expect(readStoredCompanionEnabled()).toBe(false);
  });
});

describe('companion flag writer', () => {
  it('writes the flag and tells this page', () => {
    const heard = vi.fn();
    window.addEventListener('kivo-companion-preference', heard);
    expect(saveStoredCompanionEnabled(false)).toBe(false);
    expect(localStorage.getItem(StorageKey.companionEnabled)).toBe('false');
    expect(heard).toHaveBeenCalledOnce();
    window.removeEventListener('kivo-companion-preference', heard);
  });
});

describe('watchStoredLocale', () => {
  it('reports the stored locale on storage events of its key or a cleared storage, until stopped', () => {
    const seen = [];
    const stop = watchStoredLocale((locale) => seen.push(locale));
    const storageEvent = (key) => window.dispatchEvent(new StorageEvent('storage', { key }));
    writeText(StorageKey.locale, 'en');
    storageEvent(StorageKey.locale);
    storageEvent(StorageKey.petSkin);
    localStorage.clear();
    storageEvent(null);
    stop();
    storageEvent(StorageKey.locale);
    expect(seen).toEqual(['en', 'zh-CN']);
  });
});
