#!/usr/bin/env python3
"""Nothing black where the desktop should show while compositors come and go. The desktop shows a
plain colour, the pet's page is frozen (and, with `panel`, the panel is open beside it), and the
screen is grabbed as fast as the X server answers (screen_frames.py) through:

  - a stand-in compositor that takes the compositing-manager selection and never draws, for a
    while, and then gives the selection up;
  - picom started and stopped, `cycles` times, with the machine kept busy by stress-ng (bounded);
    as every second picom stops the program is held (SIGSTOP) for a moment, so that the X server
    shows the windows by itself before the program can do anything.

No grab may show a near-black pixel where the desktop shows through: the pet's canvas less than a
quarter opaque (its clear pixels, the sparkle's halo, its glows) and the panel's margin around its
card (its shadow). Only as picom goes (0.6 s), and while the program is held until it has caught
up, may the soft pixels it painted for the compositor show dark (their grabs are printed); never a
pixel it left clear.

  compositor_cycles_test.py <kivo-tovli> pet|panel [cycles] [quiet] [metacity]

`quiet` runs without stress-ng, `metacity` runs `metacity --no-composite` beside it; each phase
prints its grabs with any black.

KIVO_DESKTOP_SHOTS=<dir> keeps the worst grab of each phase (PPM)."""
import ctypes
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
from desktop_probe import PICOM  # noqa: E402
import screen_frames  # noqa: E402
from panel_frame_test import panel_visible, primed, settled_panel  # noqa: E402
from probe_client import Program, check, end_process, failures, finish, shots_folder, started_windows, wait_until  # noqa: E402
from process_hold import resume, stop  # noqa: E402
from screen_test import CANVAS, FREEZE, XServer, canvas_pixels, pet_geometry  # noqa: E402

DESKTOP = "#c8a040"
# Longer than a compositor's set-up on a busy machine.
UNDRAWN_SECONDS = 6
HELD_SECONDS = 0.6
# Below this alpha the desktop shows through a pixel more than the pixel itself.
SOFT = 64
CARD = "document.querySelector('.kivo-glass-panel')"
CARD_RADIUS = 18
# Every phase ends within this, stress-ng's own bound comes after them all.
STRESS_SECONDS = 240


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


class Region:
    """A window's rectangle on the screen with two masks: where the desktop shows through (soft)
    and where the window painted nothing at all (clear)."""

    def __init__(self, name, rect, soft, clear):
        self.name, self.rect = name, rect
        self.soft, self.clear = screen_frames.mask_of(soft), screen_frames.mask_of(clear)
        self.counts = (sum(soft), sum(clear))


def pet_region(geometry, alphas):
    return Region("pet", geometry, [a < SOFT for a in alphas], [a == 0 for a in alphas])


def panel_region(rect, card):
    """The panel's margin around its card (its rounded corners included), a pixel off the card's edge."""
    x0, y0, w, h = rect
    left, top, cw, ch = card
    right, bottom = left + cw, top + ch

    def margin(x, y):
        if x < left - 1 or x >= right + 1 or y < top - 1 or y >= bottom + 1:
            return True
        cx = min(max(x + 0.5, left + CARD_RADIUS), right - CARD_RADIUS)
        cy = min(max(y + 0.5, top + CARD_RADIUS), bottom - CARD_RADIUS)
        return (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 > (CARD_RADIUS + 1.5) ** 2
    flags = [margin(i % w, i // w) for i in range(w * h)]
    # The shadow reaches every margin pixel: none is clear.
    return Region("panel", rect, flags, [False] * (w * h))


class Twin(screen_frames.Area):
    """A region judged by its clear pixels (or its soft ones), its soft pixels counted beside."""

    def __init__(self, name, region, soft):
        super().__init__(name, region.rect, region.soft if soft else region.clear)
        self.soft = screen_frames.Area(name, region.rect, region.soft)

    def take(self, grabber):
        pixels = grabber.grab(*self.rect)
        if pixels is not None:
            self.count(pixels)
            self.soft.count(pixels)


class Watch:
    """The regions grabbed phase after phase; each phase keeps its worst grab per region."""

    def __init__(self, regions, shots):
        self.regions, self.shots = regions, shots
        self.grabber = screen_frames.Grabber()

    def phase(self, name, until=lambda: True, settle=0.0, timeout=0.0, soft=True):
        """The areas where no black may show: where the desktop shows through (soft), else where the
        windows are clear; in the latter case the soft pixels are counted too, each grab serving both."""
        areas = [Twin(f"{name}-{r.name}", r, soft) for r in self.regions]
        screen_frames.watch(areas, until, settle, max(timeout, settle), self.grabber)
        for area in areas:
            area.save_worst(os.path.join(self.shots, f"{area.name}.ppm"))
            if not soft:
                print(f"     {area.name}: soft pixels dark in {area.soft.dark_frames} of {area.soft.frames} grabs", flush=True)
        return areas

    def check(self, areas, what):
        for area, region in zip(areas, self.regions):
            check(area.worst == 0, f"{what}: no black in the {region.name}'s window where the desktop shows "
                                   f"({area.worst} near-black pixels at worst; {area.dark_frames} of {area.frames} "
                                   f"grabs with any, longest gap {area.longest_gap_ms} ms)")


def held(proc, hold=True):
    """Holds a process while the body runs."""
    class Hold:
        def __enter__(self):
            if hold:
                stop([proc.pid])

        def __exit__(self, *exc):
            if hold:
                resume([proc.pid])
    return Hold()


def cut_for(server, pet, alphas, kind):
    return lambda: server.cut_as_painted_for(pet["xid"], alphas) == kind


def undrawn_compositor(server, watch, pet, alphas):
    """A compositor that owns the selection but never draws, then goes."""
    stand_in = StandInCompositor(server)
    watch.check(watch.phase("undrawn-arrival", settle=UNDRAWN_SECONDS), "a compositor that does not draw")
    check(cut_for(server, pet, alphas, "no compositor")(), "the pet stays cut at a quarter opaque for it")
    stand_in.leave()
    watch.check(watch.phase("undrawn-leave", settle=1.0), "that compositor going")


def picom_cycle(n, p, server, watch, pet, alphas, log, hold):
    picom = subprocess.Popen(PICOM, stdout=log, stderr=log)
    try:
        # Until the pet is painted with its true alpha for picom, and a while after.
        composited = cut_for(server, pet, alphas, "compositor")
        arrival = watch.phase(f"picom-{n}-start", composited, 1.5, 60)
        check(server.composited() and composited(), f"picom {n} composites the pet with its true alpha "
                                                     f"({server.shape_area(pet['xid'])} pixels shaped)")
        watch.check(arrival, f"picom {n} starting")
        # As picom goes the server shows the windows by itself at once: their soft pixels show dark
        # until the program has cut them away (a grab or so when it runs; while held, till it runs
        # again), never a pixel it left clear.
        with held(p.proc, hold):
            end_process(picom)
            gone = watch.phase(f"picom-{n}-stop" + ("-held" if hold else ""), settle=HELD_SECONDS, soft=False)
        watch.check(gone, f"picom {n} stopping" + (" while the program is held" if hold else ""))
        after = watch.phase(f"picom-{n}-stopped", cut_for(server, pet, alphas, "no compositor"), 1.0, 60, soft=not hold)
        watch.check(after, f"after picom {n} stopped")
        # Caught up: the desktop shows through every soft pixel again.
        watch.check(watch.phase(f"picom-{n}-gone", settle=0.3), f"picom {n} gone")
    finally:
        end_process(picom)


def open_panel(p):
    """Opens the panel by its shortcut; its rectangle on the screen and its card's box in it."""
    primed(p)
    subprocess.run(["xdotool", "key", "alt+space"], timeout=30)
    check(bool(wait_until(lambda: panel_visible(p), 30)), "Alt+Space opens the panel")
    rect = settled_panel(p)
    check(bool(rect), f"the panel comes to rest ({rect})")
    card = p.value("optimizer", f"const r = {CARD}.getBoundingClientRect(); "
                                "return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];")
    check(bool(card) and card[2] > 0, f"the panel shows its card ({card})")
    return (rect, card) if rect and card else None


def run(p, server, shots, cycles, panel, stress):
    pet, _ = started_windows(p, 90)
    check(bool(p.wait_page("pet")), "the pet page loads")
    check(bool(wait_until(lambda: p.value("pet", f"return {CANVAS}?.dataset.drawn ?? null;") == "idle_loop", 60, 0.5)),
          "Kivo is drawn from its idle sheet")
    regions = []
    if panel:
        opened = open_panel(p)
        if not opened:
            return
        regions.append(panel_region(*opened))
    check(p.value("pet", FREEZE) is True, "the page is frozen")
    time.sleep(0.5)
    geometry = pet_geometry(pet)
    canvas = canvas_pixels(p, geometry[2], geometry[3], shots)
    check(canvas is not None, "the pet's canvas is read")
    if canvas is None:
        return
    alphas = canvas[3::4]
    regions.insert(0, pet_region(geometry, alphas))
    print("pixels where the desktop shows through / clear:", {r.name: r.counts for r in regions}, flush=True)
    watch = Watch(regions, shots)
    check(bool(wait_until(cut_for(server, pet, alphas, "no compositor"), 20)), "the pet is cut at a quarter opaque")
    watch.check(watch.phase("before", settle=0.3), "with no compositor")
    busy = subprocess.Popen(["stress-ng", "--cpu", "0", "--timeout", str(STRESS_SECONDS), "--quiet"]) if stress else None
    try:
        undrawn_compositor(server, watch, pet, alphas)
        with open(os.path.join(shots, "picom.log"), "w") as log:
            for n in range(1, cycles + 1):
                picom_cycle(n, p, server, watch, pet, alphas, log, n % 2 == 0)
    finally:
        if busy:
            end_process(busy)
    check(pet_geometry(pet) == geometry, "the pet stood still while the screen was watched")


def main():
    program = sys.argv[1]
    numbers = [a for a in sys.argv[2:] if a.isdigit()]
    cycles = int(numbers[0]) if numbers else 2
    shots = shots_folder("kivo-compositor-cycles-")
    server = XServer()
    subprocess.run(["hsetroot", "-solid", DESKTOP], check=True, timeout=30, stdout=subprocess.DEVNULL)
    wm = subprocess.Popen(["metacity", "--no-composite"], stderr=subprocess.DEVNULL) if "metacity" in sys.argv else None
    p = Program([program, "--autostart"])
    try:
        run(p, server, shots, cycles, "panel" in sys.argv[2:], "quiet" not in sys.argv)
    except Exception as e:
        failures.append(repr(e))
        print("FAIL", repr(e), flush=True)
    if wm:
        end_process(wm)
    sys.exit(finish(p))


if __name__ == "__main__":
    main()
