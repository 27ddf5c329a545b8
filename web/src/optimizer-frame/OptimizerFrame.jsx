// Root of the optimizer page: the viewport around the panel, its resize grips, height reports,
// placement events, pin, close and drag.
import { useCallback, useEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { isInsideApp } from '../shared/app/isInsideApp.js';
import { invoke } from '../shared/shell/core.js';
import { outerPosition } from '../shared/shell/window.js';
import { GRIP_ZONES } from './gripFrame.js';
import { beginGripResize } from './gripDrag.js';
import { armHeightReport } from './heightReport.js';
import { armPaintReport } from './paintReport.js';
import { usePlacementEvents } from './usePlacementEvents.js';
import {
  closeOptimizer,
  relayOptimizeDone,
  relayPromptCopied,
  relayThinkingStart,
  sendPinnedState,
  startHeaderDrag,
} from './frameActions.js';

const gripDeps = {
  invoke,
  outerPosition,
  viewport: () => ({ width: window.innerWidth, height: window.innerHeight, scale: window.devicePixelRatio || 1 }),
};

function startGrip(event, direction) {
  if (!isInsideApp()) return;
  beginGripResize(event, direction, gripDeps);
}

export function OptimizerFrame({ Panel }) {
  const [pointerSide, setPointerSide] = useState('right');
  const [pinned, setPinned] = useState(false);
  const [focusSignal, setFocusSignal] = useState(0);
  const [manualHeight, setManualHeight] = useState(false);
  const [panelElement, setPanelElement] = useState(null);
  const inside = isInsideApp();

  const placementHandlers = useRef(null);
  placementHandlers.current = {
    onPointerSide: setPointerSide,
    // Rendered before this event's turn ends: the panel's clear for the opening must come before
    // any key typed after it, which the web process may already hold behind this event.
    onOpened: (side) => {
      flushSync(() => {
        setPointerSide(side);
        setManualHeight(false);
        setFocusSignal((value) => value + 1);
      });
    },
    onManualHeight: (manual) => {
      setManualHeight(manual);
      if (manual) setPointerSide('none');
    },
  };
  usePlacementEvents(placementHandlers);

  useEffect(() => {
    if (!isInsideApp() || !panelElement || !panelElement.parentElement || manualHeight) return undefined;
    return armHeightReport(panelElement, (height) => {
      invoke('fit_optimizer_height', { height }).catch(() => {});
    });
  }, [panelElement, manualHeight, focusSignal]);

  // Every opening waits for a frame painted at the window's size before the panel comes into place.
  const panelForReport = useRef(null);
  panelForReport.current = panelElement;
  useEffect(() => {
    if (!isInsideApp()) return undefined;
    return armPaintReport(
      (size) => {
        invoke('report_optimizer_painted', size).catch(() => {});
      },
      window,
      () => panelForReport.current,
    );
  }, [focusSignal]);

  const onTogglePin = useCallback(() => {
    const next = !pinned;
    setPinned(next);
    sendPinnedState(next);
  }, [pinned]);
  const onClose = useCallback(() => {
    closeOptimizer();
  }, []);
  const onHeaderDragStart = useCallback((event) => {
    startHeaderDrag(event, () => setPointerSide('none'));
  }, []);
  const onResizeCornerPointerDown = useCallback((event) => startGrip(event, 'SouthEast'), []);

  const className = ['kivo-optimizer-viewport', manualHeight && 'is-manually-sized', !inside && 'is-preview']
    .filter(Boolean)
    .join(' ');

  return (
    <div className={className}>
      {GRIP_ZONES.map(({ className: zoneClass, direction }) => (
        <div
          key={zoneClass}
          className={`kivo-resize-zone ${zoneClass}`}
          data-direction={direction}
          onPointerDown={(event) => startGrip(event, direction)}
        />
      ))}
      <Panel
        panelRef={setPanelElement}
        pointerSide={pointerSide}
        pinned={pinned}
        focusSignal={focusSignal}
        onHeaderDragStart={onHeaderDragStart}
        onResizeCornerPointerDown={onResizeCornerPointerDown}
        onTogglePin={onTogglePin}
        onClose={onClose}
        onAutoCollapseAfterCopy={onClose}
        onThinkingStart={relayThinkingStart}
        onOptimizeDone={relayOptimizeDone}
        onPromptCopied={relayPromptCopied}
      />
    </div>
  );
}
