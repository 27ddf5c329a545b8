#!/usr/bin/env python3
"""The panel's page says it painted before the program has drawn that frame: on a starved machine
the web process hands its frames to the program late, and the program keeps drawing the last one
it had, laid out at another size. Here the web process is stopped across an opening and the page's
reports for the opening are played to the program meanwhile (through the probe), so that every
report has come and the program still draws the old frame:

  panel_drawing_lag_test.py <kivo-tovli> plain     no window manager
  panel_drawing_lag_test.py <kivo-tovli> managed   metacity

Played for the reopenings after a click on the language button, both ways: the old frame is the
other language's card, at the other size. Under metacity a third reopening after the switch to
English has the window manager stopped as well once the panel is mapped (a starved window manager
applies a resize late, and gives the focus late): the page reports the English card laid out in
the window's opening height, past its bottom, and asks for the taller window, which comes (with
the focus) only once the window manager runs again. Every grab of the screen around the panel,
from the key until the card has held still (the focus's arrival included), shows the desktop as it
was or the finished card; the card does appear once the web process runs again.
KIVO_DESKTOP_SHOTS=<dir> keeps the grabs."""
import json
import os
import subprocess
import sys
import time

from panel_first_opening_test import run_session, web_processes
from panel_frame_test import (grabbed_opening, panel_region, panel_visible, primed, quiet_grab, settled_panel,
                              switch_language)
from probe_client import Program, check, started_windows, wait_until, xwininfo
from process_hold import resume, stop

# How long the program is left with the page's reports and its old frame: well past the 120 ms
# after which the reports alone used to bring the panel in.
HOLD_SECONDS = 1.0
# The panel's largest height, which the English card fills, and a shorter card's.
LARGEST_HEIGHT, SHORTER_HEIGHT = 480, 400
# The card's place in the panel's viewport: the viewport's padding (web/src/shared/styles).
CARD_X, CARD_Y = 9, 6


def page_call(p, command, args):
    message = json.dumps({"kind": "invoke", "command": command, "args": args})
    return p.ask(f"call optimizer {message}")


def window_manager_pid():
    found = subprocess.run(["pgrep", "-x", "-P", str(os.getpid()), "metacity"], capture_output=True, text=True)
    pids = [int(pid) for pid in found.stdout.split()]
    return pids[0] if pids else None


class HeldDrawing:
    """Run between the grabs of an opening: with the web process stopped, waits for the panel to be
    shown, plays its page's height and paint reports at the window's size, holds, and lets the web
    process run again. Says whether the opening may end (once it runs again).

    taller: the page first reports a card of SHORTER_HEIGHT, and once the window has that height
    the window manager (wm, a pid) is stopped until the hold ends; then the page's card grows to
    the panel's largest height, laid out past the window's bottom, and the page asks for that
    height."""

    def __init__(self, p, stopped, taller=False, wm=None):
        self.p, self.stopped = p, stopped
        self.taller, self.wm = taller, wm
        self.played_at = None
        self.released = False
        self.asked = 0

    def __call__(self):
        if self.released:
            return True
        now = time.monotonic()
        if self.played_at is None:
            if now - self.asked < 0.05:
                return False
            self.asked = now
            panel = self.p.windows()["optimizer"]
            if not panel["visible"]:
                return False
            if self.wm:
                # Mapped and resized by the window manager, which then stops.
                if xwininfo(panel["xid"])["map_state"] != "IsViewable":
                    return False
                if self.taller and panel["height"] != SHORTER_HEIGHT:
                    page_call(self.p, "fit_optimizer_height", {"height": SHORTER_HEIGHT})
                    return False
                stop([self.wm])
            width, height = panel["width"], panel["height"]
            wanted = LARGEST_HEIGHT if self.taller else height
            page_call(self.p, "fit_optimizer_height", {"height": wanted})
            page_call(self.p, "report_optimizer_painted",
                      {"width": width, "height": height,
                       "card": [CARD_X, CARD_Y, width - 2 * CARD_X, wanted - 2 * CARD_Y]})
            self.played_at = time.monotonic()
            return False
        if now - self.played_at >= HOLD_SECONDS:
            if self.wm:
                resume([self.wm])
            resume(self.stopped)
            self.released = True
        return self.released


def held_opening(p, grabber, region, offsets, shots, name, taller=False, wm=None):
    before = quiet_grab(grabber, region, offsets)
    stopped = web_processes(p.proc.pid)
    check(bool(stopped), f"{name}: the web process is found ({stopped})")
    check(stop(stopped), f"{name}: the web process is stopped")
    held = HeldDrawing(p, stopped, taller, wm)
    try:
        rect = grabbed_opening(p, grabber, region, offsets, before, shots, name, patience=40, between=held)
    finally:
        if wm:
            resume([wm])
        resume(stopped)
    check(held.played_at is not None, f"{name}: the page's reports were played while its frame was held")
    return rect


def check_card_within_window(p, what):
    """The card ends inside its window, its bottom edge and rounded corners shown: the English card
    is longer than the panel's largest height, and cut by the window's edge it lost its bottom."""
    card = p.value("optimizer", "const r = document.querySelector('.kivo-glass-panel').getBoundingClientRect();"
                                "return [r.top, r.bottom, innerHeight];")
    check(bool(card) and card[0] >= 0 and card[1] <= card[2],
          f"{what}: the card lies within its window (top, bottom, window height: {card})")


def close_by_shortcut(p, what):
    subprocess.run(["xdotool", "key", "alt+space"], timeout=10)
    check(bool(wait_until(lambda: not panel_visible(p), 20)), f"{what}: Alt+Space closes the panel")


def reopenings_after_language_switches(p, grabber, shots, mode):
    """Open, click the language button, close by the shortcut, reopen held: both ways."""
    for n in (1, 2):
        subprocess.run(["xdotool", "key", "alt+space"], timeout=10)
        opened = wait_until(lambda: panel_visible(p), 20) and settled_panel(p)
        check(bool(opened), f"switch {n}: the panel opens and comes to rest")
        if not opened:
            return
        check(switch_language(p, opened), f"switch {n}: the language button switches the page's language")
        switched = settled_panel(p)
        check(bool(switched), f"switch {n}: the panel comes to rest after the switch")
        check_card_within_window(p, f"switch {n}")
        close_by_shortcut(p, f"switch {n}")
        if not switched:
            return
        region, offsets = panel_region(p, switched)
        held_opening(p, grabber, region, offsets, shots, f"a reopening after language switch {n} {mode}")
        check_card_within_window(p, f"switch {n}, reopened")
        close_by_shortcut(p, f"switch {n}, reopened")
        if n == 1 and mode == "managed":
            reopening_into_a_taller_window(p, grabber, region, offsets, shots)


def reopening_into_a_taller_window(p, grabber, region, offsets, shots):
    """A reopening whose card grows past the window's bottom with the window manager stopped before
    it can grow the window or give it the focus."""
    wm = window_manager_pid()
    check(wm is not None, "metacity's process is found")
    if wm is None:
        return
    held_opening(p, grabber, region, offsets, shots, "a reopening into a taller window managed", taller=True, wm=wm)
    close_by_shortcut(p, "the reopening into a taller window")


def main():
    program, mode = sys.argv[1], sys.argv[2]

    def session(live, home, grabber, shots):
        p = live[0] = Program([program, "--autostart"], home)
        started_windows(p, 90)
        check(bool(p.wait_page("optimizer")), "the optimizer page loads")
        primed(p)
        reopenings_after_language_switches(p, grabber, shots, mode)

    run_session(mode, "kivo-panel-drawing-", session)


if __name__ == "__main__":
    main()
