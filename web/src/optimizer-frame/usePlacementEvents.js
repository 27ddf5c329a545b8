// Follows the native placement events: pointer side, openings and manual height.
import { useEffect } from 'react';
import { isInsideApp } from '../shared/app/isInsideApp.js';
import { listen } from '../shared/shell/event.js';
import { normalizePointerSide } from './gripFrame.js';

export const PLACEMENT_EVENTS = Object.freeze({
  placement: 'kivo://popup-placement',
  opened: 'kivo://optimizer-opened',
  manualHeight: 'kivo://optimizer-manual-height',
});

/** handlers: {onPointerSide(side), onOpened(side), onManualHeight(bool)}; registered once per mount. */
export function usePlacementEvents(handlersRef) {
  useEffect(() => {
    if (!isInsideApp()) return undefined;
    let mounted = true;
    const stops = [];
    const register = (name, handle) => {
      listen(name, (event) => {
        if (mounted) handle(event?.payload);
      })
        .then((stop) => (mounted ? stops.push(stop) : stop()))
        .catch(() => {});
    };
    register(PLACEMENT_EVENTS.placement, (payload) =>
      handlersRef.current.onPointerSide(normalizePointerSide(payload?.pointerSide)),
    );
    register(PLACEMENT_EVENTS.opened, (payload) =>
      handlersRef.current.onOpened(normalizePointerSide(payload?.pointerSide)),
    );
    register(PLACEMENT_EVENTS.manualHeight, (payload) => handlersRef.current.onManualHeight(payload === true));
    return () => {
      mounted = false;
      stops.splice(0).forEach((stop) => stop());
    };
  }, [handlersRef]);
}
