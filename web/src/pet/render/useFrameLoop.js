// Runs a scene's ticks only when one is due: an animation frame for continuous motion, a timer for
// slow loops, nothing at all while the frame cannot change or the page is hidden.
import { useCallback, useEffect, useRef } from 'react';

const CONTINUOUS_MS = 20;

export function useFrameLoop(tick) {
  const state = useRef({ timer: null, raf: null, tick, stopped: false });
  state.current.tick = tick;

  useEffect(() => {
    const s = state.current;
    s.stopped = false;
    const clear = () => {
      if (s.timer !== null) clearTimeout(s.timer);
      if (s.raf !== null && typeof cancelAnimationFrame === 'function') cancelAnimationFrame(s.raf);
      s.timer = null;
      s.raf = null;
    };
    const hidden = () => typeof document !== 'undefined' && document.hidden;
    const run = () => {
      s.timer = null;
      s.raf = null;
      if (s.stopped || hidden()) return;
      const delay = s.tick(typeof performance !== 'undefined' ? performance.now() : Date.now());
      schedule(delay);
    };
    const schedule = (delay) => {
      clear();
      if (s.stopped || hidden() || !Number.isFinite(delay)) return;
      if (delay <= CONTINUOUS_MS && typeof requestAnimationFrame === 'function') s.raf = requestAnimationFrame(run);
      else s.timer = setTimeout(run, Math.max(0, delay));
    };
    s.wake = () => schedule(0);
    const onVisibility = () => {
      if (!hidden()) s.wake();
      else clear();
    };
    document.addEventListener('visibilitychange', onVisibility);
    s.wake();
    return () => {
      s.stopped = true;
      clear();
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, []);

  // One function for the component's life: effects that list it run once, not on every render
  // (the custom art read went to IndexedDB on every key strike).
  return useCallback(() => state.current.wake?.(), []);
}
