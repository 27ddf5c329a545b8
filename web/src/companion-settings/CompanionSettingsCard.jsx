// The pet tab's card: companion on/off, skin, persona preset, tempo, mute, fine-tuning, custom
// presets, auditions and the scene preview; the word-pack editor opens from it. Every change is
// an overlay edit saved through the companion files; the card holds no companion data itself, but
// for what the user typed whose save was not kept.
import { useEffect, useRef, useState } from 'react';
import { Link2, Sparkles, Trash2, X } from 'lucide-react';
import { crossWindowBus } from '../shared/bus/CrossWindowBus.js';
import { BusMessage } from '../shared/bus/messages.js';
import { PERSONA_CATALOG, presetById } from '../companion-config/presets/catalog.js';
import { freshCompanionOverlay, TEMPO_MODES } from '../companion-config/overlay.js';
import { saveCompanionOverlay } from '../companion-config/files.js';
import { SwitchRow } from '../settings-hub/SwitchRow.jsx';
import {
  GUOCHAO_SKINS, MUTE_HOUR_MS, activePackCount, basePresetOf, commitCatchphrase, isMuted, localeKey,
  newCustomPreset, slidersInForce, withChanges, withSlider, withoutCustomPreset,
} from './companionEdits.js';
import { companionTexts } from './companionTexts.js';
import { useSkinChoice, SKIN_CHOICES, skinLabel } from './skinChoice.js';
import { useCompanionBundle, useCompanionConfigPath, useCompanionEnabled } from './useCompanionCard.js';
import { useSaveOutcome } from './useSaveOutcome.js';
import { WordPackEditor } from './WordPackEditor.jsx';
// Part of the page's own scripts, not fetched when the card opens: a headless tab that outlived its
// run would fetch it from whoever holds the port by then, and run it.
import ScenePreview from './scenePreview.js';

const PAIR_TOAST_MS = 5000;
const SLIDER_KEYS = ['sharpness', 'liveliness', 'verbosity'];

/** Saves the overlay; with a greeting the pet says it in the new voice. */
function saveOverlay(overlay, greeting, bus = crossWindowBus) {
  const saving = saveCompanionOverlay(overlay);
  if (greeting) bus.emit({ type: BusMessage.COMPANION_GREET_FLASH, bubbleText: `✦ ${greeting}` });
  return saving;
}

function SliderRow({ id, poles, value, baseline, title, onChange }) {
  return (
    <div className="kivo-companion-slider">
      <span className="kivo-companion-pole">{poles[0]}</span>
      <span className="kivo-companion-track">
        <input
          type="range"
          min={-1}
          max={1}
          step={0.05}
          value={value}
          aria-label={`${poles[0]} – ${poles[1]}`}
          data-testid={`slider-${id}`}
          onChange={(event) => onChange(Number(event.target.value))}
        />
        <span className="kivo-companion-baseline" style={{ left: `${((baseline + 1) / 2) * 100}%` }} title={title} />
      </span>
      <span className="kivo-companion-pole">{poles[1]}</span>
    </div>
  );
}

export function CompanionSettingsCard({ texts, locale, activeRoleId }) {
  const t = companionTexts(locale);
  const key = localeKey(locale);
  const companion = useCompanionEnabled();
  const { bundle, errorKind } = useCompanionBundle();
  const path = useCompanionConfigPath();
  const [skin, chooseSkin] = useSkinChoice();
  const [pathShown, setPathShown] = useState(false);
  const [tuning, setTuning] = useState(false);
  const [editorOpen, setEditorOpen] = useState(false);
  const [previewOpen, setPreviewOpen] = useState(false);
  const [audition, setAudition] = useState(0);
  const [pairToast, setPairToast] = useState(null);
  const [catchphraseError, setCatchphraseError] = useState('');
  const [presetName, setPresetName] = useState('');
  // The catchphrase typed when its save was not kept: the field goes on showing it.
  const [unsavedPhrase, setUnsavedPhrase] = useState(null);
  const [notSaved, settle] = useSaveOutcome(t);
  const save = (overlay, greeting) => settle(saveOverlay(overlay, greeting));
  const toastTimer = useRef(null);
  useEffect(() => () => clearTimeout(toastTimer.current), []);

  const overlay = bundle.overlay;
  const profile = bundle.config;
  const voice = profile.persona.voice;
  const sliders = slidersInForce(overlay);
  const base = basePresetOf(overlay);
  const muted = isMuted(overlay, Date.now());
  const lines = profile.dialogue ?? [];
  const auditionLine = lines.length ? lines[audition % lines.length]?.text?.[key] ?? '' : '';

  if (editorOpen) {
    return <WordPackEditor bundle={bundle} locale={locale} texts={texts} skin={skin} onBack={() => setEditorOpen(false)} />;
  }

  const pickSkin = (id) => {
    chooseSkin(id);
    clearTimeout(toastTimer.current);
    if (GUOCHAO_SKINS.includes(id) && overlay.activePresetId === 'fox_gentle') {
      setPairToast(id);
      toastTimer.current = setTimeout(() => setPairToast(null), PAIR_TOAST_MS);
    } else {
      setPairToast(null);
    }
  };
  const pairNow = () => {
    setPairToast(null);
    const keeper = presetById('guochao_keeper');
    save(withChanges(overlay, { activePresetId: 'guochao_keeper', skinToneLinkEnabled: true, overrides: undefined }),
      keeper.persona.voice.catchphrase[key]);
  };
  const pickPreset = (id, catchphrase) => {
    setCatchphraseError('');
    setAudition(0);
    save(withChanges(overlay, { activePresetId: id, overrides: undefined }), catchphrase);
  };
  const commitPhrase = (text) => {
    const result = commitCatchphrase(overlay, text, locale, voice.catchphrase);
    if (result.error) {
      setCatchphraseError(t.catchphraseError(result.error));
      return;
    }
    setCatchphraseError('');
    if (!result.overlay) return;
    save(result.overlay).then((kept) => setUnsavedPhrase(kept ? null : text));
  };
  const saveAsPreset = () => {
    const preset = newCustomPreset(overlay, presetName, locale, voice, Date.now());
    if (!preset) return;
    const typed = presetName;
    save(withChanges(overlay, {
      customPresets: [...overlay.customPresets, preset], activePresetId: preset.id, overrides: undefined,
    }), preset.catchphrase[key]).then((kept) => kept && setPresetName((name) => (name === typed ? '' : name)));
  };

  const errorText = companion.error ? texts.companionSettingError
    : errorKind === 'builtinFallback' ? texts.companionBundledFallback
      : errorKind === 'lastValid' ? texts.companionConfigError : '';

  return (
    <section className="kivo-settings-card" data-testid="settings-card-pet">
      <header className="kivo-settings-card-head">
        <span className="kivo-settings-card-title">{texts.settingsPetSectionTitle}</span>
        {path && (
          <button type="button" className="kivo-link-btn" title={texts.companionProfile} onClick={() => setPathShown(!pathShown)}>
            {t.path}
          </button>
        )}
      </header>
      {pathShown && path && <code className="kivo-code-path-box">{path}</code>}
      <SwitchRow
        label={texts.companionToggle}
        checked={companion.enabled === true}
        disabled={companion.enabled === null || companion.busy}
        testId="companion-switch"
        onChange={companion.toggle}
      />
      {bundle.legacyRawOverride && (
        <div className="kivo-companion-legacy">
          <span>{t.legacy}</span>
          <button type="button" className="kivo-mini-btn is-compact" onClick={() => save(freshCompanionOverlay())}>{t.legacySwitch}</button>
        </div>
      )}

      <div className="kivo-companion-row">
        <span className="kivo-switch-title">{texts.petSkinTitle}</span>
        <button
          type="button"
          className={`kivo-sfx-pill${overlay.skinToneLinkEnabled ? ' is-active' : ''}`}
          title={t.linkToneTitle}
          aria-pressed={overlay.skinToneLinkEnabled}
          onClick={() => save(withChanges(overlay, { skinToneLinkEnabled: !overlay.skinToneLinkEnabled }))}
        >
          <Link2 size={10} aria-hidden="true" /> {t.linkTone}
        </button>
      </div>
      <div className="kivo-companion-skins" role="radiogroup" aria-label={texts.petSkinTitle}>
        {SKIN_CHOICES.map((choice) => (
          <button
            key={choice.id}
            type="button"
            role="radio"
            aria-checked={skin === choice.id}
            className={`kivo-companion-skin${skin === choice.id ? ' is-active' : ''}`}
            style={{ '--skin-accent': choice.accent }}
            data-testid={`skin-${choice.id}`}
            onClick={() => pickSkin(choice.id)}
          >
            <span className="kivo-companion-swatches" aria-hidden="true">
              {choice.swatches.map((color) => <i key={color} style={{ background: color }} />)}
            </span>
            {skinLabel(choice.id, locale)}
          </button>
        ))}
      </div>
      {pairToast && (
        <div className="kivo-companion-toast" role="status">
          <span>{t.pairToast(skinLabel(pairToast, locale))}</span>
          <button type="button" className="kivo-mini-btn is-compact is-primary" onClick={pairNow}>{t.pairNow}</button>
          <button type="button" className="kivo-icon-btn" aria-label="×" onClick={() => setPairToast(null)}><X size={10} /></button>
        </div>
      )}

      <div className="kivo-companion-row">
        <span className="kivo-switch-title">{t.personaHeading}</span>
        <button type="button" className="kivo-link-btn" onClick={() => setTuning(!tuning)}>{tuning ? t.hideTune : t.tune}</button>
      </div>
      <div className="kivo-companion-presets">
        {PERSONA_CATALOG.map((preset) => (
          <button
            key={preset.id}
            type="button"
            className={`kivo-companion-preset${overlay.activePresetId === preset.id ? ' is-active' : ''}`}
            style={{ '--preset-accent': preset.accentHex }}
            data-testid={`preset-${preset.id}`}
            onClick={() => pickPreset(preset.id, preset.persona.voice.catchphrase[key])}
          >
            <span className="kivo-companion-preset-badge" aria-hidden="true">{preset.badgeEmoji}</span>
            <span className="kivo-companion-preset-title">{preset.title[key]}</span>
            <span className="kivo-companion-preset-sub">{preset.subtitle[key]}</span>
          </button>
        ))}
        {overlay.customPresets.map((preset) => (
          <div
            key={preset.id}
            className={`kivo-companion-preset is-custom${overlay.activePresetId === preset.id ? ' is-active' : ''}`}
            style={{ '--preset-accent': '#EC4899' }}
          >
            <button type="button" className="kivo-companion-preset-pick" onClick={() => pickPreset(preset.id, preset.catchphrase[key])}>
              <span className="kivo-companion-preset-badge" aria-hidden="true">✦</span>
              <span className="kivo-companion-preset-title">{preset.name[key]}</span>
              <span className="kivo-companion-preset-sub">{preset.catchphrase[key]}</span>
            </button>
            <button
              type="button"
              className="kivo-icon-btn is-danger"
              title={texts.deleteRoleBtn}
              aria-label={texts.deleteRoleBtn}
              onClick={() => save(withoutCustomPreset(overlay, preset.id))}
            >
              <Trash2 size={11} />
            </button>
          </div>
        ))}
      </div>

      <div className="kivo-companion-row">
        <div className="kivo-segmented" role="group" aria-label={t.tempoGroup}>
          {TEMPO_MODES.map((mode) => (
            <button
              key={mode}
              type="button"
              aria-pressed={overlay.tempoMode === mode && !muted}
              className={`kivo-segmented-btn${overlay.tempoMode === mode && !muted ? ' is-active' : ''}`}
              onClick={() => save(withChanges(overlay, { tempoMode: mode, muteUntilMs: null }))}
            >
              {t.tempo[mode]}
            </button>
          ))}
        </div>
        <button
          type="button"
          className={`kivo-sfx-pill${muted ? ' is-active' : ''}`}
          title={t.muteTitle}
          aria-pressed={muted}
          data-testid="companion-mute"
          onClick={() => save(withChanges(overlay, { muteUntilMs: muted ? null : Date.now() + MUTE_HOUR_MS }))}
        >
          {muted ? t.muted : '1h'}
        </button>
      </div>

      <div className="kivo-companion-audition">
        <span className="kivo-companion-audition-name">{profile.persona.name?.[key]}</span>
        <span className="kivo-companion-audition-line" data-testid="companion-audition-line">{auditionLine}</span>
        <button type="button" className="kivo-sfx-pill" title={t.sampleTitle} onClick={() => setAudition(audition + 1)}>
          <Sparkles size={10} aria-hidden="true" /> {t.sample}
        </button>
      </div>

      {tuning && (
        <div className="kivo-companion-drawer" data-testid="companion-drawer">
          <label className="kivo-field-label">
            {t.catchphrase}
            <input
              key={unsavedPhrase === null ? `${overlay.activePresetId}|${voice.catchphrase[key]}` : 'unsaved'}
              type="text"
              className="kivo-text-field"
              defaultValue={unsavedPhrase ?? voice.catchphrase[key]}
              data-testid="companion-catchphrase"
              onBlur={(event) => commitPhrase(event.target.value)}
              onKeyDown={(event) => {
                if (event.key === 'Enter') commitPhrase(event.currentTarget.value);
              }}
            />
          </label>
          {catchphraseError && <p className="kivo-conn-status is-err" role="alert">{catchphraseError}</p>}
          <label className="kivo-companion-check">
            <input
              type="checkbox"
              checked={Boolean(voice.emoticons)}
              onChange={(event) => save(withChanges(overlay, { overrides: { ...(overlay.overrides ?? {}), emoticons: event.target.checked } }))}
            />
            {t.kaomoji}
          </label>
          {SLIDER_KEYS.map((id) => (
            <SliderRow
              key={id}
              id={id}
              poles={t.sliders[id]}
              value={sliders[id]}
              baseline={base.defaultSliders[id]}
              title={t.baseline}
              onChange={(value) => save(withSlider(overlay, id, value))}
            />
          ))}
          <div className="kivo-inline-field">
            <button type="button" className="kivo-mini-btn is-compact" onClick={() => {
              setCatchphraseError('');
              save(withChanges(overlay, { overrides: undefined }));
            }}
            >
              {t.reset}
            </button>
            <input
              type="text"
              className="kivo-text-field"
              value={presetName}
              placeholder={t.presetName}
              onChange={(event) => setPresetName(event.target.value)}
            />
            <button type="button" className="kivo-mini-btn is-compact is-primary" onClick={saveAsPreset}>{t.saveCard}</button>
          </div>
        </div>
      )}

      <button type="button" className="kivo-companion-entry" data-testid="open-pack-editor" onClick={() => setEditorOpen(true)}>
        <span>{t.entry}</span>
        <span className="kivo-helper-note">{t.entryCount(activePackCount(overlay, skin), overlay.pinnedLines.length)}</span>
      </button>
      {errorText && <p className="kivo-conn-status is-err">{errorText}</p>}
      {notSaved && <p className="kivo-conn-status is-err" role="alert" data-testid="companion-not-saved">{notSaved}</p>}

      <details className="kivo-companion-preview" onToggle={(event) => setPreviewOpen(event.currentTarget.open)}>
        <summary>{texts.companionPreview.title}</summary>
        {previewOpen && (
          <ScenePreview profile={profile} locale={locale} roleId={activeRoleId} texts={texts.companionPreview} />
        )}
      </details>
    </section>
  );
}
