// A dev buddy for stack traces, flaky bugs, refactors and late builds.
import { packLine } from './packLine.js';

const Q12 = 12000;

export const CODER_LINES = [
  ['pack.coder.01', 'arrive', 'calm', 'short', '环境就绪，今天先拆哪个硬骨头？', "Environment's ready—which tough bug are we cracking first?"],
  ['pack.coder.02', 'tap', 'curious', 'medium', '这是在敲命令，还是在写注释？', 'Typing a command, or writing a comment?'],
  ['pack.coder.03', 'tap', 'calm', 'short', '慢慢敲，编译器不会跑。', "Type slowly—the compiler isn't going anywhere."],
  ['pack.coder.04', 'run', 'focused', 'medium', '思路接上了，这段逻辑写得很顺。', 'Connected—this logic is flowing nicely.'],
  ['pack.coder.05', 'run', 'playful', 'short', '代码在跳舞。', 'The code is dancing.'],
  ['pack.coder.06', 'burst', 'focused', 'medium', '手速飙起来了，回头记得补测试。', 'Fast fingers! Come back for the tests later.'],
  ['pack.coder.07', 'burst', 'playful', 'medium', '这手速，连 linter 都追不上。', "At this speed, even the linter can't keep up."],
  ['pack.coder.08', 'sustain', 'focused', 'long', '你已经在这个函数里深潜很久了，我帮你盯着时间，放心写。',
    "You've been deep in this function for a while. I'll watch the clock—keep going."],
  ['pack.coder.09', 'sustain', 'calm', 'medium', '稳住，大重构就是一行一行来的。', 'Steady—big refactors happen one line at a time.'],
  ['pack.coder.10', 'pause', 'curious', 'medium', '在看报错栈吗？先找第一行属于你自己代码的地方。',
    'Reading a stack trace? Find the first frame from your own code.', { minQuietMs: 1600 }],
  ['pack.coder.11', 'pause', 'calm', 'long', '卡住的时候，把问题讲给小黄鸭听，我也可以当那只鸭子。',
    "When stuck, explain it to a rubber duck. I'm happy to be the duck.", { minQuietMs: 1800 }],
  ['pack.coder.12', 'rest', 'calm', 'short', '让大脑在后台编译一会儿。', 'Let your brain compile in the background.'],
  ['pack.coder.13', 'idle', 'curious', 'medium', '在等 CI 跑完吗？我陪你一起等。', "Waiting on CI? I'll wait with you.", { minQuietMs: 10000 }],
  ['pack.coder.14', 'break', 'caring', 'long', '偶现的 Bug 最爱欺负累的人，起来走五分钟，回来可能就看出来了。',
    "Flaky bugs pick on tired people. Walk for five minutes—you might spot it when you're back.", { weight: 1.55 }],
  ['pack.coder.15', 'break', 'caring', 'medium', '喝口水，顺便让眼睛离开屏幕。', 'Drink some water and let your eyes leave the screen.', { weight: 1.5 }],
  ['pack.coder.16', 'night', 'sleepy', 'long', '深夜写的代码明早要再看一遍，先提交到分支，去睡吧。',
    'Late-night code deserves a morning review. Commit to a branch and get some sleep.', { minQuietMs: Q12, weight: 1.45 }],
  ['pack.coder.17', 'night', 'calm', 'medium', '夜深了，别在生产环境上动手。', "It's late—hands off production.", { minQuietMs: Q12 }],
  ['pack.coder.18', 'night', 'sleepy', 'short', '该关终端了。', 'Time to close the terminal.', { minQuietMs: Q12 }],
  ['pack.coder.19', 'longIdle', 'calm', 'short', '进程已挂起，等你回来。', "Process suspended until you're back.", { minQuietMs: 60000 }],
  ['pack.coder.20', 'leave', 'caring', 'medium', '今天的 Bug 留给明天的你，好好休息。', "Leave today's bugs for tomorrow's you. Rest well."],
].map(packLine);
