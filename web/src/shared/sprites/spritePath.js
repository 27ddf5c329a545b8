// Paths of the embedded sprite sheets.
export const FACE_SHEET_PATH = '/sprites/companion_faces.webp';

/** The path of a clip's sheet for a skin id already narrowed to a known skin. */
export function spritePath(skin, clip) {
  return skin === 'classic' ? `/sprites/${clip}.webp` : `/sprites/skins/${skin}/${clip}.webp`;
}
