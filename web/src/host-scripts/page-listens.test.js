// A page's listeners: the names it listens to reach the program as one numbered report per turn,
// within the program's bounds, and events reach every listener of their name.
import { describe, expect, it } from 'vitest';
import { listenScript } from '../test-support/hostScripts.js';

function listens(sendReport, bounds = { MAX_NAME: 16, MAX_EVENTS: 3 }) {
  const window = { crypto: globalThis.crypto };
  return new Function('window', 'sendReport', `${listenScript(bounds)}\nreturn { addListener: addListener, deliverEvent: deliverEvent };`)(
    window, sendReport);
}

describe('the listen reports', () => {
  it('coalesce a turn\'s listens into one report and change only with the set of names', async () => {
    const reports = [];
    const page = listens((report) => { reports.push(report); return Promise.resolve(); });
    const seen = [];
    const [stopA1, stopA2] = await Promise.all([
      page.addListener('kivo://a', (e) => seen.push(`a1 ${e.payload}`)),
      page.addListener('kivo://a', (e) => seen.push(`a2 ${e.payload}`)),
      page.addListener('kivo://b', () => { throw new Error('a page handler failed'); }),
      page.addListener('not a name', () => seen.push('never')),
      page.addListener('kivo://much-too-long-a-name', () => seen.push('never')),
    ]);
    expect(reports.map((r) => [r.seq, r.events])).toEqual([[1, ['kivo://a', 'kivo://b']]]);
    expect(reports[0].document).toMatch(/^[0-9a-f]{32}$/);

    page.deliverEvent('kivo://b', 0);
    page.deliverEvent('kivo://a', 1);
    stopA1();
    stopA1();
    await Promise.resolve();
    expect(reports).toHaveLength(1);
    page.deliverEvent('kivo://a', 2);
    stopA2();
    await Promise.resolve();
    page.deliverEvent('kivo://a', 3);
    expect(seen).toEqual(['a1 1', 'a2 1', 'a2 2']);
    expect(reports.map((r) => [r.seq, r.events])).toEqual([[1, ['kivo://a', 'kivo://b']], [2, ['kivo://b']]]);
  });

  it('hold no more names than the program takes, and a refused report still hands out stops', async () => {
    const reports = [];
    const page = listens((report) => { reports.push(report); return Promise.reject(new Error('refused')); });
    const stops = await Promise.all(['kivo://1', 'kivo://2', 'kivo://3', 'kivo://4'].map((name) => page.addListener(name, () => {})));
    expect(stops.every((stop) => typeof stop === 'function')).toBe(true);
    expect(reports.map((r) => r.events)).toEqual([['kivo://1', 'kivo://2', 'kivo://3']]);
  });
});
