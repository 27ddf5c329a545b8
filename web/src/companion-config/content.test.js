// Checks on the shipped words: every preset and pack composes cleanly, stays within its limits and
// reads like writing rather than filler.
import { describe, expect, it } from 'vitest';
import { BUILTIN_COMPANION_PROFILE } from './builtinProfile.js';
import { matchesWhen } from './calendar.js';
import { composeCompanionConfig } from './composer.js';
import { lengthClassOf } from './merge.js';
import { validateCompanionPack } from './pack.js';
import { BUILTIN_WORD_PACKS, SKIN_TONE_PACKS } from './packs/builtinPacks.js';
import { PERSONA_CATALOG, presetById } from './presets/catalog.js';
import { codePointLength, SCENES } from './schema.js';

const NOON = new Date(2026, 5, 10, 12).getTime();
const composeWith = (overlay, now = NOON, activeSkin = 'classic') =>
  composeCompanionConfig({ now, activeSkin, snapshot: { customOverlay: JSON.stringify(overlay) } });
const ALL_PACKS = [...BUILTIN_WORD_PACKS, ...Object.values(SKIN_TONE_PACKS)];
const PLACEHOLDER = /todo|tbd|lorem|xxx|placeholder|\?\?|\{|\}|\$|line \d|文本|台词\d/i;

function expectReadable(lines) {
  for (const locale of ['zh-CN', 'en']) {
    const texts = lines.map((l) => l.text[locale]);
    for (const t of texts) expect(t, t).not.toMatch(PLACEHOLDER);
    expect(new Set(texts).size, `${locale} texts repeat`).toBe(texts.length);
    // Lines that open the same way read like a template.
    const openings = texts.map((t) => Array.from(t).slice(0, locale === 'en' ? 12 : 5).join(''));
    expect(new Set(openings).size, `${locale} openings repeat`).toBe(openings.length);
  }
}

describe('persona presets', () => {
  it.each(PERSONA_CATALOG.map((p) => [p.id]))('%s alone composes to exactly its own dialogue', (id) => {
    const preset = presetById(id);
    const { config, quarantined } = composeWith({ activePresetId: id });
    expect(quarantined).toEqual([]);
    expect(config.dialogue.map((l) => l.id)).toEqual(preset.dialogue.map((l) => l.id));
    expect(config.persona.voice.maxChars).toEqual(preset.persona.voice.maxChars);
  });

  it.each(PERSONA_CATALOG.slice(1).map((p) => [p.id]))('%s has three readable lines per scene within its limits', (id) => {
    const preset = presetById(id);
    expect(preset.dialogue).toHaveLength(36);
    expect(preset.dialogue.map((l) => l.scenes[0])).toEqual(SCENES.flatMap((s) => [s, s, s]));
    const { maxChars } = preset.persona.voice;
    for (const line of preset.dialogue) {
      expect(codePointLength(line.text['zh-CN']), line.id).toBeLessThanOrEqual(maxChars['zh-CN']);
      expect(codePointLength(line.text.en), line.id).toBeLessThanOrEqual(maxChars.en);
    }
    for (const scene of SCENES) {
      const [short, , long] = preset.dialogue.filter((l) => l.scenes[0] === scene);
      expect(codePointLength(short.text['zh-CN']), scene).toBeLessThan(codePointLength(long.text['zh-CN']));
    }
    expectReadable(preset.dialogue);
  });

  it('passes validation under every tempo and with every pack mounted', () => {
    for (const preset of PERSONA_CATALOG) {
      for (const tempoMode of ['silent', 'balanced', 'lively']) {
        const { config, quarantined } = composeWith({ activePresetId: preset.id, tempoMode,
          activePackIds: BUILTIN_WORD_PACKS.map((p) => p.id) }, NOON, preset.recommendedSkin);
        expect(quarantined).toEqual([]);
        expect(config.dialogue.length).toBeGreaterThan(preset.dialogue.length);
      }
    }
  });
});

describe('the default profile dialogue', () => {
  it('keeps each line in its length class and reads without repetition', () => {
    for (const line of BUILTIN_COMPANION_PROFILE.dialogue) {
      expect(lengthClassOf(line.text['zh-CN']), line.id).toBe(line.length);
    }
    expectReadable(BUILTIN_COMPANION_PROFILE.dialogue);
  });
});

describe('built-in word packs', () => {
  it('hold 88 lines that the pack validator keeps unchanged', () => {
    expect(ALL_PACKS.reduce((n, p) => n + p.dialogue.length, 0)).toBe(88);
    for (const pack of ALL_PACKS) {
      const { pack: checked, quarantine } = validateCompanionPack(JSON.stringify(pack), pack.id);
      expect(quarantine).toEqual([]);
      expect(checked.dialogue).toEqual(pack.dialogue);
    }
    expectReadable(ALL_PACKS.filter((p) => p.id !== 'pack.guochao_elegance').flatMap((p) => p.dialogue));
  });

  it('mirror the skin lines in the collection under prefixed ids', () => {
    const collection = BUILTIN_WORD_PACKS.find((p) => p.id === 'pack.guochao_elegance');
    const skinLines = ['qingci', 'jinli', 'shanhai'].flatMap((s) => SKIN_TONE_PACKS[s].dialogue);
    expect(collection.dialogue).toEqual(skinLines.map((l) => ({ ...l, id: `guochao.${l.id}` })));
  });

  it('merge every line on a day its calendar condition holds', () => {
    const hours = Array.from({ length: 24 * 400 }, (_, h) => new Date(2026, 0, 1, h).getTime());
    for (const pack of ALL_PACKS) {
      for (const line of pack.dialogue) {
        const when = hours.find((t) => matchesWhen(line.when, t));
        expect(when, `${line.id} never applies`).toBeDefined();
        const skin = Object.keys(SKIN_TONE_PACKS).find((s) => SKIN_TONE_PACKS[s] === pack) ?? 'classic';
        const activePackIds = pack.builtin && BUILTIN_WORD_PACKS.includes(pack) ? [pack.id] : [];
        const merged = composeWith({ activePackIds }, when, skin).config.dialogue.find((l) => l.id === line.id);
        expect(merged, line.id).toBeDefined();
        expect(merged.scenes).toEqual(line.scenes);
        expect([...merged.emotions].sort()).toEqual([...line.emotions].sort());
      }
    }
  });
});
