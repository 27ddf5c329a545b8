// The one path every save a page makes takes. A save is a command that sets something the program
// keeps to the value it carries, so sending it again is harmless, and a later save of the same
// thing (its key) carries all of an earlier one. Saves go one after the other, in the order made.
// While the run that served a headless page does not answer (a cut tunnel: `keepingTrouble()`
// says "unreachable"), a save waits here, and a waiting save of the same thing gives way to the
// later one; they go once the run answers again. Once the run is known to be over ("refused"), or
// the program refuses a save, the call rejects, and the page says it was not saved.
import { KEEPING_EVENT } from '../storage/keepingTrouble.js';

const same = (name) => () => name;

/** The saves, by command: what a save is of (a later one of the same replaces one still waiting), or null (each goes). */
export const SAVE_COMMANDS = Object.freeze({
  save_companion_overlay: same('companion-overlay'),
  reset_companion_overlay: same('companion-overlay'),
  import_companion_pack: (args) => `companion-pack:${args?.filename}`,
  delete_companion_pack: (args) => `companion-pack:${args?.filename}`,
  // Each names the fields it changes and the program takes only those: every one goes.
  save_user_preferences: () => null,
  set_onboarding_status: same('onboarding'),
  set_companion_enabled: same('companion-enabled'),
  set_auto_perch_enabled: same('auto-perch'),
  update_global_shortcut: same('panel-shortcut'),
  update_magic_shortcut: same('magic-shortcut'),
});

export const isSave = (command) => Object.prototype.hasOwnProperty.call(SAVE_COMMANDS, command);

function runTrouble(internals) {
  try {
    return typeof internals.keepingTrouble === 'function' ? internals.keepingTrouble()?.ended ?? null : null;
  } catch {
    return null;
  }
}

function saveQueue(internals) {
  const waiting = [];  // {command, args, key, callers: [{resolve, reject}]}
  let pumping = false;
  let heard = false;
  const onKeeping = () => pump();

  function settle(entry, kept, value) {
    for (const caller of entry.callers) (kept ? caller.resolve : caller.reject)(value);
  }
  // A later save of the same thing takes the place of one still waiting, and answers its callers.
  function hold(entry, atFront) {
    const earlier = entry.key === null ? -1 : waiting.findIndex((other) => other.key === entry.key);
    if (earlier >= 0) {
      if (atFront) {
        waiting[earlier].callers.unshift(...entry.callers);
        return;
      }
      entry.callers.unshift(...waiting[earlier].callers);
      waiting.splice(earlier, 1);
    }
    if (atFront) waiting.unshift(entry);
    else waiting.push(entry);
  }
  function follow(on) {
    if (on === heard || typeof window === 'undefined') return;
    heard = on;
    if (on) window.addEventListener(KEEPING_EVENT, onKeeping);
    else window.removeEventListener(KEEPING_EVENT, onKeeping);
  }
  async function pump() {
    if (pumping) return;
    pumping = true;
    try {
      while (waiting.length > 0) {
        const entry = waiting.shift();
        let value;
        try {
          value = await internals.invoke(entry.command, entry.args);
        } catch (error) {
          // Refused in the page, or cut on its way, while nothing answers: it waits for the run.
          // Once the run is known to be over the page refuses it at once, and it ends here.
          if (runTrouble(internals) === 'unreachable') {
            hold(entry, true);
            break;
          }
          settle(entry, false, error);
          continue;
        }
        settle(entry, true, value);
      }
    } finally {
      pumping = false;
      // Only a save held for the run needs to hear that it answers again (or did meanwhile).
      follow(waiting.length > 0);
      if (waiting.length > 0 && runTrouble(internals) !== 'unreachable') Promise.resolve().then(pump);
    }
  }
  return (command, args) => new Promise((resolve, reject) => {
    hold({ command, args, key: SAVE_COMMANDS[command](args), callers: [{ resolve, reject }] }, false);
    pump();
  });
}

const queues = new WeakMap();

/** Sends the save `command` through `internals` (the shell's object) on the one path of its page. */
export function sendSave(internals, command, args) {
  let queue = queues.get(internals);
  if (!queue) {
    queue = saveQueue(internals);
    queues.set(internals, queue);
  }
  return queue(command, args);
}
