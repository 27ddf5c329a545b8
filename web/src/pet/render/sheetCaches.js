// The two sheet caches a character draws from: body sheets and the face atlas. At 1× a whole skin
// decodes to 120 MiB and fits, so no clip has to start on a stand-in while its sheet decodes. At
// 2× it would be 481 MiB, past the web process's memory limit (384 MB), which ends the process:
// the byte bound keeps the pinned group and as many other sheets as fit.
import { SheetCache } from './SheetCache.js';

export const BODY_CACHE = Object.freeze({ limit: 48, maxLoads: 4, byteLimit: 160 * 1024 * 1024 });
export const FACE_CACHE = Object.freeze({ limit: 2, maxLoads: 2 });

/** {sheets, faces} for a scene; `loadBody` and `loadFace` decode one url each. */
export function createSheetCaches({ loadBody, loadFace, dispose, onReady }) {
  return {
    sheets: new SheetCache({ ...BODY_CACHE, load: loadBody, dispose, onReady }),
    faces: new SheetCache({ ...FACE_CACHE, load: loadFace, dispose, onReady }),
  };
}
