// The page hook around the behaviour engine: one engine per page, fed by the native samples (in
// the application) and the composed configuration; it hands the page a presentation and a bubble.
import { useCallback, useEffect, useRef, useState } from 'react';
import { isInsideApp } from '../../shared/app/isInsideApp.js';
import { loadShellEvent } from '../../shared/app/shellModules.js';
import { BUILTIN_COMPANION_PROFILE } from '../../companion-config/builtinProfile.js';
import { watchCompanionProfile } from '../../companion-config/watcher.js';
import { CompanionEngine } from './CompanionEngine.js';
import { SampleReceiver } from './SampleReceiver.js';
import { localHourReader } from './localHour.js';

export const SAMPLE_EVENT = 'kivo://companion-sample';
export const INTERRUPT_EVENT = 'kivo://companion-interrupt';

const INITIAL = Object.freeze({ state: 'offWall', emotion: 'calm', expression: null, pose: null, ambient: null });

const sameCue = (a, b, keys) => (a === null || b === null ? a === b : keys.every((k) => a[k] === b[k]));
const POSE_KEYS = ['clip', 'fallback', 'speed', 'serial', 'gesture', 'durationMs'];
const AMBIENT_KEYS = ['serial', 'gesture', 'durationMs'];

export function presentationChanged(prev, d) {
  return prev.state !== d.state || prev.emotion !== d.emotion || prev.expression !== d.expression
    || !sameCue(prev.pose, d.pose, POSE_KEYS) || !sameCue(prev.ambient, d.ambient, AMBIENT_KEYS);
}

/**
 * @param {string} locale
 * @param {() => boolean} blocked  while true, samples are not stepped
 * @param {(reason: string) => void} onInterrupt
 */
export function useCompanion(locale, blocked, onInterrupt, deps = {}) {
  const engineRef = useRef(null);
  if (!engineRef.current) engineRef.current = new CompanionEngine(BUILTIN_COMPANION_PROFILE, deps.random ?? Math.random);
  const receiver = useRef(new SampleReceiver());
  const hourRef = useRef(null);
  if (!hourRef.current) hourRef.current = localHourReader();
  const [presentation, setPresentation] = useState(INITIAL);
  const [bubbleText, setBubbleText] = useState(null);
  const [cancelSerial, setCancelSerial] = useState(0);
  const timer = useRef(null);
  const live = useRef({ locale, blocked, onInterrupt });
  live.current = { locale, blocked, onInterrupt };
  const mono = deps.monotonic ?? (() => performance.now());
  const wall = deps.wallClock ?? (() => Date.now());

  // What was last handed to React: an unchanged sample sets no state at all (an updater that
  // returns the old value can still cost a render right after a real change).
  const shown = useRef({ presentation: INITIAL, bubble: null });

  const apply = useCallback((d) => {
    if (presentationChanged(shown.current.presentation, d)) {
      shown.current.presentation = { state: d.state, emotion: d.emotion, expression: d.expression, pose: d.pose, ambient: d.ambient };
      setPresentation(shown.current.presentation);
    }
    const bubble = d.speech ? d.speech.text : d.clearSpeech ? null : shown.current.bubble;
    if (bubble !== shown.current.bubble) {
      shown.current.bubble = bubble;
      setBubbleText(bubble);
    }
    clearTimeout(timer.current);
    timer.current = null;
    if (d.nextChangeAtMs !== null && Number.isFinite(d.nextChangeAtMs)) {
      const delay = Math.max(0, d.nextChangeAtMs - mono());
      timer.current = setTimeout(() => apply(engineRef.current.viewAt(mono())), delay);
    }
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const sample = useCallback((value, time) => {
    if (live.current.blocked?.()) return;
    apply(engineRef.current.step(value, time, hourRef.current(wall()), live.current.locale));
  }, [apply]);

  const interrupt = useCallback((reason, { raise = true } = {}) => {
    apply(engineRef.current.interrupt());
    if (raise) setCancelSerial((n) => n + 1);
    if (reason) live.current.onInterrupt?.(reason);
  }, [apply]);

  useEffect(() => () => clearTimeout(timer.current), []);

  useEffect(() => watchCompanionProfile(
    (profile) => apply(engineRef.current.replaceConfig(profile)),
    () => {},
    deps.watch,
  ), [apply]); // eslint-disable-line react-hooks/exhaustive-deps

  const firstLocale = useRef(true);
  useEffect(() => {
    if (firstLocale.current) {
      firstLocale.current = false;
      return;
    }
    apply(engineRef.current.cancelPresentation());
  }, [locale, apply]);

  const receiveEnvelope = useCallback((envelope) => {
    const result = receiver.current.receive(envelope, wall(), mono());
    if (result.kind === 'ignore') return;
    if (result.clockJump) apply(engineRef.current.interrupt());
    if (result.kind === 'skip') {
      if (result.interrupt) {
        const isBlocked = live.current.blocked?.();
        apply(engineRef.current.interrupt());
        if (!isBlocked) live.current.onInterrupt?.('focus');
      }
      return;
    }
    sample(result.sample, result.at);
  }, [apply, sample]); // eslint-disable-line react-hooks/exhaustive-deps

  const receiveInterrupt = useCallback((reason) => {
    receiver.current.interruptAt(wall());
    const isBlocked = live.current.blocked?.();
    apply(engineRef.current.interrupt());
    if (!isBlocked) setCancelSerial((n) => n + 1);
    live.current.onInterrupt?.(typeof reason === 'string' ? reason : 'focus');
  }, [apply]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    if (!isInsideApp()) return undefined;
    let stopped = false;
    const stops = [];
    (deps.loadEvent ?? loadShellEvent)()
      .then(({ listen }) => Promise.all([
        listen(SAMPLE_EVENT, (e) => receiveEnvelope(e?.payload)),
        listen(INTERRUPT_EVENT, (e) => receiveInterrupt(e?.payload)),
      ]))
      .then((list) => {
        for (const stop of list) {
          if (stopped) stop?.();
          else stops.push(stop);
        }
      })
      .catch(() => {});
    return () => {
      stopped = true;
      stops.forEach((stop) => stop?.());
    };
  }, [receiveEnvelope, receiveInterrupt]); // eslint-disable-line react-hooks/exhaustive-deps

  return { ...presentation, bubbleText, sample, interrupt, cancelSerial, receiveEnvelope };
}
