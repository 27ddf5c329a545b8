// Piece ids the audio side knows; the preferences keep a stored piece only when it is one of them.
export const PIANO_PIECE_IDS = Object.freeze([
  'fur_elise', 'turkish_march', 'minuet_in_g', 'spring_vivaldi', 'la_campanella', 'moonlight', 'clair_de_lune',
  'chopin_nocturne', 'gymnopedie_no1', 'traumerei', 'canon_in_d', 'swan_lake', 'liebestraum', 'greensleeves',
  'ode_to_joy', 'hungarian_dance_5', 'twinkle_variations', 'auto_cycle',
]);

export function isKnownPianoPiece(value) {
  return typeof value === 'string' && PIANO_PIECE_IDS.includes(value);
}
