/** A failure (a thrown text, an Error, anything) as the text a page shows. */
export const failureText = (failure) => (typeof failure === 'string' ? failure : String(failure?.message ?? failure ?? ''));
