// The pet window's content: a 180 × 220 box with Kivo resting in it (the first idle frame, or a
// drawn stand-in while no sprite sheet is available), and short bubbles for the panel's moments.
import { useEffect, useState } from 'react';
import { isInsideApp } from '../shared/app/isInsideApp.js';
import { loadShellCore } from '../shared/app/shellModules.js';
import { crossWindowBus } from '../shared/bus/CrossWindowBus.js';
import { BusMessage } from '../shared/bus/messages.js';
import { UiDictionary } from '../shared/i18n/UiDictionary.js';
import { usePageLocale } from '../shared/i18n/localeFlow.js';
import { spritePath } from '../shared/sprites/spritePath.js';
import { usePetSkin } from './usePetSkin.js';

const BUBBLE_MS = 2600;

function bubbleFor(message, texts) {
  switch (message?.type) {
    case BusMessage.OPTIMIZER_THINKING_START:
      return texts.bubbleThinking;
    case BusMessage.OPTIMIZER_DONE:
      return texts.bubbleDone;
    case BusMessage.OPTIMIZER_COPIED:
      return texts.bubbleCopiedPrompt;
    case BusMessage.COMPANION_GREET_FLASH:
      return typeof message.bubbleText === 'string' ? message.bubbleText : null;
    default:
      return null;
  }
}

function openPanel() {
  if (isInsideApp()) {
    loadShellCore()
      .then(({ invoke }) => invoke('toggle_optimizer_window_from_pet', {}))
      .catch(() => {});
  } else {
    crossWindowBus.emit({ type: BusMessage.OPTIMIZER_TOGGLE });
  }
}

export function PetBox() {
  const [locale] = usePageLocale();
  const skin = usePetSkin();
  const [sheetFailed, setSheetFailed] = useState(false);
  const [bubble, setBubble] = useState(null);
  const texts = UiDictionary[locale];

  useEffect(() => setSheetFailed(false), [skin]);

  useEffect(() => {
    let timer = null;
    const unsubscribe = crossWindowBus.subscribe((message) => {
      const text = bubbleFor(message, UiDictionary[locale]);
      if (message?.type === BusMessage.OPTIMIZER_CLOSED) setBubble(null);
      if (!text) return;
      setBubble(text);
      clearTimeout(timer);
      timer = setTimeout(() => setBubble(null), BUBBLE_MS);
    });
    return () => {
      unsubscribe();
      clearTimeout(timer);
    };
  }, [locale]);

  return (
    <div
      className="kivo-pet-box"
      data-locale={locale}
      data-skin={skin}
      role="button"
      tabIndex={-1}
      aria-label={texts.bubblePat}
      title={texts.motionLabels.idle}
      onClick={openPanel}
    >
      {bubble && <div className="kivo-pet-bubble">{bubble}</div>}
      {sheetFailed ? (
        <div className="kivo-pet-standin" aria-hidden="true">
          <span className="kivo-pet-ear is-left" />
          <span className="kivo-pet-ear is-right" />
          <span className="kivo-pet-head">
            <span className="kivo-pet-eye is-left" />
            <span className="kivo-pet-eye is-right" />
            <span className="kivo-pet-blush is-left" />
            <span className="kivo-pet-blush is-right" />
          </span>
        </div>
      ) : (
        <div className="kivo-pet-frame-clip">
          <img
            className="kivo-pet-frame"
            src={spritePath(skin, 'idle_loop')}
            alt=""
            draggable={false}
            onError={() => setSheetFailed(true)}
          />
        </div>
      )}
    </div>
  );
}
