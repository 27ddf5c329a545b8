// The shell modules are imported on demand. A first import goes through the test runner's
// transform, which on a busy machine outlasts the few timer turns a test waits for a click to
// settle; loading them once before any test keeps those waits about the code under test.
import { loadShellCore, loadShellEvent, loadShellWindow } from '../shared/app/shellModules.js';

await Promise.all([loadShellCore(), loadShellEvent(), loadShellWindow()]);
