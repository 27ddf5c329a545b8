// The development page for a plain browser: the panel and the pet side by side on a dark stage.
import { useState } from 'react';
import { UiDictionary } from '../../shared/i18n/UiDictionary.js';
import { usePageLocale } from '../../shared/i18n/localeFlow.js';
import { PromptOptimizerPanel } from '../../optimizer-panel/PromptOptimizerPanel.jsx';
import { PetBox } from '../../pet-box/PetBox.jsx';
import { closeOptimizer, relayOptimizeDone, relayPromptCopied, relayThinkingStart } from '../../optimizer-frame/frameActions.js';

export function Workbench() {
  const [locale] = usePageLocale();
  const [pinned, setPinned] = useState(true);
  const [pointerSide, setPointerSide] = useState('right');
  const [panelShown, setPanelShown] = useState(true);
  const texts = UiDictionary[locale];

  const onClose = () => {
    closeOptimizer();
    setPanelShown(false);
  };

  return (
    <main className="kivo-workbench">
      <header className="kivo-workbench-bar">
        <h1 className="kivo-workbench-title">{texts.wbTitle}</h1>
        <button
          type="button"
          className="kivo-workbench-btn"
          onClick={() => setPointerSide((side) => (side === 'left' ? 'right' : 'left'))}
        >
          {texts.wbFlipSide}
        </button>
      </header>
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
        <div className="kivo-workbench-pet" onClickCapture={() => setPanelShown(true)}>
          <PetBox />
        </div>
      </div>
    </main>
  );
}
