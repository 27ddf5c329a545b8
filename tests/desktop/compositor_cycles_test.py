#!/usr/bin/env python3
"""The pet's box never shows black while compositors come and go beside it. The desktop shows a
plain colour, the pet's page is frozen, and the pixels where its canvas is clear are grabbed as fast
as the X server answers (screen_frames.py) through:

  - a stand-in compositor that takes the compositing-manager selection and never draws, for longer
    than the program waits for a compositor's overlay, and then gives the selection up;
  - picom started and stopped, `cycles` times; as it stops the program is held (SIGSTOP) for a
    moment, so that the X server shows the pet window by itself before the program can react, as
    on a starved machine.

No grab may show a near-black pixel where the pet's canvas is clear.

  compositor_cycles_test.py <kivo-tovli> [cycles] [unheld] [metacity]

By hand, under load: `unheld` leaves the program running as picom stops, `metacity` runs
`metacity --no-composite` beside it; each phase prints its grabs with any black.

KIVO_DESKTOP_SHOTS=<dir> keeps the worst grab of each phase (PPM)."""
import ctypes
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
from desktop_probe import PICOM  # noqa: E402
import screen_frames  # noqa: E402
from probe_client import Program, check, end_process, failures, finish, shots_folder, started_windows, wait_until  # noqa: E402
from screen_test import CANVAS, FREEZE, XServer, canvas_pixels, pet_geometry  # noqa: E402

DESKTOP = "#c8a040"
# Longer than the program waits for a compositor that never shows its overlay (3 s).
UNDRAWN_SECONDS = 4.5
HELD_SECONDS = 0.6


class StandInCompositor:
    """Owns _NET_WM_CM_S0 with a window of its own and draws nothing."""

    def __init__(self, server):
        x = server.x
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + \
                                         [ctypes.c_ulong] * 2
        x.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
        x.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XFlush.argtypes = [ctypes.c_void_p]
        self.server = server
        self.window = x.XCreateSimpleWindow(server.display, x.XDefaultRootWindow(server.display), 0, 0, 1, 1, 0, 0, 0)
        x.XSetSelectionOwner(server.display, server.cm, self.window, 0)
        x.XFlush(server.display)

    def leave(self):
        self.server.x.XDestroyWindow(self.server.display, self.window)
        self.server.x.XFlush(self.server.display)


class Watch:
    """The pet's clear pixels, grabbed phase after phase; each phase keeps its worst grab."""

    def __init__(self, geometry, alphas, shots):
        self.geometry, self.alphas, self.shots = geometry, alphas, shots
        self.clear = [a == 0 for a in alphas]
        self.grabber = screen_frames.Grabber()
        self.mask = screen_frames.mask_of(self.clear)

    def phase(self, name, until=lambda: True, settle=0.0, timeout=0.0):
        area = screen_frames.Area(name, self.geometry, self.mask)
        if settle or timeout:
            screen_frames.watch([area], until, settle, max(timeout, settle), self.grabber)
        area.save_worst(os.path.join(self.shots, f"{name}.ppm"))
        return area

    def check(self, area, what):
        check(area.worst == 0, f"{what}: no black around the pet ({area.worst} near-black pixels at worst of "
                               f"{sum(self.clear)} clear; {area.dark_frames} of {area.frames} grabs with any, "
                               f"longest gap {area.longest_gap_ms} ms)")


def held(proc, hold=True):
    """Holds a process while the body runs."""
    class Hold:
        def __enter__(self):
            if hold:
                os.kill(proc.pid, signal.SIGSTOP)

        def __exit__(self, *exc):
            if hold:
                os.kill(proc.pid, signal.SIGCONT)
    return Hold()


def cut_for(server, pet, watch, kind):
    return lambda: server.cut_as_painted_for(pet["xid"], watch.alphas) == kind


def undrawn_compositor(server, watch, pet):
    """A compositor that owns the selection but never draws, then goes."""
    stand_in = StandInCompositor(server)
    watch.check(watch.phase("undrawn-arrival", settle=UNDRAWN_SECONDS), "a compositor that does not draw yet")
    stand_in.leave()
    cut = watch.phase("undrawn-leave", cut_for(server, pet, watch, "no compositor"), 0.5, 20)
    watch.check(cut, "that compositor going")


def picom_cycle(n, p, server, watch, pet, log, hold):
    picom = subprocess.Popen(PICOM, stdout=log, stderr=log)
    try:
        # Until the pet is painted with its true alpha for picom, and a little after.
        composited = cut_for(server, pet, watch, "compositor")
        arrival = watch.phase(f"picom-{n}-start", composited, 0.5, 15)
        check(server.composited() and composited(), f"picom {n} composites the pet with its true alpha "
                                                     f"({server.shape_area(pet['xid'])} pixels shaped)")
        watch.check(arrival, f"picom {n} starting")
        with held(p.proc, hold):
            end_process(picom)
            gone = watch.phase(f"picom-{n}-stop-held", settle=HELD_SECONDS)
        watch.check(gone, f"picom {n} stopping" + (" while the program is held" if hold else ""))
        after = watch.phase(f"picom-{n}-stop", cut_for(server, pet, watch, "no compositor"), 0.5, 20)
        watch.check(after, f"after picom {n} stopped")
    finally:
        end_process(picom)


def run(p, server, shots, cycles, hold):
    pet, _ = started_windows(p, 90)
    check(bool(p.wait_page("pet")), "the pet page loads")
    check(bool(wait_until(lambda: p.value("pet", f"return {CANVAS}?.dataset.drawn ?? null;") == "idle_loop", 60, 0.5)),
          "Kivo is drawn from its idle sheet")
    check(p.value("pet", FREEZE) is True, "the page is frozen")
    time.sleep(0.5)
    geometry = pet_geometry(pet)
    canvas = canvas_pixels(p, geometry[2], geometry[3], shots)
    check(canvas is not None, "the pet's canvas is read")
    if canvas is None:
        return
    watch = Watch(geometry, canvas[3::4], shots)
    check(bool(wait_until(cut_for(server, pet, watch, "no compositor"), 20)), "the pet is cut at a quarter opaque")
    watch.check(watch.phase("before", settle=0.3), "with no compositor")
    undrawn_compositor(server, watch, pet)
    with open(os.path.join(shots, "picom.log"), "w") as log:
        for n in range(1, cycles + 1):
            picom_cycle(n, p, server, watch, pet, log, hold)
    check(pet_geometry(pet) == geometry, "the pet stood still while the screen was watched")


def main():
    program = sys.argv[1]
    cycles = int(sys.argv[2]) if len(sys.argv) > 2 else 2
    shots = shots_folder("kivo-compositor-cycles-")
    server = XServer()
    subprocess.run(["hsetroot", "-solid", DESKTOP], check=True, timeout=30, stdout=subprocess.DEVNULL)
    wm = subprocess.Popen(["metacity", "--no-composite"], stderr=subprocess.DEVNULL) if "metacity" in sys.argv else None
    p = Program([program, "--autostart"])
    try:
        run(p, server, shots, cycles, "unheld" not in sys.argv)
    except Exception as e:
        failures.append(repr(e))
        print("FAIL", repr(e), flush=True)
    if wm:
        end_process(wm)
    sys.exit(finish(p))


if __name__ == "__main__":
    main()
