// Command invocation for pages: the program's own commands and the shell's built-in ones
// ("plugin:<facility>|<command>") go through the internals object that the shell injects.
import { shellInternals } from '../app/isInsideApp.js';
import { isSave, sendSave } from './saves.js';

const NOT_INSIDE_APP = 'KivoTovli shell interface is not available in this page';

/**
 * Calls a command with one argument object. Resolves with the command's JSON result and
 * rejects with its error text (a string). A save (saves.js) takes the page's one path for saves:
 * in order, and waiting while the run does not answer.
 */
export function invoke(command, args = {}) {
  const internals = shellInternals();
  if (!internals || typeof internals.invoke !== 'function') {
    return Promise.reject(NOT_INSIDE_APP);
  }
  if (isSave(command)) return sendSave(internals, command, args ?? {});
  try {
    return Promise.resolve(internals.invoke(command, args ?? {}));
  } catch (error) {
    return Promise.reject(error);
  }
}

/**
 * Calls a command whose answer nobody waits for (a sound cue): where the shell offers a channel
 * without replies it goes there, else through invoke; failures are dropped either way.
 */
export function send(command, args = {}) {
  const internals = shellInternals();
  if (internals && typeof internals.send === 'function') {
    try {
      internals.send(command, args ?? {});
    } catch {
      // Nothing waits for it.
    }
    return;
  }
  invoke(command, args).catch(() => {});
}

/**
 * Asks the program to run a command for each key typed into this page's text from now on (null
 * stops), from the key events its window takes; `token` comes back with the event that marks
 * where its keys start. False where the shell has no such thing (a plain browser, the headless
 * host): the page runs the command per key itself.
 */
export function eachKey(command, args, token) {
  const internals = shellInternals();
  if (!internals || typeof internals.eachKey !== 'function') return false;
  try {
    internals.eachKey(command, args ?? {}, token);
    return true;
  } catch {
    return false;
  }
}
