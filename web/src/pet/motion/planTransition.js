// Plans the clips that lead from one motion state to the next: exit, entry and main clip, with
// speed factors, whether the new state preempts the old one's exit, and the bounce to give.
import { ENTRY_CLIP, EXIT_CLIP, ONE_SHOT_STATES, mainClipOf } from './clips.js';
import { P2_EXPLICIT, P3_DRAG, priorityOf, rankOf } from './priorities.js';

const step = (clip, speed = 1) => ({ clip, speed });

const FIXED_PAIRS = Object.freeze({
  'typing>peeking': { queue: [step('typing_to_peeking', 1.2), step('peeking_loop')], preempt: true, bounce: 0.014 },
  'typing>dancing': { queue: [step('typing_to_dancing'), step('dancing_loop')], preempt: false, bounce: 0.012 },
  'peeking>dancing': { queue: [step('peeking_to_dancing'), step('dancing_loop')], preempt: false, bounce: 0.012 },
  'typing>cooldown': { queue: [step('typing_to_cooldown'), step('cooldown_loop')], preempt: false, bounce: 0 },
  'dancing>cooldown': { queue: [step('dancing_to_cooldown'), step('cooldown_loop')], preempt: false, bounce: 0 },
  'thinking>happy': { queue: [step('thinking_to_happy'), step('happy_loop')], preempt: true, bounce: 0.018 },
  'magic_cast>happy': { queue: [step('magic_cast_to_happy'), step('happy_loop')], preempt: true, bounce: 0.02 },
});

/** Returns {queue: [{clip, speed}], preempt, bounce}, or null when nothing changes. */
export function planTransition(from, to) {
  if (from === to) return null;
  const fixed = FIXED_PAIRS[`${from}>${to}`];
  if (fixed) return { queue: fixed.queue.map((s) => ({ ...s })), preempt: fixed.preempt, bounce: fixed.bounce };

  const pa = priorityOf(from);
  const pb = priorityOf(to);
  const preempt = pb > pa || (pa === P2_EXPLICIT && pb === P2_EXPLICIT && rankOf(to) > rankOf(from));
  let bounce = 0.01;
  if (pb === P3_DRAG) bounce = 0.024;
  else if (pb === P2_EXPLICIT) bounce = 0.02;
  else if (pb > pa) bounce = 0.015;

  const factor = to === 'peeking' ? 1.12 : to === 'typing' ? 1.35 : 1;
  const queue = [];
  const exit = EXIT_CLIP[from];
  if (exit && (!preempt || from === 'lifted')) queue.push(step(exit, factor));
  if (ONE_SHOT_STATES.includes(to)) {
    queue.push(step(mainClipOf(to)), step('idle_loop'));
  } else {
    const entry = ENTRY_CLIP[to];
    if (entry) queue.push(step(entry, factor));
    queue.push(step(mainClipOf(to)));
  }
  return { queue, preempt, bounce };
}
