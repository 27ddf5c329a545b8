// Publish-and-subscribe between the app's pages: the shell event "kivo://bus" inside the
// application, a BroadcastChannel between tabs in a plain browser.
import { isInsideApp } from '../app/isInsideApp.js';
import { loadShellEvent } from '../app/shellModules.js';

export const BUS_EVENT = 'kivo://bus';
export const BUS_CHANNEL = 'kivo-tovli-bus';

function callSafely(handler, message) {
  try {
    handler(message);
  } catch (error) {
    // One failing handler must not keep the message from the others.
    console.error(error);
  }
}

export class CrossWindowBus {
  /**
   * @param {{loadEvent?: () => Promise<{listen: Function, emit: Function}>}} [options]
   *   loadEvent replaces the shell event module loader (tests).
   */
  constructor(options = {}) {
    this.listeners = new Set();
    this.channel = null;
    this.loadEvent = options.loadEvent ?? loadShellEvent;
    if (typeof window !== 'undefined' && !isInsideApp() && typeof BroadcastChannel === 'function') {
      try {
        this.channel = new BroadcastChannel(BUS_CHANNEL);
        this.channel.onmessage = (event) => this.deliverLocally(event.data);
      } catch {
        this.channel = null;
      }
    }
  }

  deliverLocally(message) {
    for (const handler of [...this.listeners]) callSafely(handler, message);
  }

  /** Sends a message ({type, ...fields}) to every page. Never throws. */
  emit(message) {
    if (isInsideApp()) {
      this.loadEvent()
        .then((eventApi) => eventApi.emit(BUS_EVENT, message))
        .catch(() => this.deliverLocally(message));
      return;
    }
    this.deliverLocally(message);
    if (this.channel) {
      try {
        this.channel.postMessage(message);
      } catch {
        // A message that cannot be cloned stays local to this page.
      }
    }
  }

  /** Calls the handler with every message; returns the unsubscribe function. */
  subscribe(handler) {
    let alive = true;
    let stopShell = null;
    this.listeners.add(handler);
    if (isInsideApp()) {
      this.loadEvent()
        .then((eventApi) =>
          eventApi.listen(BUS_EVENT, (event) => {
            if (alive) callSafely(handler, event?.payload);
          }),
        )
        .then((stop) => {
          if (alive) stopShell = stop;
          else stop?.();
        })
        .catch(() => {});
    }
    return () => {
      if (!alive) return;
      alive = false;
      this.listeners.delete(handler);
      if (stopShell) {
        try {
          stopShell();
        } catch {
          // Nothing left to stop.
        }
        stopShell = null;
      }
    };
  }
}

export const crossWindowBus = new CrossWindowBus();
