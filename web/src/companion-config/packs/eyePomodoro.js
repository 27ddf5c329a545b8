// Gentle eye, posture and Pomodoro reminders.
import { packLine } from './packLine.js';

const line = (id, scene, emotion, length, weight, zh, en, minQuietMs = 0) =>
  packLine([id, scene, emotion, length, zh, en, { weight, cooldownMs: 1200000, minQuietMs }]);

export const EYE_LINES = [
  line('pack.eye.01', 'arrive', 'calm', 'medium', 1.25, '坐下前先调一下屏幕高度，和视线齐平最好。', 'Before settling in, raise the screen to eye level.'),
  line('pack.eye.02', 'tap', 'calm', 'short', 1.25, '肩膀放松。', 'Relax your shoulders.'),
  line('pack.eye.03', 'run', 'focused', 'short', 1.2, '写得顺，也记得眨眼。', 'Flowing nicely—remember to blink.'),
  line('pack.eye.04', 'sustain', 'calm', 'medium', 1.3, '专心的时候最容易忘记眨眼，多眨几下吧。', 'Focus makes us forget to blink. Blink a few times.'),
  line('pack.eye.05', 'sustain', 'focused', 'medium', 1.25, '这个番茄钟已经过半，保持住。', 'Halfway through this Pomodoro. Keep it up.'),
  line('pack.eye.06', 'pause', 'calm', 'medium', 1.3, '趁停顿，看看二十英尺外的东西二十秒。', 'While paused, look at something 20 feet away for 20 seconds.', 1800),
  line('pack.eye.07', 'pause', 'curious', 'short', 1.25, '背挺直了吗？', 'Is your back straight?', 1800),
  line('pack.eye.08', 'rest', 'calm', 'medium', 1.25, '闭上眼睛，用温热的掌心捂一会儿。', 'Close your eyes and cup them with warm palms.'),
  line('pack.eye.09', 'rest', 'sleepy', 'short', 1.25, '眼皮好沉……', 'Heavy eyelids...'),
  line('pack.eye.10', 'idle', 'calm', 'medium', 1.25, '离开屏幕时，让眼睛也看看远处。', 'Away from the screen? Let your eyes rest on something far.', 12000),
  line('pack.eye.11', 'break', 'caring', 'long', 1.65, '满一个番茄钟啦！离开座位走两步，眼睛和思路一起透透气。',
    'Full Pomodoro done! Stand up for a short walk to refresh your eyes.'),
  line('pack.eye.12', 'break', 'caring', 'medium', 1.6, '转转脖子，左三圈，右三圈。', 'Roll your neck: three circles left, three right.'),
  line('pack.eye.13', 'break', 'caring', 'long', 1.6, '试试二十二十二十：每二十分钟，看向二十英尺外，持续二十秒。',
    'Try 20-20-20: every 20 minutes, look 20 feet away for 20 seconds.'),
  line('pack.eye.14', 'break', 'caring', 'medium', 1.6, '起来接杯水，顺便活动一下脚踝。', 'Fetch some water and flex your ankles on the way.'),
  line('pack.eye.15', 'break', 'caring', 'short', 1.55, '该站起来啦。', 'Time to stand up.'),
  line('pack.eye.16', 'night', 'calm', 'medium', 1.4, '夜里把屏幕亮度调低一点，眼睛会舒服些。', 'At night, dim the screen a little—your eyes will thank you.', 12000),
  line('pack.eye.17', 'night', 'sleepy', 'long', 1.45, '已经很晚了，眼睛干涩就是在提醒你：今天到这里吧。', "It's late. Dry eyes are a signal: let's call it a day.", 12000),
  line('pack.eye.18', 'night', 'sleepy', 'short', 1.4, '眼睛该睡了。', 'Your eyes need sleep.', 12000),
  line('pack.eye.19', 'longIdle', 'calm', 'medium', 1.3, '离开了一会儿？回来先远眺一下再开工。', 'Been away? Look into the distance before diving back in.', 60000),
  line('pack.eye.20', 'leave', 'caring', 'short', 1.35, '记得让眼睛休息。', 'Give your eyes a rest.'),
];
