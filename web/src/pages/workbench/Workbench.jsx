// The development page for a plain browser: the panel and Kivo side by side on a dark stage, a
// toolbar that plays any motion, flips the panel's side and shows the touch zones, and the skin
// switch. The page senses its own keys, pointer and copies and drives Kivo and the companion
// engine from them.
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
import { useSkinChoice } from '../../companion-settings/skinChoice.js';
import { roleAccent, rgba } from '../../pet/overlays/roleColors.js';
import { SkinBar } from './SkinBar.jsx';
import { WorkbenchToolbar } from './WorkbenchToolbar.jsx';
import { pageStyle, panelStyle, petStyle, placeholderStyle, stageStyle } from './workbenchStyles.js';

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

  const gesture = companion.pose?.gesture ?? companion.ambient?.gesture ?? 'still';
  return (
    <main className="kivo-workbench" style={pageStyle}>
      <div>
        <WorkbenchToolbar
          texts={texts}
          motion={motion}
          accent={rgba(roleAccent(m.view.activeExpert))}
          hitboxes={hitboxes}
          onPlay={play}
          onFlip={() => setPointerSide((side) => (side === 'left' ? 'right' : 'left'))}
          onToggleHitboxes={() => setHitboxes((v) => !v)}
        />
        <SkinBar skin={skin} locale={locale} title={texts.petSkinTitle} onChoose={chooseSkin} />
      </div>
      <div className="kivo-workbench-stage" style={stageStyle(pointerSide)}>
        {panelShown ? (
          <div className="kivo-workbench-panel" style={panelStyle}>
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
          <div className="kivo-workbench-placeholder" style={placeholderStyle}>{texts.wbCollapsedHint}</div>
        )}
        <div
          className="kivo-workbench-pet"
          style={petStyle}
          data-wall-state={companion.state}
          data-emotion={companion.emotion}
          data-gesture={gesture}
        >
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
      </div>
    </main>
  );
}
