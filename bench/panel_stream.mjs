// The optimizer page under a long streamed answer: a headless host of its own, a scripted
// chat-completions server sending a 20,000-character answer in small pieces, and Chromium showing
// the page. Prints the time from the first piece leaving the server to its text painted, the page's
// main-thread time per piece, and the longest task against the 50 ms budget of a responsive page.
import { createServer } from 'node:http';
import { launchBrowser, signIn } from '../tests/e2e/harness.mjs';
import { freshHome, invokeOn, startHost } from '../tests/e2e/own-host.mjs';

const [program] = process.argv.slice(2);
const PIECES = 1000;
const PIECE = 'abcdefghijklmnopqr ';
const GAP_MS = 4;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const line = (content) => `data: ${JSON.stringify({ choices: [{ index: 0, delta: { content } }] })}\n\n`;

let firstSentAt = 0;
const chat = createServer(async (request, response) => {
  for await (const piece of request) void piece;
  response.writeHead(200, { 'Content-Type': 'text/event-stream' });
  firstSentAt = Date.now();
  response.write(line('FIRSTPIECE '));
  for (let i = 1; i < PIECES; i += 1) {
    // Markdown-like: a paragraph break every twenty pieces.
    response.write(line(i % 20 === 0 ? 'end of point.\n\n' : PIECE.slice(0, 20 - (i % 2))));
    await sleep(GAP_MS);
  }
  response.end('data: [DONE]\n\n');
});
await new Promise((ready) => chat.listen(0, '127.0.0.1', ready));

const dirs = freshHome();
const running = await startHost(dirs, { program });
const browser = await launchBrowser();
try {
  await signIn(browser, running);
  await invokeOn(running, 'save_user_preferences', {
    preferences: {
      schemaVersion: 2,
      onboarding: { status: 'completed', completedVersion: '2.1.7', updatedAtMs: 1 },
      magicOptimize: { triageMode: 'off' },
      clientProfile: {
        locale: 'en',
        thinkingDepthMap: { rigor: 'direct' },
        modelSettings: {
          providerMode: 'custom', customBaseUrl: `http://127.0.0.1:${chat.address().port}/v1`,
          customModelName: 'bench', customApiKey: 'sk-bench',
        },
      },
    },
  });
  const page = await browser.newPage();
  await page.goto(`${running.base}/optimizer.html`);
  await page.waitForSelector('.kivo-prompt-input');
  await page.evaluate(() => {
    window.__longTasks = [];
    new PerformanceObserver((list) => window.__longTasks.push(...list.getEntries().map((e) => e.duration)))
      .observe({ type: 'longtask', buffered: false });
    window.__firstPainted = new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        if (document.querySelector('.kivo-output-text')?.textContent.includes('FIRSTPIECE')) {
          observer.disconnect();
          requestAnimationFrame(() => setTimeout(() => resolve(Date.now()), 0));
        }
      });
      observer.observe(document.body, { subtree: true, childList: true, characterData: true });
    });
  });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const taskTime = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;

  await page.fill('.kivo-prompt-input', 'write a long essay');
  const before = await taskTime();
  await page.click('.kivo-generate-btn');
  const painted = await page.evaluate(() => window.__firstPainted);
  await page.waitForFunction(() => !document.querySelector('.kivo-generate-btn').disabled, null, { timeout: 60000 });
  const busy = (await taskTime()) - before;
  const shown = await page.evaluate(() => document.querySelector('.kivo-output-text').textContent.length);
  const longTasks = await page.evaluate(() => window.__longTasks);
  const longest = longTasks.length ? Math.max(...longTasks) : 0;

  console.log(`answer: ${PIECES} pieces, ${shown} characters shown`);
  console.log(`first piece sent -> painted: ${painted - firstSentAt} ms`);
  console.log(`main thread per piece: ${((busy * 1000) / PIECES).toFixed(3)} ms (total ${(busy * 1000).toFixed(0)} ms)`);
  console.log(`long tasks over 50 ms: ${longTasks.length}; longest task ${longest.toFixed(0)} ms = ${(longest / 50).toFixed(2)}x the 50 ms budget`);
} finally {
  await browser.close();
  await running.stop();
  chat.close();
  dirs.remove();
}
