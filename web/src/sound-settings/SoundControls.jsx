// Controls shared by the sound card and the onboarding's sound step.
import { Volume2 } from 'lucide-react';
import { SwitchRow } from '../settings-hub/SwitchRow.jsx';
import { VOLUME_MIN_PERCENT, VOLUME_STEP_PERCENT, currentToneMode, percentForVolume } from './soundHandlers.js';

export const TONE_CARDS = Object.freeze([
  { mode: 'pebble', emoji: '🪨', title: 'sfxTonePebbleShort', sub: 'sfxTonePebbleSub', hint: 'sfxTonePebbleHint' },
  { mode: 'piano', emoji: '🎹', title: 'sfxTonePianoShort', sub: 'sfxTonePianoSub', hint: 'sfxTonePianoHint' },
  { mode: 'music_box', emoji: '🎐', title: 'sfxToneMusicBoxShort', sub: 'sfxToneMusicBoxSub', hint: 'sfxToneMusicBoxHint' },
  { mode: 'chord_flow', emoji: '✨', title: 'sfxToneChordFlowShort', sub: 'sfxToneChordFlowSub', hint: 'sfxToneChordFlowHint' },
]);

export function VolumeControl({ texts, audio, onVolumePercent }) {
  const percent = percentForVolume(audio.interactionVolume);
  return (
    <span className="kivo-sfx-volume">
      <Volume2 size={12} aria-hidden="true" />
      <input
        type="range"
        min={VOLUME_MIN_PERCENT}
        max={100}
        step={VOLUME_STEP_PERCENT}
        value={percent}
        aria-label={texts.sfxVolumeLabel}
        onChange={(event) => onVolumePercent(Number(event.target.value))}
      />
      <span className="kivo-sfx-volume-value">{percent}%</span>
    </span>
  );
}

export function SoundSwitches({ texts, audio, updateAudio }) {
  return (
    <div className="kivo-switch-stack">
      <SwitchRow
        label={texts.sfxMasterToggleLabel}
        checked={audio.enabled}
        testId="sfx-master-switch"
        onChange={(enabled) => updateAudio({ enabled })}
      />
      {audio.enabled && (
        <SwitchRow
          label={texts.sfxTypingToggleLabel}
          checked={audio.typingSoundEnabled}
          testId="sfx-typing-switch"
          onChange={(typingSoundEnabled) => updateAudio({ typingSoundEnabled })}
        />
      )}
    </div>
  );
}

export function ToneCards({ texts, audio, onSelectMode }) {
  const active = currentToneMode(audio);
  return (
    <div className="kivo-sfx-tone-grid" role="radiogroup" aria-label={texts.sfxToneModeLabel}>
      {TONE_CARDS.map((card) => (
        <button
          key={card.mode}
          type="button"
          role="radio"
          aria-checked={active === card.mode}
          className={`kivo-sfx-tone-card${active === card.mode ? ' is-active' : ''}`}
          data-testid={`tone-card-${card.mode}`}
          onClick={() => onSelectMode(card.mode)}
        >
          <span className="kivo-sfx-tone-emoji" aria-hidden="true">{card.emoji}</span>
          <span className="kivo-sfx-tone-copy">
            <span className="kivo-sfx-tone-title">{texts[card.title]}</span>
            <span className="kivo-sfx-tone-sub">{texts[card.sub]}</span>
          </span>
        </button>
      ))}
    </div>
  );
}

export function toneHint(texts, audio) {
  const card = TONE_CARDS.find((c) => c.mode === currentToneMode(audio)) ?? TONE_CARDS[0];
  return texts[card.hint];
}
