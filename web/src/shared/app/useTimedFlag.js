// A flag that turns on for a while after each `flash` (an "applied" or "copied" label).
import { useCallback, useEffect, useRef, useState } from 'react';

export const FLASH_MS = 1800;

export function useTimedFlag(ms = FLASH_MS) {
  const [on, setOn] = useState(false);
  const timer = useRef(null);
  useEffect(() => () => clearTimeout(timer.current), []);
  const flash = useCallback(() => {
    clearTimeout(timer.current);
    setOn(true);
    timer.current = setTimeout(() => setOn(false), ms);
  }, [ms]);
  return [on, flash];
}
