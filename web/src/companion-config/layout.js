// Writes a profile in the layout of the built-in default file: persona and thresholds one member
// per line, one line per state, rules over four lines, dialogue lines over three, arrays inline.

const inline = (value) => {
  if (Array.isArray(value)) return `[${value.map(inline).join(', ')}]`;
  if (typeof value === 'object' && value !== null) {
    return `{${Object.entries(value).map(([k, v]) => `${JSON.stringify(k)}: ${inline(v)}`).join(', ')}}`;
  }
  return JSON.stringify(value);
};

const members = (obj, keys) => keys.map((k) => `${JSON.stringify(k)}: ${inline(obj[k])}`).join(', ');

function expanded(value, indent) {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return inline(value);
  const pad = ' '.repeat(indent + 2);
  const body = Object.entries(value).map(([k, v]) => `${pad}${JSON.stringify(k)}: ${expanded(v, indent + 2)}`);
  return `{\n${body.join(',\n')}\n${' '.repeat(indent)}}`;
}

function block(items, groups) {
  const rows = items.map((item) => {
    const lines = groups.map((keys) => `      ${members(item, keys)}`);
    return `    {\n${lines.join(',\n')}\n    }`;
  });
  return `[\n${rows.join(',\n')}\n  ]`;
}

const RULE_GROUPS = [
  ['id', 'scene'],
  ['from', 'to'],
  ['emotion', 'gesture', 'priority', 'weight'],
  ['cooldownMs', 'durationMs', 'speakChance'],
];
const LINE_GROUPS = [
  ['id', 'scenes', 'emotions'],
  ['length', 'text'],
  ['weight', 'cooldownMs', 'minQuietMs'],
];

export function formatCompanionProfile(doc) {
  const states = Object.entries(doc.states).map(([k, v]) => `    ${JSON.stringify(k)}: ${inline(v)}`);
  const parts = [
    `  "version": ${inline(doc.version)}`,
    `  "persona": ${expanded(doc.persona, 2)}`,
    `  "thresholds": ${expanded(doc.thresholds, 2)}`,
    `  "states": {\n${states.join(',\n')}\n  }`,
    `  "rules": ${block(doc.rules, RULE_GROUPS)}`,
    `  "dialogue": ${block(doc.dialogue, LINE_GROUPS)}`,
  ];
  return `{\n${parts.join(',\n')}\n}\n`;
}
