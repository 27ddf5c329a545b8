// A React root in a fresh container for component tests, removed again with the fake shell.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { removeFakeShell } from './fakeShell.js';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

/** Creates the container and root; call the returned teardown in afterEach. */
export function mountTestRoot() {
  const container = document.createElement('div');
  document.body.append(container);
  const root = createRoot(container);
  const teardown = async () => {
    await act(async () => root.unmount());
    container.remove();
    removeFakeShell();
  };
  return { container, root, teardown };
}
