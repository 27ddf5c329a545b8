// On-demand loaders of the shell's page interface. Only paths that run inside the application call
// these, so a page in a plain browser never fetches the shell modules.
export const loadShellCore = () => import('../shell/core.js');
export const loadShellEvent = () => import('../shell/event.js');
export const loadShellWindow = () => import('../shell/window.js');
