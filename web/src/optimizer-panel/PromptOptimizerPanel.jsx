// The optimizer panel: a rough prompt in, a structured prompt streamed out, with the expert role,
// thinking depth and triage controls around it. The settings hub is mounted by the page through
// `SettingsHub`; the panel's settings button opens it (and tells `onOpenSettings`).
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { crossWindowBus } from '../shared/bus/CrossWindowBus.js';
import { BusMessage } from '../shared/bus/messages.js';
import { UiDictionary } from '../shared/i18n/UiDictionary.js';
import { copyFailureText, copyText } from '../shared/app/copyText.js';
import { failureText } from '../shared/app/failureText.js';
import { EventsNotice } from '../shared/app/EventsNotice.jsx';
import { KeepingNotice } from '../shared/app/KeepingNotice.jsx';
import { useStableHandlers } from '../shared/app/useStableHandlers.js';
import { reportLocaleToNative, toggleUiLocale, usePageLocale } from '../shared/i18n/localeFlow.js';
import { playInteractionCue as playCue, programSoundsTypedKeys, soundTypedKeys } from '../shared/sound/soundCommands.js';
import { QuickToneChip } from '../sound-settings/QuickToneChip.jsx';
import { CustomRoleEditor } from '../model-settings/CustomRoleEditor.jsx';
import { KeyBars } from '../model-settings/KeyBars.jsx';
import { useConnectionTest } from '../model-settings/ModelCard.jsx';
import { RoleSection } from '../model-settings/RoleSection.jsx';
import { effectiveDepth, toggledDepth, withDepth } from '../model-settings/depth.js';
import { missingSettingsHintKey, modelTagText, requestKeyFields, resolveModelSettings } from '../model-settings/resolve.js';
import {
  AUTO_ROLE, buildCustomRole, editorFieldsFor, findRole, inferRole, roleStyleVars, upsertRole,
} from '../model-settings/roles.js';
import { decideAutoClear } from './autoClear.js';
import {
  NoEventsError, StreamCutOffError, applyChunk, buildOptimizeRequest, emptyStream, generationErrorText, streamOptimize,
} from './generation.js';
import { InputCard, Toolbar } from './InputCard.jsx';
import { createPromptText, usePromptDerived } from './promptText.js';
import { OutputCard } from './OutputCard.jsx';
import { appendMissingHardConstraints, displayForm } from './outputText.js';
import { PanelHeader } from './PanelHeader.jsx';
import { invokeCommand, readClipboardText } from './panelCommands.js';
import { isCommandKey, isComposing, playsTypingSound, typingSoundOn } from './panelKeys.js';
import { UpdateBanner } from './update/UpdateBanner.jsx';
import { useAppUpdate } from './update/useAppUpdate.js';
import { usePanelSettings } from './usePanelSettings.js';
import { needsOnboarding } from '../shared/preferences/normalize.js';
import { updateOnboardingStatus } from '../shared/preferences/nativeSync.js';
import { PanelOnboarding, PanelSettingsHub } from '../settings-hub/PanelSettingsHub.jsx';
import { useSettingsHub } from '../settings-hub/useSettingsHub.js';
import { useSettingsSurfaces } from '../settings-hub/useSettingsSurfaces.js';
import './panel.css';

const TRIAGE_CYCLE = { auto: 'on', on: 'off', off: 'auto' };
const COLLAPSE_AFTER_COPY_MS = 160;
const COPIED_MARK_MS = 1800;

export function PromptOptimizerPanel({
  panelRef,
  pointerSide = 'right',
  pinned = false,
  focusSignal = 0,
  onHeaderDragStart,
  onResizeCornerPointerDown,
  onTogglePin,
  onClose,
  onAutoCollapseAfterCopy,
  onThinkingStart,
  onOptimizeDone,
  onPromptCopied,
  onOpenSettings,
  SettingsHub = PanelSettingsHub,
  bus = crossWindowBus,
}) {
  const [locale, setLocale] = usePageLocale(bus);
  const texts = UiDictionary[locale];
  const settings = usePanelSettings(locale, setLocale, bus);
  const { preferences, modelSettings, customRoles, depthMap } = settings;
  const update = useAppUpdate();
  const storedModelSettings = preferences.clientProfile?.modelSettings;
  const connectionTest = useConnectionTest(invokeCommand, storedModelSettings);

  const [prompt] = useState(() => createPromptText());
  const setInput = prompt.set;
  const [selection, setSelection] = useState(AUTO_ROLE);
  const [depthOverride, setDepthOverride] = useState(null);
  const [stream, setStream] = useState(emptyStream);
  const [generating, setGenerating] = useState(false);
  const [copied, setCopied] = useState(false);
  const [error, setError] = useState(null);
  const [savedDraft, setSavedDraft] = useState(null);
  const hub = useSettingsHub({ bus });
  const settingsOpen = hub.view === 'settings';
  const [editor, setEditor] = useState(null);

  const inputRef = useRef(null);
  const keyInputRef = useRef(null);
  const composingRef = useRef(false);
  const copyTimer = useRef(null);
  const generatingRef = useRef(false);
  // Whether a result of the input as it stands was copied: the copy mark goes off after a moment,
  // but an input already used needs no draft when the panel opens again.
  const resultCopied = useRef(false);

  useEffect(() => {
    reportLocaleToNative(locale);
  }, [locale]);
  useEffect(() => () => clearTimeout(copyTimer.current), []);

  const matched = stream.matched;
  const guessedRoleId = usePromptDerived(prompt, (text) => inferRole(text, customRoles).id);
  const activeRole = useMemo(() => {
    if (selection !== AUTO_ROLE) return findRole(selection, customRoles);
    return findRole(matched ? matched.id : guessedRoleId, customRoles);
  }, [selection, matched, guessedRoleId, customRoles]);
  const depth = effectiveDepth(activeRole.id, depthMap, depthOverride);
  const triageMode = preferences.magicOptimize?.triageMode ?? 'auto';

  // Tell the pet which expert is active; the first render is the starting state, not a change.
  const lastRoleId = useRef(null);
  useEffect(() => {
    if (lastRoleId.current !== null && lastRoleId.current !== activeRole.id) {
      bus.emit({ type: BusMessage.OPTIMIZER_ROLE_CHANGED, activeExpert: activeRole.id });
    }
    lastRoleId.current = activeRole.id;
  }, [activeRole.id, bus]);

  const focusInputSoon = useCallback(() => {
    requestAnimationFrame(() => {
      if (!composingRef.current) inputRef.current?.focus();
    });
  }, []);

  // Opening the panel (or moving between the hub and the main view) may start from a clean slate.
  // A layout effect, so that the clear and the focus are done within the render the opening
  // forces, before the page handles the keys typed after it (which would otherwise be cleared).
  const live = useRef(null);
  live.current = {
    copied: copied || resultCopied.current, generating, savedDraft, autoClearOnOpen: preferences.autoClearOnOpen !== false,
  };
  useLayoutEffect(() => {
    if (!(focusSignal > 0)) return;
    const decision = decideAutoClear({ focusSignal, input: prompt.get(), ...live.current });
    if (decision) {
      resultCopied.current = false;
      setInput('');
      setStream(emptyStream());
      setDepthOverride(null);
      setError(null);
      setCopied(false);
      setSavedDraft(decision.draft);
    }
    if (settingsOpen || composingRef.current) return;
    if (inputRef.current) inputRef.current.focus();
    else focusInputSoon();
  }, [focusSignal, settingsOpen, focusInputSoon]);

  const surfaces = useSettingsSurfaces({ settings, locale, hub, focusSignal });

  // After the first load, a record that still waits for onboarding shows the wizard.
  const { loaded } = settings;
  useEffect(() => {
    if (loaded && needsOnboarding(settings.preferences)) hub.showOnboarding();
    // Only the first load decides; later saves never reopen the wizard.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loaded]);

  function openSettings(tab = 'all') {
    if (tab === 'sound') surfaces.openSoundSettings();
    else hub.openHub(tab);
    onOpenSettings?.(tab);
  }

  const finishOnboarding = (status) => {
    hub.hideOnboarding();
    updateOnboardingStatus(status, settings.preferences)
      .then((onboarding) => settings.adoptPreferences((record) => ({ ...record, onboarding })))
      .catch((failure) => setError(failureText(failure, texts)));
  };

  const changeModelSettings = useCallback(
    (patch, options) => {
      settings.changeModelSettings(patch, options);
      connectionTest.clear();
      setError(null);
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [settings.changeModelSettings],
  );

  const chooseDepth = (value) => {
    setDepthOverride(value);
    settings.changeDepthMap(withDepth(depthMap, activeRole.id, value));
  };

  const cycleTriage = () => {
    const next = TRIAGE_CYCLE[triageMode] ?? 'auto';
    settings.changePreferences((record) => ({ ...record, magicOptimize: { ...record.magicOptimize, triageMode: next } }));
  };

  const selectRole = (id) => {
    setSelection(id);
    setDepthOverride(null);
    if (id !== AUTO_ROLE) setStream((s) => ({ ...s, matched: null }));
  };

  async function generate() {
    if (generatingRef.current) return;
    const input = prompt.get();
    const trimmed = input.trim();
    if (trimmed === '') {
      setError(texts.emptyInputHint);
      inputRef.current?.focus();
      return;
    }
    const resolved = resolveModelSettings(modelSettings);
    if (!resolved.isComplete) {
      setError(texts[missingSettingsHintKey(modelSettings)]);
      if (modelSettings.providerMode === 'custom') openSettings('model');
      else requestAnimationFrame(() => keyInputRef.current?.focus());
      return;
    }
    generatingRef.current = true;
    resultCopied.current = false;
    setGenerating(true);
    setSavedDraft(null);
    setError(null);
    setCopied(false);
    const request = buildOptimizeRequest({
      input, selection, activeRole, depth, triageMode, locale, customRoles, resolved,
      key: requestKeyFields(modelSettings, storedModelSettings),
    });
    onThinkingStart?.(activeRole.id);
    let state = { ...emptyStream(), matched: selection === AUTO_ROLE ? null : matched };
    setStream(state);
    // Pieces arrive far faster than frames; the view takes the latest state once per frame.
    let frame = null;
    const flush = () => {
      if (frame !== null) cancelAnimationFrame(frame);
      frame = null;
      state = { ...state, output: displayForm(state.text) };
      setStream(state);
    };
    try {
      await streamOptimize(request, (chunk) => {
        const before = state.matched;
        state = applyChunk(state, chunk, customRoles, locale);
        if (state.matched && state.matched !== before) onThinkingStart?.(state.matched.id);
        if (frame === null) frame = requestAnimationFrame(flush);
      });
      flush();
      state = { ...state, output: state.output.trim() };
      setStream(state);
      // An endpoint that answers 200 with something other than the API's stream gives no text.
      if (state.output === '') {
        setError(texts.emptyModelOutputHint);
        return;
      }
      playCue('optimize_done');
      onOptimizeDone?.(state.matched?.id ?? activeRole.id);
    } catch (failure) {
      flush();
      // A rewrite with pieces lost on the way is not shown as if it were one.
      if (failure instanceof StreamCutOffError || failure instanceof NoEventsError) setStream({ ...state, text: '', output: '' });
      setError(generationErrorText(failure, texts, locale));
    } finally {
      generatingRef.current = false;
      setGenerating(false);
    }
  }

  async function copy(event) {
    const text = stream.output.trim();
    if (text === '') return;
    const stayOpen = pinned || event?.altKey === true || !onAutoCollapseAfterCopy;
    clearTimeout(copyTimer.current);
    try {
      await copyText(text);
    } catch (failure) {
      setCopied(false);
      setError(copyFailureText(texts, failure));
      return;
    }
    setCopied(true);
    resultCopied.current = true;
    setSavedDraft(null);
    setError(null);
    onPromptCopied?.();
    if (stayOpen) {
      copyTimer.current = setTimeout(() => setCopied(false), COPIED_MARK_MS);
    } else {
      copyTimer.current = setTimeout(() => {
        setCopied(false);
        onAutoCollapseAfterCopy();
      }, COLLAPSE_AFTER_COPY_MS);
    }
  }

  const appendMissing = () => {
    if (stream.missing.length === 0 || stream.output.trim() === '') return;
    setStream((s) => ({ ...s, output: appendMissingHardConstraints(s.output, s.missing, locale === 'en'), missing: [] }));
    setCopied(false);
  };

  const clearAll = () => {
    resultCopied.current = false;
    setInput('');
    setStream(emptyStream());
    setSavedDraft(null);
    setDepthOverride(null);
    setError(null);
    inputRef.current?.focus();
  };

  const paste = async () => {
    const text = await readClipboardText();
    if (text) {
      resultCopied.current = false;
      setInput(text);
      setSavedDraft(null);
      setError(null);
    }
    inputRef.current?.focus();
  };

  const restoreDraft = () => {
    resultCopied.current = false;
    setInput(savedDraft ?? '');
    setSavedDraft(null);
    setError(null);
  };

  const onInputKeyDown = (event) => {
    if (isCommandKey(event, 'enter')) {
      event.preventDefault();
      if (!isComposing(event) && !composingRef.current) generate();
      return;
    }
    if (!programSoundsTypedKeys() && playsTypingSound(event, preferences.audio)) playCue('typing_key_local');
  };

  // Where the program can, it sounds the box's keys itself while the box has the focus.
  const typingSounds = typingSoundOn(preferences.audio);
  const promptFocused = useRef(false);
  const typingSoundsRef = useRef(typingSounds);
  typingSoundsRef.current = typingSounds;
  const onPromptFocusChange = (focused) => {
    promptFocused.current = focused;
    soundTypedKeys(focused && typingSoundsRef.current);
  };
  useEffect(() => {
    soundTypedKeys(promptFocused.current && typingSounds);
  }, [typingSounds]);
  useEffect(() => () => {
    soundTypedKeys(false);
  }, []);

  // Window keys: depth toggle and Escape, which closes the innermost layer first.
  const keyState = useRef(null);
  keyState.current = { settingsOpen, closeHub: hub.closeHub, editor, pinned, onClose, depth, chooseDepth };
  useEffect(() => {
    const onKey = (event) => {
      const k = keyState.current;
      if (isCommandKey(event, 'd')) {
        event.preventDefault();
        k.chooseDepth(toggledDepth(k.depth));
      } else if (event.key === 'Escape' && !isComposing(event)) {
        if (k.settingsOpen) k.closeHub();
        else if (k.editor) setEditor(null);
        else if (!k.pinned) k.onClose?.();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const saveEditor = () => {
    const role = buildCustomRole(editor.fields, editor.role);
    if (!role) return;
    settings.changeCustomRoles(upsertRole(customRoles, role));
    setSelection(role.id);
    setDepthOverride(null);
    setStream((s) => ({ ...s, matched: null }));
    setEditor(null);
  };

  const deleteEditedRole = () => {
    const id = editor?.role?.id;
    if (!id) return;
    settings.changeCustomRoles(customRoles.filter((role) => role.id !== id));
    if (selection === id) {
      setSelection(AUTO_ROLE);
      setDepthOverride(null);
    }
    setEditor(null);
  };

  const onToggleLocale = () => toggleUiLocale(locale, { applyLocale: setLocale, persistPreferences: settings.saveLocale, bus });

  // The header, role bar, key bars and toolbar are memoized: with these they stay as they are while
  // the user types, and a key re-renders the prompt box alone.
  const handlers = useStableHandlers({
    onToggleLocale,
    onSettings: () => (settingsOpen ? hub.closeHub() : openSettings('all')),
    onBack: () => hub.closeHub(),
    onSelectRole: selectRole,
    onEditRole: (role) => setEditor({ role, fields: editorFieldsFor(role) }),
    onAddRole: () => setEditor({ role: null, fields: editorFieldsFor(null) }),
    onOpenModelSettings: () => openSettings('model'),
    onOpenSoundSettings: () => openSettings('sound'),
    onCycleTriage: cycleTriage,
    onDepth: chooseDepth,
  });
  const toneChip = useMemo(
    () => <QuickToneChip audio={preferences.audio} texts={texts} locale={locale} onOpen={handlers.onOpenSoundSettings} />,
    [preferences.audio, texts, locale, handlers],
  );

  const hubOpen = settingsOpen;
  const onboarding = hub.view === 'onboarding';
  const hasOutput = stream.output !== '' || generating;
  const rootClass = `kivo-glass-panel${hubOpen ? ' is-settings-mode' : ''}`;

  return (
    <section ref={panelRef} className={rootClass} data-locale={locale} aria-busy={!loaded} style={roleStyleVars(activeRole)}>
      {pointerSide !== 'none' && <span className={`kivo-panel-pointer is-${pointerSide}`} aria-hidden="true" />}
      <PanelHeader
        texts={texts}
        title={onboarding ? texts.onboardingTitle : texts.panelTitle}
        pinned={pinned}
        hubOpen={hubOpen}
        version={update.version}
        onHeaderDragStart={onHeaderDragStart}
        onToggleLocale={handlers.onToggleLocale}
        onSettings={handlers.onSettings}
        onBack={handlers.onBack}
        onTogglePin={onTogglePin}
        onClose={onClose}
      />
      <KeepingNotice texts={texts} />
      <EventsNotice texts={texts} />
      {onboarding && (
        <PanelOnboarding
          surfaces={surfaces}
          settings={settings}
          locale={locale}
          texts={texts}
          connectionTest={connectionTest}
          changeModelSettings={changeModelSettings}
          onFinish={finishOnboarding}
        />
      )}
      {hubOpen && (
        <SettingsHub
          hub={hub}
          surfaces={surfaces}
          settings={settings}
          locale={locale}
          texts={texts}
          connectionTest={connectionTest}
          update={update}
          changeModelSettings={changeModelSettings}
          activeRoleId={activeRole.id}
          onPreviewDone={() => onOptimizeDone?.(activeRole.id)}
        />
      )}
      {hub.view === 'main' && (
        <>
          <UpdateBanner update={update} texts={texts} locale={locale} />
          <RoleSection
            selection={selection}
            activeRole={activeRole}
            matched={matched}
            generating={generating}
            customRoles={customRoles}
            locale={locale}
            texts={texts}
            onSelect={handlers.onSelectRole}
            onEdit={handlers.onEditRole}
            onAdd={handlers.onAddRole}
          />
          {editor && (
            <CustomRoleEditor
              editor={editor}
              texts={texts}
              onChange={(fields) => setEditor((e) => ({ ...e, fields }))}
              onSave={saveEditor}
              onDelete={deleteEditedRole}
              onCancel={() => setEditor(null)}
            />
          )}
          <KeyBars
            settings={modelSettings}
            texts={texts}
            keyInputRef={keyInputRef}
            onChangeSettings={changeModelSettings}
            onOpenModelSettings={handlers.onOpenModelSettings}
          />
          <InputCard
            texts={texts}
            inputRef={inputRef}
            prompt={prompt}
            expanded={!hasOutput}
            hasDraft={savedDraft !== null}
            onInput={(value) => {
              resultCopied.current = false;
              setInput(value);
              setSavedDraft(null);
              setError(null);
            }}
            onKeyDown={onInputKeyDown}
            onCompositionStart={() => {
              composingRef.current = true;
            }}
            onCompositionEnd={() => {
              composingRef.current = false;
            }}
            onFocusChange={onPromptFocusChange}
            onPaste={paste}
            onClear={clearAll}
            onRestore={restoreDraft}
          />
          <Toolbar
            texts={texts}
            toneChip={toneChip}
            triageMode={triageMode}
            onCycleTriage={handlers.onCycleTriage}
            modelTag={modelTagText(modelSettings, texts)}
            depth={depth}
            onDepth={handlers.onDepth}
          />
          {error && (
            <div className="kivo-error-bar" role="alert">
              {error}
            </div>
          )}
          <button type="button" className="kivo-generate-btn" disabled={generating} onClick={generate}>
            {generating ? texts.generatingBtn : texts.generateBtn}
          </button>
          {hasOutput && (
            <OutputCard
              texts={texts}
              locale={locale}
              output={stream.output}
              generating={generating}
              copied={copied}
              triage={stream.triage}
              missing={stream.missing}
              onCopy={copy}
              onAppend={appendMissing}
            />
          )}
        </>
      )}
      {onResizeCornerPointerDown && (
        <span className="kivo-corner-grip" title="拖拽缩放窗口" aria-hidden="true" onPointerDown={onResizeCornerPointerDown} />
      )}
    </section>
  );
}

export default PromptOptimizerPanel;
