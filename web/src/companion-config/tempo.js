// Persona sliders and tempo: how a preset and the user's choices reshape the built-in timing.

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const round3 = (v) => Math.round(v * 1000) / 1000;

export function applyPersonaSliders(preset, sliders) {
  const persona = structuredClone(preset.persona);
  const d = preset.defaultSliders;
  const delta = (key) => clamp(Number.isFinite(sliders?.[key]) ? sliders[key] : d[key], -1, 1) - d[key];
  const dS = delta('sharpness');
  const dL = delta('liveliness');
  const dV = delta('verbosity');
  const t = persona.traits;
  const fit = (v) => clamp(v, 0.05, 0.98);
  const warmth = fit(t.warmth - 0.28 * dS + 0.08 * dL);
  const patience = fit(t.patience - 0.2 * dS + 0.12 * dV);
  const curiosity = fit(t.curiosity + 0.1 * dS + 0.15 * dL);
  const playfulness = fit(t.playfulness + 0.34 * dL);
  const reserve = fit(t.reserve - 0.36 * dL + 0.08 * dS);
  persona.traits = { warmth, curiosity, playfulness, reserve, patience };
  persona.voice.oralRatio = fit(persona.voice.oralRatio - 0.32 * dV + 0.08 * dL);
  return persona;
}

const QUIET_IN_SILENCE = new Set(['run', 'burst', 'sustain', 'pause', 'rest', 'idle', 'longIdle']);

/** Returns {thresholds, rules}: copies reshaped by the preset's multipliers, the tempo mode and mute. */
export function applyTempo(thresholds, rules, preset, tempoMode, muted) {
  const t = { ...thresholds };
  const emotionFactor = preset.ruleEmotionMultipliers ?? {};
  const gestureFactor = preset.ruleGestureMultipliers ?? {};
  const out = rules.map((rule) => {
    const r = { ...rule, from: [...rule.from] };
    const factor = (emotionFactor[r.emotion] ?? 1) * (gestureFactor[r.gesture] ?? 1);
    r.weight = clamp(round3(r.weight * factor), 0.01, 999);
    return r;
  });
  if (tempoMode === 'silent') {
    t.speechGapMs = 45000;
    t.maxSpeechPerMinute = 1;
    t.breakMs = 3600000;
    for (const r of out) if (QUIET_IN_SILENCE.has(r.scene)) r.speakChance = 0;
  } else if (tempoMode === 'lively') {
    t.speechGapMs = 10000;
    t.maxSpeechPerMinute = 4;
    for (const r of out) {
      if (r.speakChance > 0 && r.speakChance < 1) r.speakChance = clamp(round3(r.speakChance * 1.35), 0, 1);
    }
  }
  if (muted) t.maxSpeechPerMinute = 0;
  return { thresholds: t, rules: out };
}
