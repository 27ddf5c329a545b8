import { describe, expect, it, vi } from 'vitest';
import { createSoundHandlers, percentForVolume, volumesForPercent } from './soundHandlers.js';

function setup(audio) {
  let current = { ...audio };
  const preview = vi.fn();
  const updateAudio = vi.fn((partial) => { current = { ...current, ...partial }; });
  const lastSinglePiece = { current: 'fur_elise' };
  const handlers = createSoundHandlers({ getAudio: () => current, updateAudio, lastSinglePiece, preview });
  return { handlers, preview, updateAudio, lastSinglePiece, get audio() { return current; } };
}

describe('volume slider', () => {
  it.each([
    [58, 0.58, 0.42],
    [100, 1, 0.72],
    [5, 0.05, 0.04],
    [0, 0.05, 0.04],
  ])('%s %% stores %s and %s', (percent, interaction, typing) => {
    expect(volumesForPercent(percent)).toEqual({ interactionVolume: interaction, typingVolume: typing });
  });

  it('shows the rounded interaction volume', () => {
    expect(percentForVolume(0.58)).toBe(58);
    expect(percentForVolume(undefined)).toBe(0);
  });
});

describe('sound handlers', () => {
  it('keeps the music box when a piece is chosen on it, and previews that piece', () => {
    const s = setup({ typingToneMode: 'music_box', pianoPiece: 'fur_elise', interactionVolume: 0.5 });
    s.handlers.selectPiece('swan_lake');
    expect(s.updateAudio).toHaveBeenCalledWith({ typingToneMode: 'music_box', pianoPiece: 'swan_lake' });
    expect(s.preview).toHaveBeenCalledWith('music_box', 'swan_lake', 0.5);
  });

  it('switches a non-melodic mode to piano when a piece is chosen', () => {
    const s = setup({ typingToneMode: 'chord_flow', pianoPiece: 'fur_elise' });
    s.handlers.selectPiece('moonlight');
    expect(s.audio.typingToneMode).toBe('piano');
  });

  it('returns from auto cycle to the last single piece chosen', () => {
    const s = setup({ typingToneMode: 'piano', pianoPiece: 'fur_elise' });
    s.handlers.selectPiece('traumerei');
    s.handlers.toggleAutoCycle();
    expect(s.audio.pianoPiece).toBe('auto_cycle');
    expect(s.lastSinglePiece.current).toBe('traumerei');
    s.handlers.toggleAutoCycle();
    expect(s.audio.pianoPiece).toBe('traumerei');
  });

  it('previews a chosen mode on the stored piece and auditions the defaults', () => {
    const s = setup({ pianoPiece: '', interactionVolume: 0.58 });
    s.handlers.audition();
    expect(s.preview).toHaveBeenLastCalledWith('pebble', 'fur_elise', 0.58);
    s.handlers.selectToneMode('piano');
    expect(s.audio.typingToneMode).toBe('piano');
    expect(s.preview).toHaveBeenLastCalledWith('piano', 'fur_elise', 0.58);
  });
});

describe('quick tone chip label', async () => {
  const { toneChipLabel } = await import('./QuickToneChip.jsx');
  it.each([
    [{ enabled: false, typingSoundEnabled: true, typingToneMode: 'piano' }, 'en', 'Muted'],
    [{ enabled: true, typingSoundEnabled: false }, 'zh-CN', '静音'],
    [{ enabled: true, typingSoundEnabled: true, typingToneMode: 'music_box', pianoPiece: 'swan_lake' }, 'en', 'Swan Lake'],
    [{ enabled: true, typingSoundEnabled: true, typingToneMode: 'piano', pianoPiece: 'auto_cycle' }, 'zh-CN', '全曲轮换 (17首)'],
    [{ enabled: true, typingSoundEnabled: true, typingToneMode: 'chord_flow' }, 'zh-CN', '和弦琴'],
    [{ enabled: true, typingSoundEnabled: true }, 'en', 'Pebble'],
  ])('%j in %s', (audio, locale, label) => {
    expect(toneChipLabel(audio, locale)).toBe(label);
  });
});
