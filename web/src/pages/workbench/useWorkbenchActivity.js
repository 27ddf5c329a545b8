// The workbench's activity sensing while the browser preview's companion switch is on.
import { useEffect, useRef, useState } from 'react';
import { followCompanionEnabled } from '../../shared/companion/companionSwitch.js';
import { readStoredCompanionEnabled } from '../../shared/storage/companionEnabled.js';
import { WorkbenchKeySampler } from './keySampler.js';
import { bindWorkbenchActivity } from './workbenchActivity.js';

export function useWorkbenchActivity(isPerched, onSample, onCancel, onCopied) {
  const sampler = useRef(null);
  if (sampler.current === null) sampler.current = new WorkbenchKeySampler(performance.now());
  const callbacks = useRef({});
  callbacks.current = { isPerched, onSample, onCancel, onCopied };
  const [enabled, setEnabled] = useState(readStoredCompanionEnabled);

  useEffect(() => followCompanionEnabled(setEnabled), []);

  useEffect(() => {
    if (!enabled) {
      sampler.current.reset(performance.now());
      callbacks.current.onCancel();
      return undefined;
    }
    return bindWorkbenchActivity({
      sampler: sampler.current,
      isPerched: () => callbacks.current.isPerched(),
      onSample: (sample, wheel) => callbacks.current.onSample(sample, wheel),
      onCancel: () => callbacks.current.onCancel(),
      onCopied: () => callbacks.current.onCopied(),
    });
  }, [enabled]);
}
