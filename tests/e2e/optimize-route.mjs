// The panel's requests to the model service as the page hands them to the program: recorded, and
// sent on to the address `where(apiBaseUrl)` gives, or answered here with a refusal when it gives
// none, so that no test request leaves this machine.
import { requestJson, runKeyOfPage, seal } from './sealed-bodies.mjs';

export async function routeOptimizeRequests(page, where) {
  const sent = [];
  await page.route('**/__kivo/invoke', async (route) => {
    const body = await requestJson(page, route.request());
    if (body.command !== 'stream_optimize_prompt') return route.continue();
    const { request } = body.args;
    sent.push(structuredClone(request));
    const target = where(request.apiBaseUrl);
    if (!target) {
      return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: false, error: 'not sent off this machine' }) });
    }
    request.apiBaseUrl = target;
    return route.continue({ postData: seal(await runKeyOfPage(page), '/__kivo/invoke', JSON.stringify(body)) });
  });
  return sent;
}
