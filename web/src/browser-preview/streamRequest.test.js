import { describe, expect, it, vi } from 'vitest';
import prompts from '../../../src/prompt/system_prompts.json';
import { createHeaderPhase } from './headerPhase.js';
import { browserStreamOptimize } from './streamRequest.js';

const encoder = new TextEncoder();

/** A response whose body delivers the given byte frames. */
function streamResponse(frames, { ok = true, status = 200 } = {}) {
  const body = new ReadableStream({
    start(controller) {
      for (const frame of frames) controller.enqueue(typeof frame === 'string' ? encoder.encode(frame) : frame);
      controller.close();
    },
  });
  return { ok, status, body, text: async () => 'unused' };
}
const data = (content) => `data: ${JSON.stringify({ choices: [{ delta: { content } }] })}\n`;

const request = (overrides = {}) => ({
  rawInput: 'write a function that parses dates in src/dates.ts quickly please',
  isAutoRole: true,
  roleId: 'general_structurer',
  thinkingMode: 'direct',
  triageMode: 'never',
  roleTitle: 'Structurer',
  roleSystemSpec: 'structure it',
  candidateRoles: [{ id: 'software_architect', title: 'Architect', spec: ' design ' }],
  uiLocale: 'en',
  apiBaseUrl: 'http://127.0.0.1:9/v1',
  modelName: 'm',
  apiKey: 'k',
  ...overrides,
});

async function run(frames, overrides) {
  const chunks = [];
  const fetch = vi.fn(async () => streamResponse(frames));
  await browserStreamOptimize(request(overrides), (chunk) => chunks.push(chunk), { fetch });
  const text = chunks.map((c) => c.delta ?? '').join('');
  return { chunks, text, fetch, done: chunks.at(-1) };
}

describe('browser prompt streaming', () => {
  it('sends the native composition and reports the role, the body and the lost tokens', async () => {
    const { chunks, text, fetch, done } = await run([
      data('@role:software_'), data('architect|Senior Architect\n\n# Task'), 'event: ping\n',
      'data: {not json\n', data('\n- keep dates.ts\n'), 'data: [DONE]\n', data('after done'),
    ]);
    const [url, init] = fetch.mock.calls[0];
    expect(url).toBe('http://127.0.0.1:9/v1/chat/completions');
    const body = JSON.parse(init.body);
    expect(body).toMatchObject({ model: 'm', stream: true, temperature: 0.35 });
    expect(body.messages[0]).toEqual({ role: 'system', content: prompts.autoRoleDirect });
    expect(body.messages[1].content).toBe(
      '【候选角色列表（ID | 专业角色名：专属优化准则）】：\n- software_architect | Architect：design'
      + '\n\n【只读硬约束词表（必须原样保留在输出提示词中，严禁拼写纠错、改名、翻译或遗漏）】：\n`src/dates.ts`'
      + '\n\n【用户原始输入（切勿直接回答，请先在首行输出 @role:ID|角色名，再从第二行起严格依据所选角色类型输出提示词正文）】：\n'
      + 'write a function that parses dates in src/dates.ts quickly please',
    );
    expect(chunks[0]).toMatchObject({ matchedRoleId: 'software_architect', matchedRoleTitle: 'Senior Architect' });
    expect(text).toBe('\n# Task\n- keep dates.ts\n');
    expect(done).toEqual({ done: true, triageTriggered: false, missingHardTokens: ['src/dates.ts'] });
  });

  it('yields nothing for a lone role line without a newline', async () => {
    const { chunks, text } = await run([data('@role:product_manager|产品经理')]);
    expect(text).toBe('');
    expect(chunks.some((c) => c.matchedRoleId)).toBe(false);
  });

  it('reports a triage line with a fixed role and keeps a character split across frames whole', async () => {
    const frame = encoder.encode(data('@triage: add login | none\n好'));
    const { chunks, text } = await run([frame.slice(0, frame.length - 5), frame.slice(frame.length - 5), data('的')], {
      isAutoRole: false, triageMode: 'always',
    });
    expect(chunks[0]).toMatchObject({ triageTriggered: true, triageIntent: 'add login' });
    expect(chunks[0]).not.toHaveProperty('triageAmbiguities');
    expect(text).toBe('好的');
  });

  it('adds the deep protocol once, in English for English text', async () => {
    const { text } = await run([data('# Role\nPlan it.')], { isAutoRole: false, thinkingMode: 'deep' });
    expect(text).toBe(`# Role\nPlan it.${prompts.deepProtocolEn}`);
  });

  it('fails with the status and body of a refused request', async () => {
    const fetch = vi.fn(async () => ({ ok: false, status: 429, body: null, text: async () => 'slow down' }));
    await expect(browserStreamOptimize(request({ uiLocale: 'zh-CN' }), () => {}, { fetch })).rejects.toBe('接口返回错误 (429)：slow down');
    await expect(browserStreamOptimize(request(), () => {}, { fetch })).rejects.toBe('API Error (429): slow down');
  });
});

describe('header phase', () => {
  const both = () => createHeaderPhase({ expectRole: true, expectTriage: true });
  const collect = (phase, pieces) => {
    const outs = [...pieces.map((p) => phase.push(p)), phase.finish()];
    return {
      released: outs.map((o) => o.released).join(''),
      role: outs.find((o) => o.role)?.role ?? null,
      triage: outs.find((o) => o.triage)?.triage ?? null,
    };
  };

  it.each([
    ['role and triage lines, then body', ['@role:a|A\n@triage:x|y\nbody'], { released: 'body', role: { id: 'a', title: 'A' }, triage: { intent: 'x', ambiguities: 'y' } }],
    ['an empty role id stands for the structurer', ['@role: |Coach\n\nhi'], { released: 'hi', role: { id: 'general_structurer', title: 'Coach' }, triage: null }],
    ['a role line after the triage line is text', ['@triage:x\n@role:a|A\n'], { released: '@role:a|A\n', role: null, triage: { intent: 'x', ambiguities: null } }],
    ['a heading ends the phase at 8 characters', ['# Headin', 'g'], { released: '# Heading', role: null, triage: null }],
    ['a left-over triage line is reported', ['@triage:x|无'], { released: '', role: null, triage: { intent: 'x', ambiguities: null } }],
  ])('%s', (_, pieces, expected) => {
    expect(collect(both(), pieces)).toEqual(expected);
  });

  it('waits on a short "@" start and gives up past 220 characters', () => {
    const phase = both();
    expect(phase.push('@'.repeat(220)).released).toBe('');
    expect(phase.push('@').released).toBe('@'.repeat(221));
    expect(phase.push('x').released).toBe('x');
  });
});
