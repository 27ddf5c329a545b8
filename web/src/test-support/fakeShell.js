// A stand-in for the internals object the shell injects: records invocations and delivers emitted
// events to every listener asynchronously, as the shell does.
import { INTERNALS_KEY } from '../shared/app/isInsideApp.js';

export function installFakeShell({ windowLabel = 'optimizer', answers = {}, eachKey = false } = {}) {
  const calls = [];
  const listeners = new Map();
  const shell = {
    calls,
    sent: [],
    emitted: [],
    failEmit: false,
    failListen: false,
    answers: { ...answers },
    windowLabel,
    invoke(command, args) {
      calls.push({ command, args });
      const answer = shell.answers[command];
      if (typeof answer === 'function') {
        try {
          return Promise.resolve(answer(args));
        } catch (error) {
          return Promise.reject(error);
        }
      }
      if (answer === undefined) return Promise.reject(`Command ${command} not found`);
      return Promise.resolve(answer);
    },
    /** A command sent without waiting for an answer: recorded with the invoked ones, and in `sent`. */
    send(command, args) {
      calls.push({ command, args });
      shell.sent.push({ command, args });
    },
    async listen(event, handler) {
      if (shell.failListen) throw 'Command plugin:event|listen not allowed by ACL';
      if (!listeners.has(event)) listeners.set(event, new Set());
      const entry = { handler };
      listeners.get(event).add(entry);
      return () => listeners.get(event)?.delete(entry);
    },
    async emit(event, payload) {
      if (shell.failEmit) throw 'Command plugin:event|emit not allowed by ACL';
      shell.emitted.push({ event, payload });
      setTimeout(() => shell.deliver(event, payload), 0);
    },
    /** Delivers a native event to this page's listeners now. */
    deliver(event, payload) {
      for (const entry of [...(listeners.get(event) ?? [])]) entry.handler({ event, payload });
    },
    listenerCount(event) {
      return listeners.get(event)?.size ?? 0;
    },
    commands(name) {
      return calls.filter((call) => call.command === name).map((call) => call.args);
    },
  };
  // The desktop program's command for each typed key, recorded as {command, args, token}.
  shell.eachKeys = [];
  if (eachKey) shell.eachKey = (command, args, token) => shell.eachKeys.push({ command, args, token });
  window[INTERNALS_KEY] = shell;
  return shell;
}

export function removeFakeShell() {
  delete window[INTERNALS_KEY];
}

/** Lets queued promise callbacks and zero-delay timers run. */
export async function settle(rounds = 5) {
  for (let i = 0; i < rounds; i += 1) {
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
}
