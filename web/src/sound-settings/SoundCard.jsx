// The sound card of the settings hub and the onboarding's sound step.
import { Music } from 'lucide-react';
import { Repertoire } from './Repertoire.jsx';
import { SoundSwitches, ToneCards, VolumeControl, toneHint } from './SoundControls.jsx';
import { currentToneMode, isMelodicMode } from './soundHandlers.js';

export function SoundCard({ texts, locale, audio, updateAudio, handlers, filter, searchFocusSignal }) {
  const mode = currentToneMode(audio);
  const tonesShown = audio.enabled && audio.typingSoundEnabled;
  return (
    <section className="kivo-settings-card" data-testid="settings-card-sound">
      <header className="kivo-settings-card-head">
        <span className="kivo-settings-card-title"><Music size={12} aria-hidden="true" /> {texts.settingsSoundSectionTitle}</span>
        {audio.enabled && <VolumeControl texts={texts} audio={audio} onVolumePercent={handlers.setVolumePercent} />}
      </header>
      <SoundSwitches texts={texts} audio={audio} updateAudio={updateAudio} />
      {tonesShown && (
        <>
          <ToneCards texts={texts} audio={audio} onSelectMode={handlers.selectToneMode} />
          <p className="kivo-helper-note" data-testid="sfx-tone-hint">{toneHint(texts, audio)}</p>
          {isMelodicMode(mode) && (
            <Repertoire
              texts={texts}
              locale={locale}
              audio={audio}
              handlers={handlers}
              filter={filter}
              focusSignal={searchFocusSignal}
            />
          )}
        </>
      )}
    </section>
  );
}

export function SoundStep({ texts, audio, updateAudio, handlers }) {
  return (
    <section className="kivo-onboarding-card" data-testid="onboarding-sound-step">
      <header className="kivo-settings-card-head">
        <span className="kivo-settings-card-title"><Music size={12} aria-hidden="true" /> {texts.onboardingStep2Title}</span>
        {audio.enabled && <VolumeControl texts={texts} audio={audio} onVolumePercent={handlers.setVolumePercent} />}
      </header>
      <p className="kivo-helper-note">{texts.onboardingStep2Desc}</p>
      <SoundSwitches texts={texts} audio={audio} updateAudio={updateAudio} />
      {audio.enabled && audio.typingSoundEnabled && (
        <ToneCards texts={texts} audio={audio} onSelectMode={handlers.selectToneMode} />
      )}
    </section>
  );
}
