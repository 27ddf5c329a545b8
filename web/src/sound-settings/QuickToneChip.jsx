// The toolbar's chip: the sound now in force, and the way into the sound settings.
import { Music, VolumeX } from 'lucide-react';
import { pieceTitle } from './pianoCatalog.js';
import { currentToneMode, isMelodicMode } from './soundHandlers.js';

export function toneChipLabel(audio, locale) {
  const en = locale === 'en';
  if (!audio?.enabled || !audio?.typingSoundEnabled) return en ? 'Muted' : '静音';
  const mode = currentToneMode(audio);
  if (isMelodicMode(mode)) return pieceTitle(audio.pianoPiece, locale);
  if (mode === 'chord_flow') return en ? 'Chord' : '和弦琴';
  return en ? 'Pebble' : '石子音';
}

export function QuickToneChip({ texts, locale, audio, onOpen }) {
  const audible = Boolean(audio?.enabled && audio?.typingSoundEnabled);
  const melodic = audible && isMelodicMode(currentToneMode(audio));
  const Icon = audible ? Music : VolumeX;
  return (
    <button
      type="button"
      className={`kivo-chip-btn kivo-tone-chip${melodic ? ' is-melodic' : ''}${audible ? '' : ' is-off'}`}
      title={texts.settingsSoundSectionTitle}
      data-testid="quick-tone-chip"
      onClick={onOpen}
    >
      <Icon size={11} aria-hidden="true" />
      <span className="kivo-tone-chip-label">{toneChipLabel(audio, locale)}</span>
    </button>
  );
}
