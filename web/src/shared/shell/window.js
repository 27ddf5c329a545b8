// The shell's window operations that pages are granted, for the window showing this page.
import { invoke } from './core.js';
import { currentWindowLabel } from '../app/isInsideApp.js';

function windowCommand(command, extra = {}) {
  return invoke(`plugin:window|${command}`, { label: currentWindowLabel(), ...extra });
}

function toPhysicalPosition(value) {
  if (!value || typeof value !== 'object') return null;
  const { x, y } = value;
  if (!Number.isFinite(x) || !Number.isFinite(y)) return null;
  return { x: Math.trunc(x), y: Math.trunc(y) };
}

/** The window's outer position in physical pixels, or null when the shell cannot tell. */
export async function outerPosition() {
  try {
    return toPhysicalPosition(await windowCommand('outer_position'));
  } catch {
    return null;
  }
}

/** Starts a system drag of the window (the pointer button must be down). */
export function startDragging() {
  return windowCommand('start_dragging');
}

/** Hides the window. */
export function hideWindow() {
  return windowCommand('hide');
}
