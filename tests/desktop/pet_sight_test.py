#!/usr/bin/env python3
"""A pet window the desktop does not show draws nothing, on the X server in $DISPLAY without a
compositor: covered whole by another window, its page reads as hidden and its canvas stays
still; uncovered, the page is visible again and drawing resumes at once."""
import subprocess
import time

from probe_client import check, end_process, run_test, started_windows, wait_until, xwininfo

# Counts what the character draws: every frame starts by clearing the canvas.
COUNT_DRAWS = ("if (!window.__draws) { window.__draws = 0; const clear = CanvasRenderingContext2D.prototype.clearRect;"
               " CanvasRenderingContext2D.prototype.clearRect = function (...a) { window.__draws++; return clear.apply(this, a); }; }"
               " return true;")


def draws(p):
    return p.value("pet", "return window.__draws;")


def hidden(p):
    return p.value("pet", "return document.hidden;")


def drawing(p, timeout=20):
    """The pet draws frames: the count moves within the time-out."""
    first = draws(p)
    return bool(wait_until(lambda: draws(p) != first, timeout, 0.1))


def main(p):
    pet, _panel = started_windows(p, 90)
    check(bool(p.wait_page("pet")), "the pet page loads")
    check(p.value("pet", COUNT_DRAWS) is True, "frames are counted")
    check(drawing(p), "the shown pet draws frames")
    check(hidden(p) is False, "the shown pet's page is visible")

    # The cover spans the whole screen, so a pet that strolls while a slow machine catches up is
    # still under it.
    screen = xwininfo("root")
    cover = subprocess.Popen(["xmessage", "-geometry", f"{screen['width']}x{screen['height']}+0+0", "cover"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        check(wait_until(lambda: hidden(p) is True, 20), "covered whole, the pet's page reads as hidden")
        before = draws(p)
        # Nothing can be awaited for an absence: a second and a half of page time shows no frame.
        time.sleep(1.5)
        after = draws(p)
        check(after == before, f"covered, the pet draws nothing ({before} -> {after})")
    finally:
        end_process(cover)
    check(wait_until(lambda: hidden(p) is False, 20), "uncovered, the pet's page is visible again")
    check(drawing(p), "uncovered, the pet draws again")


if __name__ == "__main__":
    run_test(main, ["--autostart"])
