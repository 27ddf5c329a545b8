// The notice a page of the headless host shows while the program refuses it its events (the
// browser's shared stream is full): without them the page would wait for answers that never come.
import { shellInternals } from './isInsideApp.js';
import { useWindowFollowed } from './useWindowFollowed.js';

export const EVENTS_TROUBLE_EVENT = 'kivo:events';

/** The program's reason for refusing this page its events, or null. */
export function readEventsTrouble() {
  const internals = shellInternals();
  if (typeof internals?.eventsTrouble !== 'function') return null;
  try {
    return internals.eventsTrouble() ?? null;
  } catch {
    return null;
  }
}

export function EventsNotice({ texts }) {
  const reason = useWindowFollowed(readEventsTrouble, EVENTS_TROUBLE_EVENT);
  if (!reason) return null;
  return (
    <div className="kivo-keeping-notice" role="alert" data-testid="events-notice">
      <p>{`${texts.eventsRefusedHint} (${reason})`}</p>
    </div>
  );
}
