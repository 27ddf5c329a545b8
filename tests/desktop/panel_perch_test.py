#!/usr/bin/env python3
"""The panel shortcut over a perched pet: with the pet on the rim of a GTK text field, Alt+Space
opens the panel and Alt+Space closes it again. The shortcut fires as its key goes up, and X hands
the focus back to the hidden panel only when the key grab ends; perching must resume all the same,
so that closing the application's window sends the pet home. Without a window manager nobody else
gives the X focus back: the panel hands it to the application's window it took it from, the field
keeps the pet beside it while the user types on, and keys reach the field again.
Arguments: kivo-tovli, the GTK test application (run inside a11y_session.sh)."""
import subprocess
import sys
import time

from perch_flight_test import (goes_home, invoke, on_top_rim, resting, start_test_app, test_app_window,
                               type_until_perched)
from probe_client import (check, end_process, failures, finish, holds_keyboard_focus, Program, started_windows,
                          wait_until, xwininfo)


def press(keys):
    subprocess.run(["xdotool", "key", keys], timeout=10)


def panel_visible(p):
    return p.windows()["optimizer"]["visible"]


def perched(p):
    record = invoke(p, "get_perch_settings").get("value") or {}
    return record if record.get("currentlyPerched") is True else None


def application_xid():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Kivo accessibility test"],
                         capture_output=True, text=True, timeout=10).stdout.split()
    return int(out[0]) if out else 0


def focus_name():
    return subprocess.run(["xdotool", "getwindowfocus", "-f"], capture_output=True, text=True, timeout=10).stdout.strip()


def stays_perched_while_typing(p, pet, seconds):
    """Types a key every 1.3 s (a person typing on) for the given time; the pet's place when it
    stayed perched there throughout, else None. Past the 3 s hold after a closing, a field
    that lost the focus lets the pet go."""
    start = xwininfo(pet["xid"])
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        press("k")
        time.sleep(1.3)
        now = xwininfo(pet["xid"])
        if not perched(p) or abs(now["x"] - start["x"]) > 2 or abs(now["y"] - start["y"]) > 2:
            return None
    return start


def main(p, test_app):
    pet, _ = started_windows(p, 90)
    check(bool(p.wait_page("pet")), "the pet page loads")
    check(bool(p.wait_page("optimizer")), "the optimizer page loads")
    asked = invoke(p, "request_accessibility_permission").get("value") or {}
    check(asked.get("accessibilityTrusted") is True, f"the accessibility bus is on ({asked})")
    home = wait_until(lambda: resting(pet["xid"], 0.5), 20)
    check(bool(home), f"the pet rests at home ({home})")
    if not home:
        return

    app, ready = start_test_app(test_app, 300, 480)
    try:
        check(ready, "the GTK test application starts")
        window = wait_until(test_app_window, 10)
        check(bool(window), "its window is on the screen")
        if not window:
            return
        arrived = type_until_perched(pet, window, on_top_rim, 40)
        check(bool(arrived), f"the pet perches on the field (pet {xwininfo(pet['xid'])}, window {window})")
        check(bool(wait_until(lambda: perched(p), 15, 0.5)), "the status record says perched")
        if not arrived:
            return

        press("alt+space")
        check(bool(wait_until(lambda: panel_visible(p), 10)), "Alt+Space opens the panel")
        # The panel holds the keyboard once the page has focused its prompt box.
        wait_until(lambda: p.value("optimizer", "return document.activeElement?.className ?? '';")
                   == "kivo-prompt-input", 20)
        press("alt+space")
        check(bool(wait_until(lambda: not panel_visible(p), 10)), "Alt+Space closes the panel")
        check(bool(perched(p)), "the perch is held after the panel closes")
        app_xid = application_xid()
        check(bool(wait_until(lambda: holds_keyboard_focus(app_xid), 10)),
              f"the X focus goes back to the application's window ({focus_name()}, window {app_xid})")
        check(bool(stays_perched_while_typing(p, pet, 7)),
              f"the pet stays on the field while the user types on (pet {xwininfo(pet['xid'])})")
        subprocess.run(["xdotool", "mousemove", "960", "540"], timeout=10)
    finally:
        end_process(app)
    # Perching runs again: the target is gone, and after the panel's 3 s hold the pet flies home.
    goes_home(p, pet, home)

if __name__ == "__main__":
    program = Program([sys.argv[1], "--autostart"])
    try:
        main(program, sys.argv[2])
    except Exception as e:
        failures.append(repr(e))
        print("FAIL", repr(e), flush=True)
    sys.exit(finish(program))
