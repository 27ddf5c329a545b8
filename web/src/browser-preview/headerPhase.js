// Holds back the start of the model's text until its "@role:" and "@triage:" lines are read, reports
// them, and releases only the text that follows.
import { parseTriageHeaderLine } from './triage.js';
import { codePoints, trimStart } from './text.js';

const SHORTEST_BODY = 8;  // non-blank characters not starting with "@" can be no header
const LONGEST_HEADER = 220;

/** {id, title} of a "@role:" line; an empty id stands for the general structurer. */
export function parseRoleLine(line) {
  const t = line.trim();
  if (!t.startsWith('@role:')) return null;
  const rest = t.slice('@role:'.length);
  const bar = rest.indexOf('|');
  const id = (bar < 0 ? rest : rest.slice(0, bar)).trim();
  return { id: id || 'general_structurer', title: bar < 0 ? '' : rest.slice(bar + 1).trim() };
}

/**
 * `expectRole`: the model picks the role (none chosen by hand); `expectTriage`: inline triage is on.
 * push(piece) and finish() return {released, role, triage}.
 */
export function createHeaderPhase({ expectRole, expectTriage }) {
  let roleDone = !expectRole;
  let triageDone = !expectTriage;
  let buffer = '';
  const open = () => !(roleDone && triageDone);

  const endWith = (out, text) => {
    roleDone = true;
    triageDone = true;
    buffer = '';
    out.released += text;
    return out;
  };

  function push(piece) {
    const out = { released: '', role: null, triage: null };
    if (!open()) return endWith(out, piece);
    buffer += piece;
    for (let lf = buffer.indexOf('\n'); lf >= 0 && open(); lf = buffer.indexOf('\n')) {
      const line = buffer.slice(0, lf).trim();
      const rest = buffer.slice(lf + 1);
      const role = line.startsWith('@role:') ? parseRoleLine(line) : null;
      const triage = role || triageDone ? null : parseTriageHeaderLine(line);
      if (line === '') {
        buffer = rest;
      } else if (role) {
        out.role = role;
        roleDone = true;
        buffer = rest;
      } else if (triage) {
        out.triage = triage;
        roleDone = true;
        triageDone = true;
        buffer = rest;
      } else {
        return endWith(out, buffer);
      }
    }
    if (!open()) return endWith(out, buffer);
    const lead = trimStart(buffer);
    const leadLength = codePoints(lead).length;
    if ((leadLength >= SHORTEST_BODY && !lead.startsWith('@')) || codePoints(buffer).length > LONGEST_HEADER) {
      return endWith(out, buffer);
    }
    return out;
  }

  function finish() {
    const out = { released: '', role: null, triage: null };
    const rest = buffer;
    const wasOpen = open();
    endWith(out, '');
    if (!wasOpen || rest === '') return out;
    const line = rest.trim();
    const triage = line.startsWith('@role:') ? null : parseTriageHeaderLine(line);
    if (triage) out.triage = triage;
    else if (!line.startsWith('@role:')) out.released = rest;
    return out;
  }

  return { push, finish };
}
