// The built-in word packs: four the user can select, three mounted only through the skin link.
import { deepFreeze } from '../freeze.js';
import { PACK_FORMAT } from '../pack.js';
import { CODER_LINES } from './coderShield.js';
import { EYE_LINES } from './eyePomodoro.js';
import { SEASON_LINES } from './seasonalAlmanac.js';
import { JINLI_LINES, QINGCI_LINES, SHANHAI_LINES } from './skinLines.js';

const pack = (id, name, description, recommendedSkins, skinAutoBound, dialogue) => ({
  format: PACK_FORMAT,
  id,
  name,
  description,
  recommendedSkins,
  skinAutoBound,
  builtin: true,
  dialogue,
});

const SKIN_QINGCI = pack('pack.skin_qingci',
  { 'zh-CN': '青瓷雲鶴 · 雅言微包', en: 'Celadon Cranes Micro-Pack' },
  { 'zh-CN': '适配「青瓷雲鶴」皮肤的茶烟釉光与闲云意象台词。',
    en: 'Celadon tea glaze and drifting crane imagery paired with the Celadon Cranes skin.' },
  ['qingci'], 'qingci', QINGCI_LINES);
const SKIN_JINLI = pack('pack.skin_jinli',
  { 'zh-CN': '錦鯉燈會 · 吉庆微包', en: 'Koi Lantern Micro-Pack' },
  { 'zh-CN': '适配「錦鯉燈會」皮肤的灯火暖意与锦鲤好运彩蛋。',
    en: 'Warm lantern glow and lucky koi blessings paired with the Koi Lantern skin.' },
  ['jinli'], 'jinli', JINLI_LINES);
const SKIN_SHANHAI = pack('pack.skin_shanhai',
  { 'zh-CN': '山海星圖 · 观星微包', en: 'Shanhai Star Atlas Micro-Pack' },
  { 'zh-CN': '适配「山海星圖」皮肤的星盘经纬与山海守夜意象。',
    en: 'Astrolabe meridians and starlit watchfulness paired with Shanhai Star Atlas.' },
  ['shanhai'], 'shanhai', SHANHAI_LINES);

const GUOCHAO = pack('pack.guochao_elegance',
  { 'zh-CN': '国风雅言合集包', en: 'Classical Guochao Pack' },
  { 'zh-CN': '汇集青瓷茶烟、锦鲤灯火与山海星盘 12 句国风雅致台词。',
    en: '12 poetic lines uniting celadon tea steam, koi lanterns, and star charts.' },
  ['qingci', 'jinli', 'shanhai'], null,
  [...QINGCI_LINES, ...JINLI_LINES, ...SHANHAI_LINES].map((line) => ({ ...line, id: `guochao.${line.id}` })));
const CODER = pack('pack.coder_shield',
  { 'zh-CN': '码农深夜防破防包', en: 'Late-Night Dev Shield Pack' },
  { 'zh-CN': '专为调 Bug、贴报错栈、重构与深夜攻坚打造的 20 句懂行搭档台词。',
    en: '20 grounded dev-buddy lines for stack traces, flaky bugs, refactors, and late builds.' },
  [], null, CODER_LINES);
const EYE = pack('pack.eye_pomodoro',
  { 'zh-CN': '番茄钟护眼叮嘱包', en: 'Pomodoro & Eye-Care Pack' },
  { 'zh-CN': '遵循 20-20-20 护眼法则、眨眼润目、肩颈松弛与 45 分钟番茄钟温柔提醒。',
    en: '20 gentle reminders for 20-20-20 eye breaks, posture checks, hydration, and Pomodoro breaks.' },
  [], null, EYE_LINES);
const SEASONAL = pack('pack.seasonal_almanac',
  { 'zh-CN': '节气与时令彩蛋包', en: 'Solar Terms & Weekly Almanac Pack' },
  { 'zh-CN': '覆盖四季 16 节气、周一早安、周中续航、周五收工与周末慢享 24 句本地日历彩蛋。',
    en: '24 offline calendar Easter eggs for solar terms, Monday mornings, Friday sign-offs, and weekends.' },
  [], null, SEASON_LINES);

/** Selectable packs in display order. */
export const BUILTIN_WORD_PACKS = deepFreeze([GUOCHAO, CODER, EYE, SEASONAL]);

/** Skin id → the pack the skin link mounts. */
export const SKIN_TONE_PACKS = deepFreeze({ qingci: SKIN_QINGCI, jinli: SKIN_JINLI, shanhai: SKIN_SHANHAI });
