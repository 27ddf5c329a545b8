// The sheet caches a character draws from: body sheets, the face atlas and, above 1×, stand-ins.
// At 1× a whole skin decodes to 120 MiB and fits, so no clip has to start on the resting pose while
// its sheet decodes. At 2× it would be 481 MiB, past the web process's memory limit (384 MB), which
// ends the process: the byte bound keeps the pinned group (166 MiB at 2×) and the sheet playing.
// The other 42 clips are kept decoded at 1× as stand-ins (80 MiB), so a reaction plays its own
// motion, scaled, from its first frame while its full-size sheet decodes.
import { SheetCache } from './SheetCache.js';
import { sheetFrameHeight } from './loadSheet.js';

const MIB = 1024 * 1024;
export const BODY_CACHE = Object.freeze({ limit: 48, maxLoads: 4, byteLimit: 160 * MIB });
export const FACE_CACHE = Object.freeze({ limit: 2, maxLoads: 2 });
export const STAND_IN_CACHE = Object.freeze({ limit: 48, maxLoads: 3, byteLimit: 96 * MIB });

/** The frame height stand-ins decode at: the 1× canvas's own. */
export const STAND_IN_FRAME_HEIGHT = sheetFrameHeight(1);

/**
 * {sheets, faces, standIns} for a scene; `loadBody`, `loadFace` and `loadStandIn` decode one url
 * each (no stand-ins without `loadStandIn`).
 */
export function createSheetCaches({ loadBody, loadFace, loadStandIn, dispose, onReady }) {
  return {
    sheets: new SheetCache({ ...BODY_CACHE, load: loadBody, dispose, onReady }),
    faces: new SheetCache({ ...FACE_CACHE, load: loadFace, dispose, onReady }),
    standIns: loadStandIn ? new SheetCache({ ...STAND_IN_CACHE, load: loadStandIn, dispose, onReady }) : null,
  };
}
