// The character's motion on the workbench: motions played by hand, touches and panel moments hold
// for a while; otherwise the activity samples move it through the local motion machine.
import { useCallback, useEffect, useRef, useState } from 'react';
import { cancelMotion, initialMotionTiming, stepMotion } from './motionMachine.js';

const BURSTS = { pat: 'heart', poke_cheek: 'blush', tail_flick: 'tail_star', dizzy: 'dizzy_star', combo_cheer: 'confetti', happy: 'confetti', wake_blink: 'sleep_pop' };
const CELEBRATIONS = new Set(['combo_cheer', 'happy']);
const TOUCHES = { cheek: ['poke_cheek', 1150, 'bubblePokeCheek'], tail: ['tail_flick', 1150, 'bubbleTouchTail'], head: ['pat', 950, 'bubblePat'] };

/**
 * `engine` is {sample(sample), interrupt()} of the companion behaviour engine; `texts` the page's
 * dictionary. Returns the view ({motion, bubble, keyStrike, copiedPulse, particleBurst,
 * activeExpert}) and the operations the page wires to the sampler, the toolbar, the character
 * and the panel.
 */
export function useWorkbenchMotion({ engine, texts, now = Date.now }) {
  const timing = useRef(null);
  if (timing.current === null) timing.current = initialMotionTiming(now());
  const returnTimer = useRef(null);
  const particleSeq = useRef(0);
  const live = useRef({ engine, texts });
  live.current = { engine, texts };
  const [view, setView] = useState({
    motion: 'idle', bubble: null, keyStrike: null, copiedPulse: 0, particleBurst: null, activeExpert: 'software_architect',
  });

  useEffect(() => () => clearTimeout(returnTimer.current), []);

  const playMotion = useCallback((motion, duration, bubble = null) => {
    clearTimeout(returnTimer.current);
    live.current.engine.interrupt();
    const t = now();
    timing.current = { ...timing.current, motion, lockUntil: t + duration, motionSince: t };
    const burstKind = BURSTS[motion];
    if (burstKind) particleSeq.current += 1;
    setView((v) => ({
      ...v,
      motion,
      bubble,
      particleBurst: burstKind ? { kind: burstKind, seq: particleSeq.current } : v.particleBurst,
      copiedPulse: CELEBRATIONS.has(motion) ? v.copiedPulse + 1 : v.copiedPulse,
    }));
    if (motion === 'peeking') return;  // held until the sampler ends it
    returnTimer.current = setTimeout(() => {
      timing.current = { ...timing.current, motion: 'idle', lockUntil: 0, motionSince: now() };
      setView((v) => ({ ...v, motion: 'idle', bubble: null }));
    }, duration);
  }, [now]);

  function onSample(sample, wheel) {
    const step = stepMotion(timing.current, sample, now(), wheel);
    timing.current = step.timing;
    const { motion } = step.timing;
    setView((v) => (v.motion === motion && !step.strike ? v : { ...v, motion, keyStrike: step.strike ?? v.keyStrike }));
    live.current.engine.sample({ ...sample, perched: motion === 'peeking' });
  }

  return {
    view,
    isPerched: () => timing.current.motion === 'peeking',
    blocked: () => now() < timing.current.lockUntil && timing.current.motion !== 'peeking',
    onSample,
    onCancel: () => {
      live.current.engine.interrupt();
      timing.current = cancelMotion(timing.current, now());
      setView((v) => ({ ...v, motion: timing.current.motion }));
    },
    onCopied: () => {
      if (timing.current.motion !== 'peeking') setView((v) => ({ ...v, copiedPulse: v.copiedPulse + 1 }));
    },
    playFromToolbar: (motion, duration) => {
      if (motion === 'peeking') timing.current = { ...timing.current, lastKeyAt: now() };
      playMotion(motion, duration);
    },
    touch: (zone) => {
      const [motion, duration, bubbleKey] = TOUCHES[zone] ?? TOUCHES.head;
      playMotion(motion, duration, live.current.texts[bubbleKey]);
    },
    onThinkingStart: (expert) => {
      setView((v) => ({ ...v, activeExpert: expert }));
      playMotion('thinking', 25000, live.current.texts.bubbleThinking);
    },
    onOptimizeDone: (expert) => {
      setView((v) => ({ ...v, activeExpert: expert }));
      playMotion('happy', 2400, live.current.texts.bubbleDone);
    },
    onPromptCopied: () => playMotion('happy', 2200, live.current.texts.bubbleCopiedPrompt),
    setActiveExpert: (expert) => setView((v) => ({ ...v, activeExpert: expert })),
  };
}
