#!/usr/bin/env python3
"""The pet's native input on the X server in $DISPLAY: XTest key presses wake the activity loop
(the pet page receives key strikes), a right press held on the pet opens its quick menu, and a
drag with the left button moves the pet window to where it was dropped.
KIVO_DESKTOP_SCREENSHOT=<file.png> saves the screen after the drag."""
import os
import shutil
import subprocess
import time

from probe_client import check, exit_status, mapped_toplevels, run_test, started_windows, wait_until, xwininfo


def xdo(*args):
    subprocess.run(["xdotool", *map(str, args)], timeout=10)


def main(p):
    pet, _panel = started_windows(p, 90)
    check(bool(p.wait_page("pet")), "the pet page loads")
    time.sleep(1.0)
    start = xwininfo(pet["xid"])

    # Typing through XTest: the loop counts the keys (the session counters) and strikes.
    p.eval("pet", "window.__strikes = []; await window.__KIVO_INTERNALS__.listen('kivo://key-strike', e => window.__strikes.push(e.payload));"
                  "return true;")
    xdo("mousemove", 20, 20)
    for _ in range(6):
        xdo("key", "a")
        time.sleep(0.1)
    strikes = wait_until(lambda: p.value("pet", "return window.__strikes;"), 10)
    check(bool(strikes), f"XTest key presses reach the pet page as strikes ({strikes})")

    # A right press held still on the pet's body opens the quick menu. The user holds until the menu
    # shows: a program starved of CPU may see the press late, and a press it sees released before
    # the hold time is a touch, not the menu.
    start = xwininfo(pet["xid"])
    body = (start["x"] + 90, start["y"] + 120)
    xdo("mousemove", *body)
    time.sleep(0.3)
    before = mapped_toplevels()
    xdo("mousedown", 3)
    menu = wait_until(lambda: mapped_toplevels() - before, 10)
    xdo("mouseup", 3)
    check(bool(menu), "a held right press on the pet maps its quick menu")
    if menu:
        xdo("key", "Escape")
        wait_until(lambda: not (mapped_toplevels() & menu), 10)

    # A drag of 200 px to the left: the pet lands where it was dropped.
    time.sleep(0.5)
    xdo("mousemove", *body)
    time.sleep(0.2)
    xdo("mousedown", 1)
    time.sleep(0.1)
    for i in range(1, 11):
        xdo("mousemove", body[0] - 20 * i, body[1])
        time.sleep(0.03)
    xdo("mouseup", 1)
    moved = wait_until(lambda: (lambda i: i if abs(i["x"] - (start["x"] - 200)) <= 2 else None)(xwininfo(pet["xid"])), 10)
    now = xwininfo(pet["xid"])
    check(bool(moved), f"the pet window follows the drag and stays where dropped ({start['x']} -> {now['x']})")
    check(abs(now["y"] - start["y"]) <= 2, f"a horizontal drag keeps the height ({start['y']} -> {now['y']})")
    shot = os.environ.get("KIVO_DESKTOP_SCREENSHOT")
    if shot and shutil.which("import"):
        subprocess.run(["import", "-window", "root", shot], timeout=20)

    check(p.ask("menu quit").get("ok") is True, "the tray offers quit")
    check(exit_status(p) == 0, "the program exits with status 0")


if __name__ == "__main__":
    run_test(main, ["--autostart"])
