// The development page for a plain browser: the panel and Kivo side by side on a dark stage, a
// toolbar that plays any motion, the skin switch, the touch-zone grid and the scene rehearsal. The
// page senses its own keys, pointer and copies and drives Kivo and the companion engine from them.
import { useEffect, useRef, useState } from 'react';
import { crossWindowBus } from '../../shared/bus/CrossWindowBus.js';
import { BusMessage } from '../../shared/bus/messages.js';
import { useCompanion } from '../../pet/engine/useCompanion.js';
import { useWorkbenchActivity } from './useWorkbenchActivity.js';
import { useWorkbenchMotion } from './useWorkbenchMotion.js';
import { UiDictionary } from '../../shared/i18n/UiDictionary.js';
import { usePageLocale } from '../../shared/i18n/localeFlow.js';
import { PromptOptimizerPanel } from '../../optimizer-panel/PromptOptimizerPanel.jsx';
import { closeOptimizer, relayOptimizeDone, relayPromptCopied, relayThinkingStart } from '../../optimizer-frame/frameActions.js';
import { KivoCharacter } from '../../pet/render/KivoCharacter.jsx';
import { SKIN_CHOICES, skinLabel, useSkinChoice } from '../../companion-settings/skinChoice.js';
import { WORKBENCH_MOTIONS } from './motions.js';
import { ScenePreviewCard } from './ScenePreviewCard.jsx';

export function Workbench() {
  const [locale] = usePageLocale();
  const [pinned, setPinned] = useState(true);
  const [pointerSide, setPointerSide] = useState('right');
  const [panelShown, setPanelShown] = useState(true);
  const [hitboxes, setHitboxes] = useState(false);
  const [skin, chooseSkin] = useSkinChoice();
  const texts = UiDictionary[locale];

  // The motion machine and the engine feed each other: samples go to the engine, and a motion
  // played by hand holds the engine back.
  const engine = useRef(null);
  const m = useWorkbenchMotion({
    engine: { sample: (sample) => engine.current?.sample(sample), interrupt: () => engine.current?.interrupt() },
    texts,
  });
  const companion = useCompanion(locale, m.blocked);
  engine.current = companion;
  useWorkbenchActivity(m.isPerched, m.onSample, m.onCancel, m.onCopied);
  const { setActiveExpert } = m;
  useEffect(() => crossWindowBus.subscribe((message) => {
    if (message?.type === BusMessage.OPTIMIZER_ROLE_CHANGED && message.activeExpert) setActiveExpert(message.activeExpert);
  }), [setActiveExpert]);

  const motion = m.view.motion;
  const play = ({ id, ms }) => m.playFromToolbar(id, ms);

  const onClose = () => {
    closeOptimizer();
    setPanelShown(false);
  };

  return (
    <main className="kivo-workbench">
      <header className="kivo-workbench-bar">
        <h1 className="kivo-workbench-title">{texts.wbTitle}</h1>
        <span className="kivo-workbench-state">{texts.wbRatePrefix}{texts.motionLabels[motion]}</span>
        <button type="button" className="kivo-workbench-btn" onClick={() => setPointerSide((side) => (side === 'left' ? 'right' : 'left'))}>
          {texts.wbFlipSide}
        </button>
        <button type="button" className="kivo-workbench-btn" aria-pressed={hitboxes} onClick={() => setHitboxes((v) => !v)}>
          {texts.wbHitbox}
        </button>
        <select className="kivo-workbench-btn" value={skin} onChange={(e) => chooseSkin(e.target.value)} aria-label={texts.petSkinTitle}>
          {SKIN_CHOICES.map((s) => <option key={s.id} value={s.id}>{skinLabel(s.id, locale)}</option>)}
        </select>
      </header>
      <nav className="kivo-workbench-motions">
        {WORKBENCH_MOTIONS.map((entry) => (
          <button
            key={entry.id}
            type="button"
            className={`kivo-workbench-motion${motion === entry.id ? ' is-active' : ''}`}
            data-motion={entry.id}
            onClick={() => play(entry)}
          >
            {texts.motionLabels[entry.id]}
          </button>
        ))}
      </nav>
      <div className={`kivo-workbench-stage${pointerSide === 'left' ? ' is-reversed' : ''}`}>
        {panelShown ? (
          <div className="kivo-workbench-panel">
            <PromptOptimizerPanel
              pointerSide={pointerSide}
              pinned={pinned}
              onTogglePin={() => setPinned((value) => !value)}
              onClose={onClose}
              onThinkingStart={(expert) => {
                m.onThinkingStart(expert);
                relayThinkingStart(expert);
              }}
              onOptimizeDone={(expert) => {
                m.onOptimizeDone(expert);
                relayOptimizeDone(expert);
              }}
              onPromptCopied={() => {
                m.onPromptCopied();
                relayPromptCopied();
              }}
            />
          </div>
        ) : (
          <button type="button" className="kivo-workbench-placeholder" onClick={() => setPanelShown(true)}>
            {texts.wbCollapsedHint}
          </button>
        )}
        <div className="kivo-workbench-pet">
          <KivoCharacter
            skin={skin}
            motionState={motion}
            activeExpert={m.view.activeExpert}
            expertShowcase={panelShown}
            keyStrike={m.view.keyStrike}
            copiedPulseSeq={m.view.copiedPulse}
            particleBurst={m.view.particleBurst}
            cancelSerial={companion.cancelSerial}
            expression={companion.expression}
            ambient={companion.ambient}
            wallPose={motion === 'peeking' ? companion.pose : null}
            bubbleText={m.view.bubble ?? companion.bubbleText}
            showHitboxGrid={hitboxes}
            pointerSide={pointerSide}
            onClickPet={() => setPanelShown((shown) => !shown)}
            onPatHead={() => m.touch('head')}
            onTouchZone={m.touch}
          />
        </div>
        <div className="kivo-workbench-rehearsal">
          <ScenePreviewCard texts={texts.companionPreview} locale={locale} activeExpert={m.view.activeExpert} skin={skin} />
        </div>
      </div>
    </main>
  );
}
