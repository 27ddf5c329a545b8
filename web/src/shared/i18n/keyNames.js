// Key names as the user's keyboard prints them, derived from the registered accelerator text and
// the platform the page runs on, so a Linux user never reads "Option" or "⌘".

/** True on a Mac (only the plain-browser preview can be one; the program's desktops are Linux). */
export function isMacPlatform(nav = globalThis.navigator) {
  return /Mac|iPhone|iPad/.test(String(nav?.platform || nav?.userAgent || ''));
}

/** The name of the key that the accelerator word "Alt" (or "Option") means. */
export function altKeyName(nav) {
  return isMacPlatform(nav) ? 'Option' : 'Alt';
}

function keyName(word, mac) {
  switch (word.toLowerCase()) {
    case 'alt':
    case 'option':
      return mac ? 'Option' : 'Alt';
    case 'cmdorctrl':
    case 'commandorcontrol':
      return mac ? 'Cmd' : 'Ctrl';
    case 'cmd':
    case 'command':
    case 'super':
    case 'meta':
      return mac ? 'Cmd' : 'Super';
    case 'ctrl':
    case 'control':
      return 'Ctrl';
    case 'shift':
      return 'Shift';
    default:
      return word.length === 1 ? word.toUpperCase() : word.charAt(0).toUpperCase() + word.slice(1);
  }
}

/** "Alt+Space" as "Alt + Space" (on a Mac "Option + Space"); blank parts are dropped. */
export function shortcutDisplay(accelerator, nav) {
  const mac = isMacPlatform(nav);
  return String(accelerator ?? '')
    .split('+')
    .map((part) => part.trim())
    .filter(Boolean)
    .map((part) => keyName(part, mac))
    .join(' + ');
}
