// A scripted chat-completions server on 127.0.0.1 for the panel's end-to-end tests. Each request
// takes the next queued answer (or a short default); streaming answers go out as server-sent events,
// one content delta per piece, with a pause between pieces.
import { createServer } from 'node:http';
import { closeServer } from './harness.mjs';

const sse = (content) => `data: ${JSON.stringify({ choices: [{ index: 0, delta: { content } }] })}\n\n`;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function startChatServer() {
  const queue = [];
  const requests = [];
  // Answers held back (`hold`) until the server closes: a model that takes longer than any test.
  const held = new Set();
  const server = createServer(async (request, response) => {
    let body = '';
    for await (const piece of request) body += piece;
    let json = null;
    try {
      json = JSON.parse(body);
    } catch {
      // Recorded as it came.
    }
    requests.push({ method: request.method, url: request.url, headers: request.headers, body: json ?? body });
    const answer = queue.shift() ?? { pieces: ['ok'] };
    if (answer.hold) {
      await new Promise((release) => held.add(release));
      return;
    }
    if (answer.status && answer.status !== 200) {
      response.writeHead(answer.status, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify(answer.error ?? { error: { message: 'refused' } }));
      return;
    }
    if (typeof answer.html === 'string') {
      // A portal or proxy page answering in the API's place.
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      response.end(answer.html);
      return;
    }
    if (!json?.stream) {
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify({ choices: [{ index: 0, message: { role: 'assistant', content: 'pong' } }] }));
      return;
    }
    response.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
    for (const [index, piece] of answer.pieces.entries()) {
      // `holds`: {index: promise}, the piece at that index waits for the promise.
      if (answer.holds?.[index]) await answer.holds[index];
      response.write(sse(piece));
      if (answer.delayMs) await sleep(answer.delayMs);
    }
    response.end('data: [DONE]\n\n');
  });
  await new Promise((ready) => server.listen(0, '127.0.0.1', ready));
  const { port } = server.address();
  return {
    base: `http://127.0.0.1:${port}/v1`,
    requests,
    /** Queues the answer of the next request: {pieces, delayMs, holds}, {status, error}, {html} or {hold: true}. */
    enqueue: (answer) => queue.push(answer),
    close: () => {
      for (const release of held) release();
      held.clear();
      return closeServer(server);
    },
  };
}
