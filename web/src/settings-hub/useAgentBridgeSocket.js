// Where the bridge's Unix socket ended up: the panel warns when another user holds the
// well-known path, since reports sent there would reach that user instead.
import { useEffect, useState } from 'react';
import { isInsideApp } from '../shared/app/isInsideApp.js';
import { followNativeEvent } from '../shared/app/nativeEvents.js';
import { loadShellCore } from '../shared/app/shellModules.js';

/**
 * The bridge's status ({settled, wellKnownPath, socketPath, wellKnownSocketTaken, port, hookProgram})
 * or null; hookProgram is the running kivo-tovli that hook lines start.
 */
export function useAgentBridgeSocket() {
  const [status, setStatus] = useState(null);
  useEffect(() => {
    if (!isInsideApp()) return undefined;
    let live = true;
    // The listener settles once, moments after start: whichever answer is settled wins.
    const take = (next) => {
      if (live && next && typeof next === 'object') setStatus((current) => (current?.settled ? current : next));
    };
    const stop = followNativeEvent('kivo://agent-bridge-status', ({ payload }) => take(payload));
    loadShellCore()
      .then(({ invoke }) => invoke('agent_bridge_status'))
      .then(take)
      .catch(() => {});
    return () => {
      live = false;
      stop();
    };
  }, []);
  return status;
}
