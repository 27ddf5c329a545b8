// Fetches and decodes one sheet: a bitmap from the cached fetch, else an image element.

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

/**
 * `frameHeight` below the art's height decodes the sheet at that size: at 1× a quarter of the
 * pixels to hold, and each frame drawn without resampling the art again.
 */
export async function loadSheet(url, frameHeight = FRAME_HEIGHT) {
  if (!url.startsWith('data:') && typeof fetch === 'function' && typeof createImageBitmap === 'function') {
    try {
      const response = await fetch(url, { cache: 'force-cache' });
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      const blob = await response.blob();
      if (frameHeight < FRAME_HEIGHT) return await createImageBitmap(blob, { resizeHeight: frameHeight, resizeQuality: 'high' });
      return await createImageBitmap(blob);
    } catch {
      // Fall through to the image element, which some web views decode where bitmaps fail.
    }
  }
  return loadImageElement(url);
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

export function disposeSheet(sheet) {
  try {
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
