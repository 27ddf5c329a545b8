import { describe, expect, it } from 'vitest';
import { validateCompanionProfile } from './validator.js';
import { formatCompanionProfile } from './layout.js';
import { BUILTIN_COMPANION_PROFILE, BUILTIN_COMPANION_TEXT, builtinProfileCopy } from './builtinProfile.js';

const check = (doc) => () => validateCompanionProfile(JSON.stringify(doc));
const withDoc = (edit) => {
  const doc = builtinProfileCopy();
  edit(doc);
  return check(doc);
};
const msg = (path, reason) => `Companion profile ${path} ${reason}`;
const TEXT_REASON = (max) => `must be a nonempty single line of plain text up to ${max} characters without URLs or markup`;

describe('the built-in default profile', () => {
  it('passes and is stored exactly in its file layout', () => {
    expect(BUILTIN_COMPANION_PROFILE.rules).toHaveLength(24);
    expect(BUILTIN_COMPANION_PROFILE.dialogue).toHaveLength(108);
    expect(formatCompanionProfile(BUILTIN_COMPANION_PROFILE)).toBe(BUILTIN_COMPANION_TEXT);
  });
});

describe('validateCompanionProfile shape errors', () => {
  it.each([
    ['oversized text', () => validateCompanionProfile(' '.repeat(262145)), msg('$', 'must be UTF-8 JSON of at most 256 KiB')],
    ['not JSON', () => validateCompanionProfile('{'), msg('$', 'is not valid JSON')],
    ['not an object', () => validateCompanionProfile('[]'), msg('$', 'must be an object')],
    ['unknown field', withDoc((d) => { d.persona.extra = {}; }), msg('$.persona.extra', 'is an unknown field')],
    ['unknown before missing', withDoc((d) => { delete d.states.ack; d.states.bogus = 1; }), msg('$.states.bogus', 'is an unknown field')],
    ['missing key', withDoc((d) => { delete d.thresholds.historySize; }), msg('$.thresholds.historySize', 'is required')],
    ['version', withDoc((d) => { d.version = 2; }), msg('$.version', 'must be 1')],
    ['boolean', withDoc((d) => { d.persona.voice.emoticons = 'no'; }), msg('$.persona.voice.emoticons', 'must be a boolean')],
    ['integer bound', withDoc((d) => { d.thresholds.sustainMs = 90000000; }),
      msg('$.thresholds.sustainMs', 'must be an integer between 1000 and 86400000')],
    ['fraction where integer', withDoc((d) => { d.rules[3].priority = 1.5; }), msg('$.rules[3].priority', 'must be an integer between 0 and 100')],
    ['finite number', withDoc((d) => { d.rules[0].weight = 0; }), msg('$.rules[0].weight', 'must be a finite number between 0.001 and 1000')],
    ['set member', withDoc((d) => { d.rules[3].from[0] = 'ceiling'; }),
      msg('$.rules[3].from[0]', 'must be one of offWall, ready, ack, rhythm, focus, listening, resting')],
    ['keep allowed only in to', withDoc((d) => { d.rules[2].to = 'nowhere'; }),
      msg('$.rules[2].to', 'must be one of offWall, ready, ack, rhythm, focus, listening, resting, keep')],
    ['empty list', withDoc((d) => { d.dialogue[0].emotions = []; }), msg('$.dialogue[0].emotions', 'must contain between 1 and 6 entries')],
    ['duplicate member', withDoc((d) => { d.dialogue[0].scenes = ['arrive', 'arrive']; }), msg('$.dialogue[0].scenes', 'contains a duplicate')],
    ['identifier', withDoc((d) => { d.dialogue[0].id = 'line..double'; }),
      msg('$.dialogue[0].id', 'must be a short identifier containing letters, numbers, dots, underscores or hyphens')],
  ])('%s', (_name, run, expected) => {
    expect(run).toThrow(expected);
  });

  it.each([
    ['a www word', 'see www.example'],
    ['a line break', 'two\nlines'],
    ['a URL', 'go to https://x'],
    ['markup', 'hi <b>there</b>'],
    ['a script word', 'javascript:alert'],
    ['a protocol-relative link', 'at //host'],
    ['blank text', '   '],
  ])('rejects a line text with %s', (_name, text) => {
    expect(withDoc((d) => { d.dialogue[0].text.en = text; })).toThrow(msg('$.dialogue[0].text.en', TEXT_REASON(320)));
  });

  it('counts code points, so a text of exactly maxChars with an emoji passes and one more fails', () => {
    const exact = `${'好'.repeat(31)}🦊`;
    expect(withDoc((d) => { d.dialogue[0].text['zh-CN'] = exact; })).not.toThrow();
    expect(withDoc((d) => { d.dialogue[0].text['zh-CN'] = `${exact}好`; }))
      .toThrow(msg('$.dialogue[0].text.zh-CN', 'exceeds persona.voice.maxChars'));
  });
});

describe('validateCompanionProfile relations', () => {
  const shadowed = { id: 'tap.x', scene: 'tap', from: ['ready'], to: 'ack', emotion: 'curious', gesture: 'still',
    priority: 40, weight: 1, cooldownMs: 0, durationMs: 0, speakChance: 0 };

  it.each([
    ['threshold order', (d) => { d.thresholds.listenMs = 600; },
      msg('$.thresholds', 'requires comboGapMs < listenMs < restMs < idleMs < longIdleMs')],
    ['sustain vs combo gap', (d) => { d.thresholds.sustainMs = 1000; d.thresholds.comboGapMs = 1000; d.thresholds.listenMs = 1500; },
      msg('$.thresholds.sustainMs', 'must exceed the combo gap')],
    ['break reset', (d) => { d.thresholds.breakResetMs = 2700000; }, msg('$.thresholds.breakResetMs', 'must be shorter than breakMs')],
    ['night bounds', (d) => { d.thresholds.nightEnd = 22; }, msg('$.thresholds.nightEnd', 'must differ from nightStart')],
    ['arrival', (d) => { d.rules[0].from = ['ready']; }, msg('$.rules[0]', 'must enter a wall state from offWall on arrival')],
    ['departure', (d) => { d.rules[22].to = 'ready'; }, msg('$.rules[22]', 'must leave a wall state for offWall')],
    ['attachment elsewhere', (d) => { d.rules[2].from = ['offWall']; },
      msg('$.rules[2]', 'may change wall attachment only on arrival or departure')],
    ['gesture time', (d) => { d.rules[2].durationMs = 0; }, msg('$.rules[2].durationMs', 'must allow time for the gesture')],
    ['missing scene', (d) => { d.rules = d.rules.filter((r) => r.scene !== 'night'); },
      msg('$.rules', 'requires a reaction for scene night')],
    ['shadowed rule', (d) => { d.rules.push(shadowed); }, msg('$.rules', 'contains permanently shadowed reaction tap.x')],
    ['unreachable state', (d) => { d.rules = d.rules.filter((r) => r.scene !== 'sustain'); d.rules.push({ ...d.rules[4], id: 'sustain.only', scene: 'sustain', to: 'rhythm' }); },
      msg('$.rules', 'cannot reach state focus from offWall')],
    ['no way out', (d) => { for (const r of d.rules) if (r.scene === 'leave') r.from = r.from.filter((s) => s !== 'resting'); },
      msg('$.rules', 'cannot leave wall state resting')],
    ['duplicate id', (d) => { d.dialogue[5].id = 'tap.listen'; }, msg('$.rules / $.dialogue', 'contains duplicate ID tap.listen')],
    ['catchphrase', (d) => { d.persona.voice.catchphrase.en = 'x'.repeat(89); }, msg('$.persona.voice.catchphrase.en', 'exceeds maxChars')],
    ['duplicate text after trim and NFC', (d) => { d.dialogue[1].text['zh-CN'] = ` ${d.dialogue[0].text['zh-CN'].normalize('NFD')} `; },
      msg('$.dialogue[1].text.zh-CN', 'duplicates an existing line in arrive')],
    ['quiet time in tap', (d) => { d.dialogue[9].minQuietMs = 700; }, msg('$.dialogue[9].minQuietMs', 'cannot be reached during scene tap')],
    ['emotion without reaction', (d) => { d.dialogue[0].emotions = ['sleepy']; },
      msg('$.dialogue[0].scenes', "has no reaction matching the line's emotions in arrive")],
    ['extra emotion without reaction', (d) => { d.dialogue[0].emotions = ['calm', 'sleepy']; },
      msg('$.dialogue[0].emotions', 'has no matching reaction for sleepy')],
    ['speaking rule without line', (d) => { d.dialogue = d.dialogue.filter((l) => !(l.scenes.includes('break'))); },
      msg('$.dialogue', 'requires dialogue for scene break')],
    ['speaking emotion uncovered', (d) => { d.dialogue = d.dialogue.filter((l) => !(l.scenes.includes('leave') && l.emotions.includes('caring'))); },
      msg('$.dialogue', 'has no matching line for reaction leave.goodbye')],
  ])('%s', (_name, edit, expected) => {
    expect(withDoc(edit)).toThrow(expected);
  });

  it('accepts the boundary cases the relations allow', () => {
    expect(withDoc((d) => { d.dialogue[9].minQuietMs = 650; })).not.toThrow();
    // the same text in two different scenes is fine
    expect(withDoc((d) => { d.dialogue[9].text = { ...d.dialogue[0].text }; })).not.toThrow();
    // a lower rule that speaks with an emotion no higher always-ready speaker has stays live
    expect(withDoc((d) => {
      d.rules.push({ ...shadowed, emotion: 'playful', speakChance: 0.2 });
      d.dialogue.push({ ...d.dialogue[9], id: 'line.tap.extra', emotions: ['playful'], text: { 'zh-CN': '嘿嘿。', en: 'Hehe.' } });
    })).not.toThrow();
  });

  it('rebuilds the document in schema order', () => {
    const doc = builtinProfileCopy();
    const reordered = { dialogue: doc.dialogue, rules: doc.rules, states: doc.states, thresholds: doc.thresholds,
      persona: doc.persona, version: 1 };
    expect(Object.keys(validateCompanionProfile(JSON.stringify(reordered))))
      .toEqual(['version', 'persona', 'thresholds', 'states', 'rules', 'dialogue']);
  });
});
