// The motions the workbench toolbar plays, in toolbar order, with how long a click holds each.
export const WORKBENCH_MOTIONS = Object.freeze([
  ['idle'], ['peeking'], ['lifted', 3600], ['walking', 4200], ['edge_peek', 1600], ['inspire_nod', 1200],
  ['pat', 950], ['poke_cheek', 1150], ['tail_flick', 1150], ['dizzy', 1400], ['combo_cheer', 1450],
  ['wake_blink', 1450], ['typing'], ['dancing'], ['cooldown'], ['browsing'], ['fidget', 1350], ['sleepy'],
  ['thinking'], ['magic_cast', 5200], ['happy'], ['wave_hello', 1850], ['stretch_break', 2250],
  ['sip_cocoa', 2350], ['groom_ear', 1850], ['waiting_perk', 6000], ['console_concern', 2400],
].map(([id, ms = 5000]) => Object.freeze({ id, ms })));
