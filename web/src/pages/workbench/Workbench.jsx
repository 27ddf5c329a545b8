// The development page for a plain browser: the panel and Kivo side by side on a dark stage, a
// toolbar that plays any motion, the skin switch, the touch-zone grid and the scene rehearsal.
import { useEffect, useRef, useState } from 'react';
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
  const [motion, setMotion] = useState({ id: 'idle', serial: 0 });
  const [skin, chooseSkin] = useSkinChoice();
  const holdTimer = useRef(null);
  const texts = UiDictionary[locale];
  const activeExpert = 'software_architect';

  useEffect(() => () => clearTimeout(holdTimer.current), []);

  const play = ({ id, ms }) => {
    clearTimeout(holdTimer.current);
    setMotion((m) => ({ id, serial: m.serial + 1 }));
    if (id !== 'idle') holdTimer.current = setTimeout(() => setMotion((m) => ({ id: 'idle', serial: m.serial + 1 })), ms);
  };

  const onClose = () => {
    closeOptimizer();
    setPanelShown(false);
  };

  return (
    <main className="kivo-workbench">
      <header className="kivo-workbench-bar">
        <h1 className="kivo-workbench-title">{texts.wbTitle}</h1>
        <span className="kivo-workbench-state">{texts.wbRatePrefix}{texts.motionLabels[motion.id]}</span>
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
        {WORKBENCH_MOTIONS.map((m) => (
          <button
            key={m.id}
            type="button"
            className={`kivo-workbench-motion${motion.id === m.id ? ' is-active' : ''}`}
            data-motion={m.id}
            onClick={() => play(m)}
          >
            {texts.motionLabels[m.id]}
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
              onThinkingStart={relayThinkingStart}
              onOptimizeDone={relayOptimizeDone}
              onPromptCopied={relayPromptCopied}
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
            motionState={motion.id}
            motionSerial={motion.serial}
            activeExpert={activeExpert}
            showHitboxGrid={hitboxes}
            pointerSide={pointerSide}
            onClickPet={() => setPanelShown(true)}
            onTouchZone={(zone) => play(WORKBENCH_MOTIONS.find((m) => m.id === (zone === 'head' ? 'pat' : zone === 'tail' ? 'tail_flick' : 'poke_cheek')))}
          />
        </div>
        <div className="kivo-workbench-rehearsal">
          <ScenePreviewCard texts={texts.companionPreview} locale={locale} activeExpert={activeExpert} skin={skin} />
        </div>
      </div>
    </main>
  );
}
