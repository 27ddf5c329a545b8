// Names of the bus messages ({type, ...fields}).
export const BusMessage = Object.freeze({
  LOCALE_CHANGED: 'LOCALE_CHANGED',
  OPTIMIZER_ROLE_CHANGED: 'OPTIMIZER_ROLE_CHANGED',
  OPTIMIZER_THINKING_START: 'OPTIMIZER_THINKING_START',
  OPTIMIZER_DONE: 'OPTIMIZER_DONE',
  OPTIMIZER_COPIED: 'OPTIMIZER_COPIED',
  OPTIMIZER_CLOSED: 'OPTIMIZER_CLOSED',
  OPTIMIZER_TOGGLE: 'OPTIMIZER_TOGGLE',
  OPEN_COMPANION_SETTINGS: 'OPEN_COMPANION_SETTINGS',
  COMPANION_GREET_FLASH: 'COMPANION_GREET_FLASH',
  COMPANION_OVERLAY_UPDATED: 'COMPANION_OVERLAY_UPDATED',
  PET_SKIN_CHANGED: 'PET_SKIN_CHANGED',
  PERSONAS_UPDATED: 'PERSONAS_UPDATED',
  CUSTOM_ART_UPDATED: 'CUSTOM_ART_UPDATED',
});

// Page-local DOM events (plain Event objects on window).
export const COMPANION_PREFERENCE_EVENT = 'kivo-companion-preference';
export const COMPANION_OVERLAY_UPDATED_EVENT = 'kivo-companion-overlay-updated';

/** Dispatches a page-local DOM event without detail; does nothing without a window. */
export function dispatchPageEvent(name) {
  if (typeof window === 'undefined') return;
  try {
    window.dispatchEvent(new Event(name));
  } catch {
    // A page without DOM events has nobody to tell.
  }
}
