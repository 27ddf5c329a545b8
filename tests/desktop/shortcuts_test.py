#!/usr/bin/env python3
"""The two global shortcuts of kivo-tovli on the X server in $DISPLAY, pressed through XTest: the
panel shortcut toggles the panel, the magic shortcut reaches the magic optimizer (a
"kivo://magic-state" event) as its key goes up and leaves the panel alone, a changed panel shortcut takes over from
the old one, and one that another client holds is refused while the old one keeps working."""
import subprocess

from probe_client import check, exit_status, first_line, run_test, started_windows, wait_until

INVOKE = "return await window.__KIVO_INTERNALS__.invoke"


def press(keys):
    subprocess.run(["xdotool", "key", keys], timeout=10)


def panel_visible(p):
    return p.windows()["optimizer"]["visible"]


def main(p):
    started_windows(p, 90)
    check(bool(p.wait_page("pet")), "the pet page loads")
    status = p.value("pet", f"{INVOKE}('get_global_shortcut_status', {{}});")
    check(status == {"shortcut": "Alt+Space", "registered": True, "error": None}, f"panel shortcut at start ({status})")
    magic = p.value("pet", f"{INVOKE}('get_magic_shortcut_status', {{}});")
    check(magic == {"shortcut": "Alt+E", "registered": True, "error": None}, f"magic shortcut at start ({magic})")

    # Only what a press starts counts: an idle state the program sends on its own (late, on a busy
    # machine) is no answer to a key.
    p.eval("pet", "window.__magic = []; await window.__KIVO_INTERNALS__.listen('kivo://magic-state', "
                  "e => { if (e.payload.phase !== 'idle') window.__magic.push(e.payload); }); return true;")
    # While a grabbed key is down the focused window has lost the keyboard focus to the grab: the
    # shortcut fires as the key goes up.
    subprocess.run(["xdotool", "keydown", "alt+e"], timeout=10)
    try:
        held = wait_until(lambda: p.value("pet", "return window.__magic;"), 1.5)
        check(not held, f"a held Alt+E does nothing yet ({held})")
    finally:
        subprocess.run(["xdotool", "keyup", "e", "keyup", "alt"], timeout=10)
    got = wait_until(lambda: p.value("pet", "return window.__magic;"), 10)
    check(bool(got) and got[0].get("shortcutLabel") == "Alt+E", f"Alt+E reaches the magic optimizer, which names it Alt+E ({got})")
    check(not panel_visible(p), "the magic shortcut leaves the panel hidden")

    changed = p.value("pet", f"{INVOKE}('update_global_shortcut', {{shortcut: ' Ctrl+Alt+K '}});")
    check(changed == {"shortcut": "Ctrl+Alt+K", "registered": True, "error": None}, f"panel shortcut changed ({changed})")
    press("alt+space")
    check(not wait_until(lambda: panel_visible(p), 2), "the old panel shortcut is released")
    press("ctrl+alt+k")
    check(bool(wait_until(lambda: panel_visible(p), 10)), "the new panel shortcut opens the panel")
    press("ctrl+alt+k")
    check(bool(wait_until(lambda: not panel_visible(p), 10)), "and closes it again")

    # Another client holds Ctrl+Alt+J: the change is refused and Ctrl+Alt+K stays in force.
    holder = subprocess.Popen(["python3", "-c", HOLD_KEY], stdout=subprocess.PIPE, text=True)
    try:
        check(first_line(holder.stdout, 20) == "held", "another client grabs Ctrl+Alt+J within 20 s")
        refused = p.value("pet", "try { await window.__KIVO_INTERNALS__.invoke('update_global_shortcut', "
                                 "{shortcut: 'Ctrl+Alt+J'}); return 'accepted'; } catch (e) { return e; }")
        check(isinstance(refused, str) and refused.startswith("无法注册面板快捷键「Ctrl+Alt+J」（可能已被占用）: "),
              f"a held shortcut is refused ({refused})")
        press("ctrl+alt+k")
        check(bool(wait_until(lambda: panel_visible(p), 10)), "the previous panel shortcut still works")
    finally:
        holder.kill()

    check(p.ask("menu quit").get("ok") is True, "the tray offers quit")
    check(exit_status(p) == 0, "the program exits with status 0")


# Grabs Ctrl+Alt+J on the root window through Xlib (ctypes) and holds it until killed.
HOLD_KEY = r"""
import ctypes, sys, time
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XStringToKeysym.restype = ctypes.c_ulong
x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
d = x.XOpenDisplay(None)
root = x.XDefaultRootWindow(d)
code = x.XKeysymToKeycode(d, x.XStringToKeysym(b"j"))
for extra in (0, 2, 16, 18):  # with and without Caps Lock and Num Lock
    x.XGrabKey(d, code, 4 | 8 | extra, root, 1, 1, 1)
x.XSync(d, 0)
print("held", flush=True)
while True:
    time.sleep(1)
"""

if __name__ == "__main__":
    run_test(main, ["--autostart"])
