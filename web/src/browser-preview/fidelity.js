// The must-keep tokens that a rewrite lost, ignoring letter case and white space inside them.
import { isBlank, removeWhiteSpace } from './text.js';

export function auditHardTokenFidelity(mustKeep, output) {
  if (mustKeep.length === 0 || isBlank(output)) return [];
  const lower = output.toLowerCase();
  const squeezed = removeWhiteSpace(lower);
  return mustKeep.filter((token) => {
    const t1 = token.toLowerCase();
    return !lower.includes(t1) && !squeezed.includes(removeWhiteSpace(t1));
  });
}
