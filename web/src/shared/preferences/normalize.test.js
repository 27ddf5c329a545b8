import { describe, expect, it } from 'vitest';
import { DEFAULT_USER_PREFERENCES } from './defaults.js';
import { hasModelKey, needsOnboarding, normalizeUserPreferences } from './normalize.js';

describe('normalizeUserPreferences', () => {
  it('turns undefined into the defaults plus an empty update endpoint, keys in record order', () => {
    const record = normalizeUserPreferences(undefined);
    const { installClientId, preferredRimRatios, clientProfile, ...head } = DEFAULT_USER_PREFERENCES;
    expect(record).toEqual({ ...head, customUpdateEndpoint: '', installClientId, preferredRimRatios, clientProfile });
    expect(Object.keys(record)).toEqual([
      'schemaVersion', 'autoClearOnOpen', 'agentBridgeEnabled', 'autoPerchEnabled', 'audio', 'magicOptimize',
      'onboarding', 'releaseChannel', 'customUpdateEndpoint', 'installClientId', 'preferredRimRatios', 'clientProfile',
    ]);
  });

  it.each([
    [2.6, 5], [12.5, 13], [31, 30], [4.4, 5], [Number.NaN, 10], ['12', 10],
  ])('rounds and clamps idleThresholdSecs %s to %s', (given, expected) => {
    expect(normalizeUserPreferences({ magicOptimize: { idleThresholdSecs: given } }).magicOptimize.idleThresholdSecs)
      .toBe(expected);
  });

  it('keeps only valid audio choices and clamps volumes', () => {
    const audio = normalizeUserPreferences({
      audio: { enabled: false, typingToneMode: 'loud', pianoPiece: 'moonlight', typingVolume: 3, interactionVolume: 'x' },
    }).audio;
    expect(audio).toMatchObject({ enabled: false, typingToneMode: 'pebble', pianoPiece: 'moonlight', typingVolume: 1,
      interactionVolume: 0.58 });
    expect(normalizeUserPreferences({ audio: { pianoPiece: 'unknown_piece' } }).audio.pianoPiece).toBe('fur_elise');
    expect(normalizeUserPreferences({ audio: { pianoPiece: 'auto_cycle' } }).audio.pianoPiece).toBe('auto_cycle');
  });

  it('sanitises magic settings, stats and onboarding', () => {
    const r = normalizeUserPreferences({
      magicOptimize: { shortcut: '  ', defaultRole: ' coder ', thinkingMode: 'Deep', triageMode: 'off',
        stats: { exposures: 3.9, triggered: -1, undone: Infinity } },
      onboarding: { status: 'Completed', completedVersion: ' 2.1.7 ', updatedAtMs: 12.7 },
      releaseChannel: 'BETA',
    });
    expect(r.magicOptimize).toMatchObject({ shortcut: 'Alt+E', defaultRole: 'coder', thinkingMode: 'auto',
      triageMode: 'off' });
    expect(r.magicOptimize.stats).toEqual({ exposures: 3, triggered: 0, succeeded: 0, fallbackCopied: 0, undone: 0,
      autoMuted: 0 });
    expect(r.onboarding).toEqual({ status: 'pending', completedVersion: '2.1.7', updatedAtMs: 12 });
    expect(r.releaseChannel).toBe('stable');
  });

  it('keeps the first 64 usable rim ratios, dropping blank keys and NaN without counting them', () => {
    const ratios = { '   ': 0.5, Broken: Number.NaN };
    for (let i = 0; i < 70; i += 1) ratios[` App${i} `] = i === 0 ? 7 : 0.25;
    const kept = normalizeUserPreferences({ preferredRimRatios: ratios }).preferredRimRatios;
    expect(Object.keys(kept)).toHaveLength(64);
    expect(kept.App0).toBe(1);
    expect(kept.App63).toBe(0.25);
    expect(kept).not.toHaveProperty('App64');
    expect(kept).not.toHaveProperty('Broken');
  });

  it('marks a legacy record with a stored key as onboarded, but not a current or already onboarded one', () => {
    const profile = { modelSettings: { deepseekApiKey: ' sk-1 ' } };
    expect(normalizeUserPreferences({ clientProfile: profile }, 1234).onboarding)
      .toEqual({ status: 'completed', completedVersion: '1.8.0', updatedAtMs: 1234 });
    expect(normalizeUserPreferences({ schemaVersion: 1, clientProfile: profile }, 1).onboarding.status).toBe('completed');
    expect(normalizeUserPreferences({ schemaVersion: 2, clientProfile: profile }).onboarding.status).toBe('pending');
    expect(normalizeUserPreferences({ clientProfile: { modelSettings: { customApiKey: '  ' } } }).onboarding.status)
      .toBe('pending');
  });

  it('keeps an object or array client profile and drops anything else', () => {
    expect(normalizeUserPreferences({ clientProfile: [1] }).clientProfile).toEqual([1]);
    expect(normalizeUserPreferences({ clientProfile: 'x' }).clientProfile).toBeNull();
  });
});

describe('onboarding helpers', () => {
  it('needs onboarding only while pending and without a model key', () => {
    expect(needsOnboarding({})).toBe(true);
    expect(needsOnboarding({ onboarding: { status: 'skipped' } })).toBe(false);
    expect(needsOnboarding({ clientProfile: { modelSettings: { customApiKey: 'k' } } })).toBe(false);
    expect(hasModelKey(null)).toBe(false);
  });
});
