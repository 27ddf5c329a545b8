// The toolbar's chip with the current typing tone; it opens the sound settings.
import { Music } from 'lucide-react';

const TONE_LABEL_KEYS = {
  pebble: 'sfxTonePebbleShort',
  piano: 'sfxTonePianoShort',
  music_box: 'sfxToneMusicBoxShort',
  chord_flow: 'sfxToneChordFlowShort',
};

export function QuickToneChip({ audio, texts, onOpen }) {
  const label = texts[TONE_LABEL_KEYS[audio?.typingToneMode] ?? TONE_LABEL_KEYS.pebble];
  const muted = !audio?.enabled || !audio?.typingSoundEnabled;
  return (
    <button type="button" className={`kivo-chip-btn kivo-tone-chip${muted ? ' is-off' : ''}`} title={texts.sfxToneModeLabel} onClick={onOpen}>
      <Music size={11} />
      {label}
    </button>
  );
}
