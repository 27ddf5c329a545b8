// Lines tied to the three decorated skins: celadon tea and cranes, koi lanterns, the star atlas.
import { packLine } from './packLine.js';

const lines = (rows) => rows.map(packLine);

export const QINGCI_LINES = lines([
  ['pack.qingci.01', 'arrive,rest', 'calm', 'medium', '青釉映天光，案上清茶刚冒第一缕白烟。',
    'Celadon glaze catches the light as fresh tea sends up its first wisp.'],
  ['pack.qingci.02', 'pause,idle', 'curious,calm', 'medium', '釉面上的冰裂纹，像极了你刚才停顿的思路。',
    'The crackle in the glaze looks just like your pausing thoughts.', { minQuietMs: 1500 }],
  ['pack.qingci.03', 'break', 'caring', 'medium', '茶烟袅袅，停笔啜一口，让眼睛歇歇。',
    'Tea steam curls upward—set the pen down, take a sip, rest your eyes.', { weight: 1.55 }],
  ['pack.qingci.04', 'sustain', 'focused,calm', 'medium', '白鹤立在釉里不动，你也写得这样稳。',
    'The crane in the glaze stands still; your writing is just as steady.'],
]);

export const JINLI_LINES = lines([
  ['pack.jinli.01', 'arrive,burst', 'calm,playful', 'medium', '锦鲤摆尾，灯笼一盏盏为你亮起来啦。',
    'The koi flicks its tail and lanterns light up one by one for you.'],
  ['pack.jinli.02', 'tap,run', 'curious,playful', 'medium', '每敲一下，池里就漾开一圈好运的涟漪。',
    'Each tap sends a ripple of good luck across the pond.'],
  ['pack.jinli.03', 'night', 'sleepy,calm', 'medium', '灯会散场了，锦鲤也沉到水底睡啦。',
    'The lantern fair is over; even the koi have sunk down to sleep.', { minQuietMs: 12000, weight: 1.5 }],
  ['pack.jinli.04', 'leave', 'calm,caring', 'short', '好运随你走。', 'Luck goes with you.'],
]);

export const SHANHAI_LINES = lines([
  ['pack.shanhai.01', 'arrive,sustain', 'curious,focused', 'medium', '星盘转到你这一格，今天的经纬已对准。',
    "The astrolabe turns to your square—today's meridians are aligned."],
  ['pack.shanhai.02', 'pause,idle', 'curious,calm', 'medium', '山海图上云雾未散，慢慢找下一座峰。',
    'Mist still veils the map of mountains and seas—find the next peak slowly.', { minQuietMs: 1500 }],
  ['pack.shanhai.03', 'night,longIdle', 'sleepy,calm', 'medium', '北斗替你守夜，山海都安静下来了。',
    'The Dipper keeps watch for you; mountains and seas have gone quiet.', { minQuietMs: 12000, weight: 1.5 }],
  ['pack.shanhai.04', 'break', 'caring', 'medium', '抬头望一眼远方，就当是看山看海。',
    'Look up at something far away—call it gazing at mountains and sea.', { weight: 1.5 }],
]);
