// Fetches and decodes one sheet: a bitmap from the cached fetch, else an image element.
export async function loadSheet(url) {
  if (!url.startsWith('data:') && typeof fetch === 'function' && typeof createImageBitmap === 'function') {
    try {
      const response = await fetch(url, { cache: 'force-cache' });
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      return await createImageBitmap(await response.blob());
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

/** Frames in a loaded strip: width ÷ 360, at least 1. */
export function framesInSheet(sheet) {
  const width = sheet?.width ?? sheet?.naturalWidth ?? 0;
  return Math.max(1, Math.floor(width / 360));
}

/** Fetches a sheet into the HTTP cache without decoding it. */
export async function prefetchSheet(url) {
  if (typeof fetch !== 'function' || url.startsWith('data:')) return;
  const response = await fetch(url, { cache: 'force-cache' });
  await response.arrayBuffer();
}
