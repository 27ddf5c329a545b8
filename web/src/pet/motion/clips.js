// The clip catalogue of the character: frame counts, rates, which clips loop, and how motion
// states map onto clips (main, entry, exit), plus the groups the sheet cache loads ahead.

/** name → [frames, fps, loops] */
export const CLIPS = Object.freeze({
  idle_loop: [24, 10, true], fidget_single: [16, 14, false], pat_single: [14, 22, false],
  poke_cheek_single: [16, 18, false], tail_flick_single: [16, 18, false], dizzy_single: [18, 16, false],
  lifted_start: [4, 24, false], lifted_loop: [16, 18, true], land_bounce: [8, 22, false],
  walk_start: [4, 24, false], walk_loop: [16, 18, true], walk_end: [5, 24, false],
  edge_peek_single: [20, 15, false], inspire_nod_single: [16, 18, false], combo_cheer_single: [20, 18, false],
  sleepy_pop_wake_single: [18, 16, false], wave_hello_single: [24, 16, false],
  stretch_break_single: [28, 14, false], sip_cocoa_single: [36, 14, false], groom_ear_single: [22, 14, false],
  waiting_perk_loop: [24, 10, true], console_concern_single: [24, 14, false],
  typing_start: [6, 28, false], typing_loop: [16, 22, true], typing_end: [6, 26, false],
  peeking_start: [8, 24, false], typing_to_peeking: [6, 26, false], peeking_loop: [32, 8, true],
  peeking_listen_loop: [32, 8, true], peeking_rest_loop: [32, 8, true], peeking_magic_loop: [32, 18, true],
  peeking_end: [7, 24, false], peeking_to_dancing: [6, 24, false], typing_to_dancing: [6, 24, false],
  dancing_start: [6, 24, false], dancing_loop: [16, 22, true], dancing_end: [6, 24, false],
  typing_to_cooldown: [5, 24, false], dancing_to_cooldown: [6, 24, false], cooldown_loop: [12, 18, true],
  cooldown_end: [5, 24, false], browsing_start: [6, 24, false], browsing_loop: [16, 14, true],
  browsing_end: [6, 28, false], sleepy_start: [6, 20, false], sleepy_loop: [24, 8, true],
  sleepy_end: [6, 26, false], thinking_start: [6, 24, false], thinking_loop: [16, 20, true],
  thinking_end: [6, 24, false], magic_cast_start: [6, 24, false], magic_cast_loop: [20, 20, true],
  magic_cast_end: [6, 24, false], magic_cast_to_happy: [5, 24, false], thinking_to_happy: [5, 24, false],
  happy_start: [6, 24, false], happy_loop: [16, 20, true], happy_end: [6, 24, false],
});

export const CLIP_NAMES = Object.freeze(Object.keys(CLIPS));

export const clipFrames = (clip) => CLIPS[clip]?.[0] ?? 1;
export const clipFps = (clip) => CLIPS[clip]?.[1] ?? 10;
export const clipLoops = (clip) => CLIPS[clip]?.[2] ?? false;

export const PERCHED_LOOPS = Object.freeze(['peeking_loop', 'peeking_listen_loop', 'peeking_rest_loop', 'peeking_magic_loop']);
export const isPerchedLoop = (clip) => PERCHED_LOOPS.includes(clip);
/** Clips drawn over the rim of a text field: cut at the ledge, particles kept above it. */
export const isPerchedClip = (clip) => typeof clip === 'string' && (clip.startsWith('peeking_') || clip === 'typing_to_peeking');

export const MAIN_CLIP = Object.freeze({
  idle: 'idle_loop', typing: 'typing_loop', peeking: 'peeking_loop', dancing: 'dancing_loop',
  cooldown: 'cooldown_loop', browsing: 'browsing_loop', fidget: 'fidget_single', sleepy: 'sleepy_loop',
  pat: 'pat_single', poke_cheek: 'poke_cheek_single', tail_flick: 'tail_flick_single', dizzy: 'dizzy_single',
  lifted: 'lifted_loop', walking: 'walk_loop', edge_peek: 'edge_peek_single', inspire_nod: 'inspire_nod_single',
  combo_cheer: 'combo_cheer_single', wake_blink: 'sleepy_pop_wake_single', thinking: 'thinking_loop',
  magic_cast: 'magic_cast_loop', happy: 'happy_loop', wave_hello: 'wave_hello_single',
  stretch_break: 'stretch_break_single', sip_cocoa: 'sip_cocoa_single', groom_ear: 'groom_ear_single',
  waiting_perk: 'waiting_perk_loop', console_concern: 'console_concern_single',
});

export const ENTRY_CLIP = Object.freeze({
  typing: 'typing_start', peeking: 'peeking_start', dancing: 'dancing_start', browsing: 'browsing_start',
  sleepy: 'sleepy_start', lifted: 'lifted_start', walking: 'walk_start', thinking: 'thinking_start',
  magic_cast: 'magic_cast_start', happy: 'happy_start',
});

export const EXIT_CLIP = Object.freeze({
  typing: 'typing_end', peeking: 'peeking_end', dancing: 'dancing_end', cooldown: 'cooldown_end',
  browsing: 'browsing_end', sleepy: 'sleepy_end', lifted: 'land_bounce', walking: 'walk_end',
  thinking: 'thinking_end', magic_cast: 'magic_cast_end', happy: 'happy_end',
});

export const ONE_SHOT_STATES = Object.freeze([
  'fidget', 'pat', 'poke_cheek', 'tail_flick', 'dizzy', 'edge_peek', 'inspire_nod', 'combo_cheer',
  'wake_blink', 'wave_hello', 'stretch_break', 'sip_cocoa', 'groom_ear', 'console_concern',
]);

export const mainClipOf = (state) => MAIN_CLIP[state] ?? 'idle_loop';

export const PRELOAD_PINNED = Object.freeze([
  'idle_loop', 'typing_start', 'typing_loop', 'typing_end', 'peeking_start', 'peeking_loop',
  'peeking_listen_loop', 'peeking_rest_loop', 'peeking_magic_loop', 'peeking_end', 'lifted_start',
  'lifted_loop', 'land_bounce', 'happy_loop', 'thinking_loop', 'magic_cast_loop',
]);
export const PREWARM_SOON = Object.freeze([
  'wave_hello_single', 'pat_single', 'poke_cheek_single', 'tail_flick_single', 'combo_cheer_single',
  'dizzy_single', 'sleepy_pop_wake_single', 'fidget_single', 'inspire_nod_single', 'edge_peek_single',
  'walk_start', 'walk_loop', 'walk_end', 'thinking_start', 'thinking_end', 'thinking_to_happy',
  'magic_cast_start', 'magic_cast_end', 'magic_cast_to_happy', 'happy_start', 'happy_end', 'typing_to_peeking',
]);
export const PREWARM_LATER = Object.freeze([
  'stretch_break_single', 'sip_cocoa_single', 'groom_ear_single', 'waiting_perk_loop', 'console_concern_single',
  'typing_to_dancing', 'peeking_to_dancing', 'dancing_start', 'dancing_loop', 'dancing_end',
  'typing_to_cooldown', 'dancing_to_cooldown', 'cooldown_loop', 'cooldown_end', 'browsing_start',
  'browsing_loop', 'browsing_end', 'sleepy_start', 'sleepy_loop', 'sleepy_end',
]);
