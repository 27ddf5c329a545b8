// The pieces of a streamed chat-completions answer: "data:" lines of the body, decoded as UTF-8.

/** The content piece of one line, "[DONE]" as the marker DONE, or null for a line that carries none. */
export const DONE = Symbol('done');

export function pieceOfLine(line) {
  if (!line.startsWith('data:')) return null;
  const payload = line.slice('data:'.length).trim();
  if (payload === '[DONE]') return DONE;
  let parsed;
  try {
    parsed = JSON.parse(payload);
  } catch {
    return null;
  }
  const content = parsed?.choices?.[0]?.delta?.content;
  if (typeof content !== 'string') return null;
  const piece = content.replace(/\uFFFD/gu, '');
  return piece === '' ? null : piece;
}

/**
 * Calls onPiece for every piece of the body's stream until "[DONE]" or the end of the body. An
 * aborted `signal` cancels the body and rejects with its reason, whatever the fetch did with it.
 */
export async function readStreamPieces(body, onPiece, signal) {
  const reader = body.getReader();
  const decoder = new TextDecoder('utf-8');
  let pending = '';
  const take = (lines) => {
    for (const line of lines) {
      const piece = pieceOfLine(line);
      if (piece === DONE) return true;
      if (piece !== null) onPiece(piece);
    }
    return false;
  };
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    if (signal?.aborted) {
      await reader.cancel().catch(() => {});
      throw signal.reason;
    }
    pending += decoder.decode(value, { stream: true });
    const lines = pending.split('\n');
    pending = lines.pop();
    if (take(lines)) {
      await reader.cancel().catch(() => {});
      return;
    }
  }
  take([pending + decoder.decode()]);
}
