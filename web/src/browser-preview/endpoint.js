// The chat-completions address and headers the browser preview sends, as the native client does.

/** The base URL trimmed, without trailing "/", followed by "/chat/completions" unless it ends so. */
export function chatCompletionsUrl(baseUrl) {
  const base = String(baseUrl ?? '').trim().replace(/\/+$/u, '');
  return base.endsWith('/chat/completions') ? base : `${base}/chat/completions`;
}

export function requestHeaders(apiKey) {
  return { 'Content-Type': 'application/json', Authorization: `Bearer ${String(apiKey ?? '').trim()}` };
}

/** The body of a response as text; a failed read counts as an empty body. */
export async function responseText(response) {
  try {
    return await response.text();
  } catch {
    return '';
  }
}
