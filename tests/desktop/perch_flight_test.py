#!/usr/bin/env python3
"""Kivo perches on a real text field: with the accessibility bus of this session running, a GTK
application whose text view has the focus is typed into (XTest); the pet window flies to the
field's upper rim, and goes home again when the application's window closes. The perch commands
answer through the pet page on the way.
Arguments: kivo-tovli, the GTK test application. KIVO_DESKTOP_SHOTS=<folder> keeps the three
screenshots (home, on the field, beside a field at the top of the screen, home again)."""
import os
import subprocess
import sys
import time

from probe_client import (check, end_process, failures, finish, first_line, Program, shots_folder, started_windows,
                          wait_until, xwininfo)

STATUS_KEYS = ["autoPerchEnabled", "accessibilityTrusted", "currentlyPerched", "targetApp", "targetSource"]


def invoke(p, command, args=None):
    body = f"return await window.__KIVO_INTERNALS__.invoke('{command}'{', ' + args if args else ''});"
    return p.eval("pet", body)


def keys_in_page(p, command, args=None):
    """The status record's keys in the order the page receives them (the probe's own answer
    does not keep the order)."""
    body = (f"return Object.keys(await window.__KIVO_INTERNALS__.invoke('{command}'"
            f"{', ' + args if args else ''}));")
    return p.value("pet", body)


def shot(folder, name):
    path = os.path.join(folder, name)
    subprocess.run(["import", "-window", "root", path], check=True, timeout=30)
    print(f"     screenshot {path}", flush=True)


def start_test_app(path, x, y):
    env = dict(os.environ)
    env.pop("NO_AT_BRIDGE", None)
    app = subprocess.Popen([path, str(x), str(y)], stdout=subprocess.PIPE, env=env, text=True)
    ready = first_line(app.stdout, 30)
    return app, ready == "ready"


def test_app_window():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Kivo accessibility test"],
                         capture_output=True, text=True, timeout=10).stdout.split()
    return xwininfo(int(out[0])) if out else None


def resting(xid, pause=0.4):
    """The window's place once two readings a pause apart agree, else None."""
    a = xwininfo(xid)
    time.sleep(pause)
    b = xwininfo(xid)
    return b if (a["x"], a["y"]) == (b["x"], b["y"]) else None


def on_top_rim(pet, window):
    """Above the text view (it fills the window's upper part): the pet's anchor (left + 94) over
    the field, its feet (178 px below the pet window's top) at the field's upper edge."""
    anchor, feet = pet["x"] + 94, pet["y"] + 178
    return window["x"] <= anchor <= window["x"] + window["width"] and abs(feet - window["y"]) <= 24


def on_side_rim(pet, window):
    """Beside the field's right edge, where there is no room above it."""
    return abs(pet["x"] - (window["x"] + window["width"] - 22)) <= 6 and pet["y"] < window["y"] + 60


def type_until_perched(pet, window, fits, timeout):
    """Focuses the test application's window and types into it until the pet rests where fits
    says; its place then, else None."""
    # Without a window manager nothing gives the new window the focus: xdotool is the click.
    subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "Kivo accessibility test",
                    "windowfocus"], timeout=10)
    # XTest keys count as injected input: four within 1.2 s freeze perching as an agent's
    # typing would. One key after each quiet second is a person starting to type.
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        subprocess.run(["xdotool", "key", "k"], timeout=10)
        time.sleep(1.3)
        settled = resting(pet["xid"], 0.2)
        if settled and fits(settled, window):
            return settled
    return None


def perch_scene(p, pet, test_app, at, fits, source, shot_name, shots, home):
    """The application at `at`: typing in its focused text view brings the pet to the field (fits
    says where); closing it sends the pet home."""
    app, ready = start_test_app(test_app, *at)
    try:
        check(ready, f"the GTK test application starts at {at}")
        window = wait_until(test_app_window, 10)
        check(bool(window), f"its window is on the screen ({window})")
        if not window:
            return
        arrived = type_until_perched(pet, window, fits, 30)
        check(bool(arrived), f"the pet flies to the focused field and settles (pet {xwininfo(pet['xid'])}, "
                             f"window {window})")
        # A probe that misses its deadline on a busy machine reads as a missing target for a moment;
        # the record is read until it says perched.
        def perched_status():
            record = invoke(p, "get_perch_settings").get("value") or {}
            return record if record.get("currentlyPerched") is True else None

        status = wait_until(perched_status, 15, 0.5) or invoke(p, "get_perch_settings").get("value") or {}
        check(status.get("currentlyPerched") is True and status.get("targetSource") == source and
              status.get("targetApp"), f"the status record says perched on the {source} ({status})")
        # The application is named by its WM_CLASS (no desktop entry is installed for it), not by
        # its process name, which the kernel cuts to 15 bytes ("kivo_atspi_test").
        check(status.get("targetApp") == "Kivo_atspi_test_app", f"the target is named by its WM_CLASS ({status})")
        shot(shots, shot_name)
        if arrived:
            # The pointer waits across the way home: without a window manager the X focus falls
            # back to the window under the pointer once the application's window is gone, and the
            # pet (which never takes the focus) must not count that as a touch that calls it back.
            subprocess.run(["xdotool", "mousemove", "960", "540"], timeout=10)
    finally:
        end_process(app)
    # The window is gone: after the missing-target grace the pet flies home.
    goes_home(p, pet, home)


def goes_home(p, pet, home):
    """The pet flies back to its home and the status record says so."""
    back = wait_until(lambda: (lambda a: a if abs(a["x"] - home["x"]) <= 2 and abs(a["y"] - home["y"]) <= 2
                               else None)(xwininfo(pet["xid"])), 30, 0.25)
    check(bool(back), f"the pet goes home when the window closes (pet {xwininfo(pet['xid'])}, home {home})")
    after = invoke(p, "get_perch_settings").get("value") or {}
    check(after.get("currentlyPerched") is False and after.get("targetSource") is None,
          f"the status record says not perched ({after})")


def main(p, test_app, shots):
    pet, _ = started_windows(p, 90)
    check(bool(p.wait_page("pet")), "the pet page loads")

    # The perch commands through the page, with their status records.
    status = invoke(p, "get_perch_settings")
    value = status.get("value") or {}
    check(status.get("ok") and keys_in_page(p, "get_perch_settings") == STATUS_KEYS,
          f"get_perch_settings answers a status record, keys in order ({status})")
    check(value.get("accessibilityTrusted") is False,
          "start-up leaves the session's accessibility bus off (a desktop setting only the user turns on)")
    asked = invoke(p, "request_accessibility_permission").get("value") or {}
    check(asked.get("accessibilityTrusted") is True and (asked.get("accessibilityRequest") or {}).get("outcome")
          == "turned_on", f"the user's request turns the accessibility bus on and says so ({asked})")
    check(value.get("currentlyPerched") is False, "the pet does not start perched")
    off = invoke(p, "set_auto_perch_enabled", "{enabled: false}").get("value") or {}
    check(off.get("autoPerchEnabled") is False and off.get("currentlyPerched") is False, f"auto-perch switches off ({off})")
    on = invoke(p, "set_auto_perch_enabled", "{enabled: true}").get("value") or {}
    check(on.get("autoPerchEnabled") is True, f"auto-perch switches on ({on})")
    check(keys_in_page(p, "set_auto_perch_enabled", "{enabled: true}") == STATUS_KEYS,
          "set_auto_perch_enabled answers the status record, keys in order")
    asked = invoke(p, "request_accessibility_permission").get("value") or {}
    check(asked.get("accessibilityTrusted") is True and asked.get("autoPerchEnabled") is True and
          (asked.get("accessibilityRequest") or {}).get("outcome") == "already_on",
          f"asking for Accessibility with the bus enabled changes nothing ({asked})")
    bad = invoke(p, "set_auto_perch_enabled", "{enabled: 'yes'}")
    check(bad.get("ok") is False, f"a switch that is not a boolean is refused ({bad})")

    home = wait_until(lambda: resting(pet["xid"], 0.5), 20)
    check(bool(home), f"the pet rests at home ({home})")
    if not home:
        return
    shot(shots, "1-home.png")
    # Room above the field: the pet stands on its upper rim.
    perch_scene(p, pet, test_app, (300, 480), on_top_rim, "input_box", "2-perched-on-field.png", shots, home)
    # A field at the top of the screen: the pet sits on its side instead.
    perch_scene(p, pet, test_app, (100, 120), on_side_rim, "side_rim", "3-perched-beside-field.png", shots, home)
    shot(shots, "4-home-again.png")


if __name__ == "__main__":
    shots = shots_folder("kivo-perch-shots-")
    program = Program([sys.argv[1], "--autostart"])
    try:
        main(program, sys.argv[2], shots)
    except Exception as e:
        failures.append(repr(e))
        print("FAIL", repr(e), flush=True)
    sys.exit(finish(program))
