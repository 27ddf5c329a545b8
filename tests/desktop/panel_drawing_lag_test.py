#!/usr/bin/env python3
"""The panel's page says it painted before the program has drawn that frame: on a starved machine
the web process hands its frames to the program late, and the program keeps drawing the last one
it had, laid out at another size. Here the web process is stopped across an opening and the page's
reports for the opening are played to the program meanwhile (through the probe), so that every
report has come and the program still draws the old frame:

  panel_drawing_lag_test.py <kivo-tovli> plain     no window manager
  panel_drawing_lag_test.py <kivo-tovli> managed   metacity

Played for the reopenings after a click on the language button, both ways: the old frame is the
other language's card, at the other size. Every grab of the screen around the panel,
from the key until the card has held still, shows the desktop as it was or the finished card; the
card does appear once the web process runs again. KIVO_DESKTOP_SHOTS=<dir> keeps the grabs."""
import json
import signal
import subprocess
import sys
import time

from panel_first_opening_test import run_session, signal_all, web_processes
from panel_frame_test import (grabbed_opening, panel_region, panel_visible, primed, quiet_grab, settled_panel,
                              switch_language)
from probe_client import Program, check, started_windows, wait_until

# How long the program is left with the page's reports and its old frame: well past the 120 ms
# after which the reports alone used to bring the panel in.
HOLD_SECONDS = 1.0
# The card's place in the panel's viewport: the viewport's padding (web/src/shared/styles).
CARD_X, CARD_Y = 9, 6


def page_call(p, command, args):
    message = json.dumps({"kind": "invoke", "command": command, "args": args})
    return p.ask(f"call optimizer {message}")


class HeldDrawing:
    """Run between the grabs of an opening: with the web process stopped, waits for the panel to be
    shown, plays its page's height and paint reports at the window's size, holds, and lets the web
    process run again. Says whether the opening may end (once it runs again)."""

    def __init__(self, p, stopped):
        self.p, self.stopped = p, stopped
        self.played_at = None
        self.released = False
        self.asked = 0

    def __call__(self):
        if self.released:
            return True
        now = time.time()
        if self.played_at is None:
            if now - self.asked < 0.05:
                return False
            self.asked = now
            panel = self.p.windows()["optimizer"]
            if not panel["visible"]:
                return False
            width, height = panel["width"], panel["height"]
            page_call(self.p, "fit_optimizer_height", {"height": height})
            page_call(self.p, "report_optimizer_painted",
                      {"width": width, "height": height,
                       "card": [CARD_X, CARD_Y, width - 2 * CARD_X, height - 2 * CARD_Y]})
            self.played_at = time.time()
            return False
        if now - self.played_at >= HOLD_SECONDS:
            signal_all(self.stopped, signal.SIGCONT)
            self.released = True
        return self.released


def held_opening(p, grabber, region, offsets, shots, name):
    before = quiet_grab(grabber, region, offsets)
    stopped = web_processes(p.proc.pid)
    check(bool(stopped), f"{name}: the web process is found ({stopped})")
    signal_all(stopped, signal.SIGSTOP)
    held = HeldDrawing(p, stopped)
    try:
        rect = grabbed_opening(p, grabber, region, offsets, before, shots, name, patience=40, between=held)
    finally:
        signal_all(stopped, signal.SIGCONT)
    check(held.played_at is not None, f"{name}: the page's reports were played while its frame was held")
    return rect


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
        close_by_shortcut(p, f"switch {n}")
        if not switched:
            return
        region, offsets = panel_region(p, switched)
        held_opening(p, grabber, region, offsets, shots, f"a reopening after language switch {n} {mode}")
        close_by_shortcut(p, f"switch {n}, reopened")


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
