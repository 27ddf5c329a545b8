// Fetches and decodes one sheet: the cached fetch decoded into a canvas of its own, else an image
// element.
//
// Not createImageBitmap: the web view keeps the full-size decoded source of every bitmap made that
// way, even after the bitmap is closed (a whole skin left ~450 MB behind, and every decode again
// added as much). A decoded image element drawn into a canvas and let go frees its source.

// A frame of art is 360 × 440 pixels, shown at 180 × 220 CSS pixels.
export const FRAME_WIDTH = 360;
export const FRAME_HEIGHT = 440;

/**
 * The frame height to decode sheets at for a device pixel ratio: the art's own from 2× up, the
 * canvas's own below that (in steps of 11 px, so that a frame stays a whole 9 × 11 block of pixels).
 */
export function sheetFrameHeight(pixelRatio) {
  const step = Math.round(20 * (Number.isFinite(pixelRatio) ? pixelRatio : 2));
  return 11 * Math.max(1, Math.min(40, step));
}

const browser = {
  createImage: () => new Image(),
  createCanvas: () => document.createElement('canvas'),
  objectUrl: (blob) => URL.createObjectURL(blob),
  revokeUrl: (url) => URL.revokeObjectURL(url),
};

/**
 * `frameHeight` below the art's height decodes the sheet at that size: at 1× a quarter of the
 * pixels to hold, and each frame drawn without resampling the art again. `env` replaces the
 * browser's image, canvas and object URLs (tests). `turn()` is awaited before the drawing into
 * the canvas, the step that takes the page's own thread.
 */
export async function loadSheet(url, frameHeight = FRAME_HEIGHT, env = browser, turn = null) {
  if (!url.startsWith('data:') && typeof fetch === 'function') {
    try {
      const response = await fetch(url, { cache: 'force-cache' });
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      return await decodeToCanvas(await response.blob(), frameHeight, env, turn);
    } catch {
      // Fall through to the image element, which some web views decode where this fails.
    }
  }
  return loadImageElement(url);
}

async function decodeToCanvas(blob, frameHeight, env, turn) {
  const source = env.objectUrl(blob);
  const image = env.createImage();
  try {
    image.src = source;
    await image.decode();
    if (turn) await turn();
    const { naturalWidth, naturalHeight } = image;
    if (!(naturalWidth > 0 && naturalHeight > 0)) throw new Error('Atlas unavailable');
    const height = frameHeight < FRAME_HEIGHT ? Math.min(frameHeight, naturalHeight) : naturalHeight;
    const width = Math.max(1, Math.round((naturalWidth * height) / naturalHeight));
    const canvas = env.createCanvas();
    canvas.width = width;
    canvas.height = height;
    // Read-often canvases live in plain memory; a GPU-backed one on a software GL holds about
    // 2.5 times its pixels for a sheet that never changes.
    const g = canvas.getContext('2d', { willReadFrequently: true });
    if (!g) throw new Error('Atlas unavailable');
    g.imageSmoothingQuality = 'high';
    g.drawImage(image, 0, 0, width, height);
    return canvas;
  } finally {
    // The decoded source goes as soon as its pixels are copied.
    image.src = '';
    env.revokeUrl(source);
  }
}

function loadImageElement(url) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.decoding = 'async';
    image.onload = () => (image.naturalWidth > 0 ? resolve(image) : reject(new Error('Atlas unavailable')));
    image.onerror = () => reject(new Error('Atlas unavailable'));
    image.src = url;
  });
}

/** Releases a decoded sheet's pixels at once (a canvas's backing store, or a bitmap). */
export function disposeSheet(sheet) {
  try {
    if (typeof sheet?.getContext === 'function') {
      sheet.width = 0;
      sheet.height = 0;
      return;
    }
    sheet?.close?.();
  } catch {
    // An image element has nothing to release.
  }
}

/** The width of one frame in a loaded strip, from its height (a strip may be decoded smaller). */
export function frameWidthOf(sheet) {
  const height = sheet?.height ?? sheet?.naturalHeight ?? 0;
  return height > 0 ? (height * FRAME_WIDTH) / FRAME_HEIGHT : FRAME_WIDTH;
}

/** Frames in a loaded strip, at least 1; a pixel lost or gained by a resized decode is not a frame. */
export function framesInSheet(sheet) {
  const width = sheet?.width ?? sheet?.naturalWidth ?? 0;
  return Math.max(1, Math.floor((width + 1) / frameWidthOf(sheet)));
}
