#!/usr/bin/env python3
"""Kivo on the X server types along: while the pet idles, its idle loop keeps moving on screen;
typing with XTest (xdotool) then changes those pixels and the page shows a typing clip. Exits 77 (skipped) while the program reports no key strikes."""
import os
import subprocess
import sys
import time

from probe_client import check, failures, finish, Program, shots_folder, started_windows, StrikeWatch, type_until, types_along, wait_until, xwininfo

SKIPPED = 77
DRAWN = "return document.querySelector('canvas.kivo-pet-canvas')?.dataset.drawn ?? null;"


def grab(pet_xid, path):
    info = xwininfo(pet_xid)
    geometry = f"{info['width']}x{info['height']}+{info['x']}+{info['y']}"
    subprocess.run(["import", "-window", "root", "-crop", geometry, "+repage", path], check=True, timeout=30)


def differing_pixels(a, b):
    out = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True, timeout=30)
    try:
        return int(float(out.stderr.split()[0]))
    except (ValueError, IndexError):
        return -1


def main(p, shots):
    pet, _ = started_windows(p, 90)
    check(bool(p.wait_page("pet")), "the pet page loads")
    check(wait_until(lambda: p.value("pet", DRAWN) == "idle_loop", 60, 0.5), "Kivo is drawn from its idle sheet")
    # After the greeting the idle loop plays on (it never freezes): two grabs 0.7 s apart, both
    # while the idle sheet is drawn, differ.
    still_a, still_b = os.path.join(shots, "idle-a.png"), os.path.join(shots, "idle-b.png")

    def idling():
        if p.value("pet", DRAWN) != "idle_loop":
            return False
        grab(pet["xid"], still_a)
        time.sleep(0.7)
        grab(pet["xid"], still_b)
        return p.value("pet", DRAWN) == "idle_loop" and differing_pixels(still_a, still_b) > 0

    check(bool(wait_until(idling, 40, 0.5)), "the idle pet keeps moving on screen")

    strikes = StrikeWatch(p)
    subprocess.run(["xdotool", "type", "--delay", "90", "kivo types along with the user"], timeout=30)
    if not wait_until(lambda: strikes.ages(), 5, 0.25):
        print("SKIP the program reports no key strikes from XTest typing yet", flush=True)
        return SKIPPED
    typed = os.path.join(shots, "typing.png")
    # Watched while the keys go in: once they stop, the pet cools down and rests again.
    seen = []

    def typing_drawn():
        seen.append(p.value("pet", DRAWN))
        return types_along(seen[-1])

    drawn_typing, typist = type_until("and keeps typing along for a while longer", 90, typing_drawn, 40)
    if drawn_typing:
        grab(pet["xid"], typed)
    typist.wait(timeout=30)
    check(bool(drawn_typing), f"the page draws a typing clip (drew {sorted(set(map(str, seen)))}; {strikes.describe()})")
    if not drawn_typing:
        grab(pet["xid"], typed)
    changed = differing_pixels(still_b, typed)
    check(changed > 500, f"typing changes the pixels where Kivo is ({changed} differ)")
    return 0


if __name__ == "__main__":
    shots = shots_folder("kivo-pet-shots-")
    program = Program([sys.argv[1], "--autostart"])
    verdict = 0
    try:
        verdict = main(program, shots)
    except Exception as e:
        failures.append(repr(e))
        print("FAIL", repr(e), flush=True)
    status = finish(program)
    sys.exit(status or verdict)
