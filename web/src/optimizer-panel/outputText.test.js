import { describe, expect, it } from 'vitest';
import { appendMissingHardConstraints, displayForm } from './outputText.js';

describe('display form of streamed text', () => {
  it.each([
    ['  plain answer', 'plain answer'],
    ['```markdown\n# Task\nDo it\n```  \n', '# Task\nDo it'],
    ['```\n# Task\nstill streaming', '# Task\nstill streaming'],
    ['```', '```'],
    ['Intro\n```js\ncode\n```', 'Intro\n```js\ncode\n```'],
  ])('%j shows as %j', (text, shown) => {
    expect(displayForm(text)).toBe(shown);
  });
});

describe('appending lost must-keep tokens', () => {
  it.each([
    ['a fox in snow', ['8k', '--ar 16:9'], false, 'a fox in snow, 8k --ar 16:9'],
    ['a fox in snow', ['--ar 16:9'], true, 'a fox in snow --ar 16:9'],
    ['一只狐狸。\n\n', ['4k'], false, '一只狐狸。 4k'],
    ['', ['x', 'y'], true, ', x, y'],
    ['## Task\nbody', ['src/main.rs'], true, '## Task\nbody, src/main.rs'],
  ])('plain %j + %j', (output, missing, english, expected) => {
    expect(appendMissingHardConstraints(output, missing, english)).toBe(expected);
  });

  it('adds a heading and instruction to Markdown output, in the locale', () => {
    expect(appendMissingHardConstraints('# Task\nBuild it\n', ['src/main.rs', '--release'], true)).toBe(
      '# Task\nBuild it\n\n# Preserved Hard Constraints\n- Strictly preserve and honor these exact identifiers, flags, paths, and metrics from the raw request without renaming or altering them: `src/main.rs`, `--release`.',
    );
    expect(appendMissingHardConstraints('# 任务\n构建', ['src/main.rs', '8k'], false)).toBe(
      '# 任务\n构建\n\n# 补充硬性约束（源自原始输入）\n- 执行时请严格保留并对齐以下源自原始输入的专有标识符、路径参数与量化指标，禁止擅自改名或省略：`src/main.rs`、`8k`。',
    );
  });

  it('extends an existing heading with one more line, and leaves output alone when nothing is missing', () => {
    const once = appendMissingHardConstraints('# Task\nx', ['a'], true);
    expect(appendMissingHardConstraints(once, ['b'], true)).toBe(`${once}\n- \`b\``);
    expect(appendMissingHardConstraints('keep\n\n', [], true)).toBe('keep\n\n');
  });
});
