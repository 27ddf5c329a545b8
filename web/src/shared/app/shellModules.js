// The shell's page interface, for the paths that run inside the application. Importing the modules
// does nothing by itself, so a page in a plain browser that never calls them is unchanged. They are
// part of every page's own scripts rather than fetched on first use: a headless tab that outlived
// its run would fetch them from whoever holds the port by then, and run what it got.
import * as core from '../shell/core.js';
import * as event from '../shell/event.js';
import * as shellWindow from '../shell/window.js';

export const loadShellCore = () => Promise.resolve(core);
export const loadShellEvent = () => Promise.resolve(event);
export const loadShellWindow = () => Promise.resolve(shellWindow);
