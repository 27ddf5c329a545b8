// What the frame does for the panel's header buttons and moments.
import { isInsideApp } from '../shared/app/isInsideApp.js';
import { crossWindowBus } from '../shared/bus/CrossWindowBus.js';
import { BusMessage } from '../shared/bus/messages.js';
import { loadShellCore, loadShellWindow } from '../shared/app/shellModules.js';

/** Close button and collapse after a copy: tell the pet, drop focus, hide the panel natively. */
export async function closeOptimizer(bus = crossWindowBus) {
  bus.emit({ type: BusMessage.OPTIMIZER_CLOSED });
  if (typeof document !== 'undefined') document.activeElement?.blur?.();
  if (!isInsideApp()) return;
  try {
    const { invoke } = await loadShellCore();
    await invoke('dismiss_optimizer_and_restore_focus', {});
  } catch {
    await loadShellWindow()
      .then(({ hideWindow }) => hideWindow())
      .catch(() => {});
  }
}

/** Tells the native side the pin state; the page keeps its new state whatever the answer. */
export function sendPinnedState(pinned) {
  if (!isInsideApp()) return;
  loadShellCore()
    .then(({ invoke }) => invoke('set_pinned_state', { pinned }))
    .catch(() => {});
}

/** A primary-button press on the header: hide the pointer (beforeDrag), then drag the window natively. */
export function startHeaderDrag(event, beforeDrag) {
  if (event.button !== 0 || !isInsideApp()) return;
  beforeDrag?.();
  loadShellWindow()
    .then(({ startDragging }) => startDragging())
    .catch(() => {});
}

export function relayThinkingStart(activeExpert, bus = crossWindowBus) {
  bus.emit({ type: BusMessage.OPTIMIZER_THINKING_START, activeExpert });
}

export function relayOptimizeDone(activeExpert, bus = crossWindowBus) {
  bus.emit({ type: BusMessage.OPTIMIZER_DONE, activeExpert });
}

export function relayPromptCopied(bus = crossWindowBus) {
  bus.emit({ type: BusMessage.OPTIMIZER_COPIED });
}
