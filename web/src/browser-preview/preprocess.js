// The preprocessing report of one rough prompt: cleaned text, must-keep tokens and the triage decision.
import { extractMustKeepTokens } from './mustKeep.js';
import { sanitizeLosslessInput } from './sanitize.js';
import { countCodePoints } from './text.js';
import { detectExemptionReason, needsTriage, triageModeFrom, triageScore } from './triage.js';

export function analyzePromptPreprocess(raw, triageMode) {
  const sanitized = sanitizeLosslessInput(String(raw ?? ''));
  const exemption = detectExemptionReason(sanitized);
  const score = triageScore(sanitized);
  return {
    sanitized,
    mustKeep: extractMustKeepTokens(sanitized),
    exemption,
    score,
    needsTriage: needsTriage(triageModeFrom(triageMode), exemption, score, countCodePoints(sanitized)),
  };
}
