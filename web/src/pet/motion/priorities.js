// Priorities and ranks of the motion states: who may interrupt whom.
export const P0_AMBIENT = 0;
export const P1_ACTIVE = 1;
export const P2_EXPLICIT = 2;
export const P3_DRAG = 3;

const EXPLICIT_RANKS = Object.freeze({
  magic_cast: 50, combo_cheer: 40, happy: 35, dizzy: 30, wake_blink: 25, thinking: 22,
  console_concern: 20, pat: 15, poke_cheek: 15, tail_flick: 15, waiting_perk: 10,
});
const ACTIVE = Object.freeze(['peeking', 'typing', 'dancing', 'browsing', 'cooldown']);

export function priorityOf(state) {
  if (state === 'lifted') return P3_DRAG;
  if (Object.hasOwn(EXPLICIT_RANKS, state)) return P2_EXPLICIT;
  if (ACTIVE.includes(state)) return P1_ACTIVE;
  return P0_AMBIENT;
}

export const rankOf = (state) => EXPLICIT_RANKS[state] ?? 0;
