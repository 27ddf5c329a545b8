// Offline calendar moments: solar terms through the year and the shape of the working week.
import { packLine } from './packLine.js';

const term = (id, scenes, emotions, length, terms, zh, en, minQuietMs = 0) => packLine([id, scenes, emotions, length, zh, en,
  { weight: 1.65, cooldownMs: 14400000, minQuietMs, when: { solarTerms: terms.split(',') } }]);
const week = (id, scenes, emotions, weekdays, hourRange, weight, zh, en, minQuietMs = 0) => {
  const when = { weekdays };
  if (hourRange) when.hourRange = hourRange;
  return packLine([id, scenes, emotions, 'medium', zh, en, { weight, cooldownMs: 7200000, minQuietMs, when }]);
};

export const SEASON_LINES = [
  term('pack.season.01', 'arrive', 'calm', 'medium', 'lichun', '立春风解冻，新岁第一缕好思路也跟着发芽啦。',
    'Spring begins and frost thaws—fresh ideas are sprouting right on cue.'),
  term('pack.season.02', 'idle,pause', 'calm', 'medium', 'yushui', '雨水时节，空气润润的，卡住的思路也慢慢化开。',
    'Rain Water season—the air turns soft, and so do stuck thoughts.', 1500),
  term('pack.season.03', 'burst,run', 'playful', 'short', 'jingzhe', '惊蛰雷动，手速也醒啦！', 'Insects wake with spring thunder—so do your fingers!'),
  term('pack.season.04', 'break', 'caring', 'medium', 'guyu,qingming', '春雨正好，开窗闻闻雨后的青草味吧。',
    'Spring rain is perfect—open a window and smell the fresh grass.'),
  term('pack.season.05', 'arrive,tap', 'curious', 'short', 'lixia', '立夏到，今天写点明亮的？', 'Summer begins—write something bright today?'),
  term('pack.season.06', 'sustain', 'focused', 'medium', 'mangzhong,xiaoman', '小满芒种，正是埋头耕耘的时候。',
    'Grain Buds and Grain in Ear—the right time to keep your head down and tend the field.'),
  term('pack.season.07', 'break', 'caring', 'long', 'xiazhi', '夏至白昼最长，别全给了屏幕，出去晒两分钟太阳吧。',
    "The summer solstice brings the longest day—don't give it all to the screen. Step into the sun."),
  term('pack.season.08', 'rest,idle', 'calm', 'medium', 'dashu,xiaoshu', '暑气正盛，喝口凉水，慢下来也没关系。',
    'Peak summer heat—sip something cool; slowing down is fine.'),
  term('pack.season.09', 'arrive', 'calm', 'short', 'liqiu,chushu', '立秋了，风凉一点了。', "Autumn's arriving—the breeze is cooler."),
  term('pack.season.10', 'night', 'calm', 'medium', 'bailu', '白露夜凉，披件外套再写。',
    'White Dew nights are chilly—grab a jacket before writing on.', 10000),
  term('pack.season.11', 'sustain,pause', 'calm', 'medium', 'qiufen,chunfen', '昼夜平分的日子，工作和休息也对半分吧。',
    'Day and night are equal today—split work and rest evenly too.'),
  term('pack.season.12', 'break', 'caring', 'medium', 'shuangjiang,hanlu', '霜降寒露，手凉了就捧杯热茶暖一暖。',
    'Frost is near—warm cold hands around a hot cup of tea.'),
  term('pack.season.13', 'arrive', 'calm', 'medium', 'lidong', '立冬了，今天也把自己裹暖和再开工。',
    'Winter begins—bundle up warm before you start today.'),
  term('pack.season.14', 'idle,rest', 'sleepy,calm', 'medium', 'xiaoxue,daxue', '外面像要下雪，屋里的光标还暖暖地闪着。',
    'Snow may be on the way; in here the cursor still blinks warmly.'),
  term('pack.season.15', 'night', 'sleepy', 'long', 'dongzhi', '冬至夜最长，正适合早点钻进被窝，没写完的留给明天的太阳。',
    'The winter solstice brings the longest night—perfect for an early bed. Leave the rest for tomorrow.', 10000),
  term('pack.season.16', 'leave', 'caring', 'medium', 'dahan,xiaohan', '小寒大寒，出门记得戴围巾。', 'Deep winter—wear a scarf when you head out.'),
  week('pack.season.17', 'arrive', 'calm', [1], [6, 12], 1.75, '周一早安！不用一下冲太猛，先挑件最顺手的小事热身。',
    'Happy Monday morning! Start gentle—pick one easy win to warm up first.'),
  week('pack.season.18', 'tap,pause', 'curious', [1], [6, 12], 1.7, '这周的第一个想法是什么？先写下来再说。',
    "What's your first idea this week? Jot it down before it slips away."),
  week('pack.season.19', 'sustain,break', 'focused,caring', [3], null, 1.6, '周三过半，节奏稳住，也别忘了喝水。',
    "Wednesday—halfway there. Hold the pace and don't forget water."),
  week('pack.season.20', 'run,burst', 'playful', [5], [15, 19], 1.75, '周五下午手速明显变快了，是想早点收工吧？',
    'Friday afternoon speed boost—eager to wrap up early?'),
  week('pack.season.21', 'leave', 'caring', [5], [16, 23], 1.8, '周五辛苦啦，把工作留在这周，周末好好玩。',
    'Great work this Friday. Leave the work in this week and enjoy your weekend.'),
  packLine(['pack.season.22', 'break,leave', 'caring', 'short', '本周圆满通关，快去赴你的周末好心情吧！',
    "Week officially cleared—go enjoy every bit of your well-earned weekend!",
    { weight: 1.75, cooldownMs: 7200000, when: { weekdays: [5], hourRange: [17, 24] } }]),
  week('pack.season.23', 'arrive,idle', 'calm', [0, 6], [7, 21], 1.65, '周末也来写点东西？那就慢慢来，不赶时间。',
    'Writing on the weekend? Then take it slow—no deadlines here.'),
  week('pack.season.24', 'night', 'sleepy', [0], [21, 24], 1.7, '周日晚上了，早点睡，明天的自己会感谢你。',
    "Sunday night—sleep early; tomorrow's you will be grateful.", 10000),
];
