#!/usr/bin/env python3
"""What the pet looks like on the screen of the X server in $DISPLAY, against what its page drew.
The desktop shows a tiled two-colour background; after a few seconds of typing the page is frozen
and the pixels on screen where the pet sits are compared with its canvas laid over that background.

  screen_test.py <kivo-tovli> composited   picom (xrender) composites from the start: the screen
      shows the canvas over the background, with no trails of earlier frames.
  screen_test.py <kivo-tovli> plain        no compositor: the background shows around the pet (no
      black box) and the pet's opaque pixels show as drawn; a compositor started later gets the
      window cut around every pixel it paints, with their own alpha, and one killed gets it cut at a
      quarter opaque again; the panel shows its rounded card, not a black
      frame. While the compositor starts under the pet and the open panel the screen is grabbed
      frame after frame: no grab shows a black box around the pet or black panel corners. The saved English preferences reach the pet page.

KIVO_DESKTOP_SHOTS=<dir> keeps the screen captures (PNG); without it they are kept only when the run fails."""
import base64
import ctypes
import json
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
from desktop_probe import PICOM  # noqa: E402  (the compositor the footprint benchmark runs under too)
import screen_frames  # noqa: E402
from probe_client import (Program, StrikeWatch, check, end_process, failures, finish, shots_folder, started_windows,
                          type_until, types_along, wait_until, xwininfo)

TILE = 16
COLOURS = ((224, 192, 64), (48, 112, 192))
CANVAS = "document.querySelector('canvas.kivo-pet-canvas')"
INVOKE = "return await window.__KIVO_INTERNALS__.invoke"
# Stops the page's clock (no frame is scheduled any more) and hides everything but the canvas, so
# that the screen can settle on exactly what the canvas holds.
FREEZE = ("window.requestAnimationFrame = () => 0; window.setTimeout = () => 0; window.setInterval = () => 0;"
          "const style = document.createElement('style');"
          "style.textContent = 'body * { visibility: hidden !important; } canvas.kivo-pet-canvas "
          "{ visibility: visible !important; }';"
          "document.head.appendChild(style); return true;")


class Background:
    """The desktop as captured before the program starts."""

    def __init__(self, shots, width, height):
        self.width = width
        self.pixels = grab((0, 0, width, height), os.path.join(shots, "desktop.png"))

    def at(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.pixels[i:i + 3])

    def patterned(self):
        """Both tile colours cover at least a third of the screen each."""
        n = len(self.pixels) // 3
        counts = [sum(1 for i in range(0, n, 7) if tuple(self.pixels[3 * i:3 * i + 3]) == c) for c in COLOURS]
        return all(c * 7 >= n // 3 for c in counts)


def make_tile(path):
    a, b = ["#%02x%02x%02x" % c for c in COLOURS]
    half = TILE // 2 - 1
    subprocess.run(["convert", "-size", f"{TILE}x{TILE}", f"xc:{b}", "-fill", a, "-draw", f"rectangle 0,0 {half},{half}",
                    "-draw", f"rectangle {half + 1},{half + 1} {TILE - 1},{TILE - 1}", path], check=True, timeout=30)


def tile_desktop(shots):
    """Lays the tiled two-colour background on the root window."""
    tile = os.path.join(shots, "tile.png")
    make_tile(tile)
    subprocess.run(["hsetroot", "-tile", tile], check=True, timeout=30, stdout=subprocess.DEVNULL)


def raw_pixels(path, channels):
    fmt = "rgba" if channels == 4 else "rgb"
    return subprocess.run(["convert", path, "-depth", "8", f"{fmt}:-"], capture_output=True, check=True,
                          timeout=30).stdout


def grab(geometry, path):
    x, y, w, h = geometry
    subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", path], check=True, timeout=30)
    return raw_pixels(path, 3)


class _XRectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort), ("height", ctypes.c_ushort)]


class XServer:
    """The compositing-manager selection, asked through Xlib; the connection also keeps the server
    from resetting (and dropping the background) while the test's clients come and go."""

    def __init__(self):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XInternAtom.restype = ctypes.c_ulong
        self.x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x.XGetSelectionOwner.restype = ctypes.c_ulong
        self.x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the display")
        self.cm = self.x.XInternAtom(self.display, b"_NET_WM_CM_S0", 0)

    def composited(self):
        return self.x.XGetSelectionOwner(self.display, self.cm) != 0

    def shape_area(self, xid):
        """How many pixels the window's bounding shape covers; None when it has no shape."""
        ext = ctypes.CDLL("libXext.so.6")
        ext.XShapeQueryExtents.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.POINTER(ctypes.c_int)] * 10
        ext.XShapeGetRectangles.restype = ctypes.POINTER(_XRectangle)
        ext.XShapeGetRectangles.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        shaped = ctypes.c_int()
        rest = [ctypes.c_int() for _ in range(9)]
        ext.XShapeQueryExtents(self.display, xid, ctypes.byref(shaped), *[ctypes.byref(v) for v in rest])
        if not shaped.value:
            return None
        count, ordering = ctypes.c_int(), ctypes.c_int()
        rects = ext.XShapeGetRectangles(self.display, xid, 0, ctypes.byref(count), ctypes.byref(ordering))
        area = sum(rects[i].width * rects[i].height for i in range(count.value))
        if rects:
            self.x.XFree(rects)
        return area

    def cut_as_painted_for(self, xid, alphas):
        """How the window is cut, judged by the pixels its shape covers against its canvas's alpha:
        "compositor" (every pixel that is not wholly transparent), "no compositor" (from a quarter
        opaque on) or None (not cut)."""
        area = self.shape_area(xid)
        if area is None:
            return None
        kept = sum(1 for a in alphas if a > 0)
        opaque = sum(1 for a in alphas if a >= 64)
        return "compositor" if abs(area - kept) < abs(area - opaque) else "no compositor"


def start_compositor(server, log):
    proc = subprocess.Popen(PICOM, stdout=log, stderr=log)
    check(bool(wait_until(server.composited, 30)), "picom takes the compositing-manager selection")
    return proc


def stop_compositor(server, proc):
    end_process(proc)
    check(bool(wait_until(lambda: not server.composited(), 30)), "the compositing-manager selection is free again")


def window_shape(xid):
    out = subprocess.run(["xwininfo", "-shape", "-id", str(xid)], capture_output=True, text=True, timeout=10).stdout
    return None if "No window shape defined" in out else re.search(r"Window shape extents:\s+(\S+)", out).group(1)


def canvas_pixels(p, width, height, shots):
    url = p.value("pet", f"return {CANVAS}.toDataURL('image/png');")
    path = os.path.join(shots, "canvas.png")
    with open(path, "wb") as f:
        f.write(base64.b64decode(url.split(",", 1)[1]))
    data = raw_pixels(path, 4)
    return data if len(data) == width * height * 4 else None


def compare(screen, canvas, geometry, desktop):
    """Counts, over the window, the pixels whose screen colour is off the canvas laid over the
    background (by more than 40 in a channel), split by the canvas's alpha: transparent, partly
    covered, opaque. Returns {kind: (off, total)} and the number of near-black transparent pixels."""
    x0, y0, w, h = geometry
    counts = {"transparent": [0, 0], "edge": [0, 0], "opaque": [0, 0]}
    black = 0
    for i in range(w * h):
        r, g, b, a = canvas[4 * i:4 * i + 4]
        bg = desktop.at(x0 + i % w, y0 + i // w)
        want = [(c * a + k * (255 - a)) / 255 for c, k in zip((r, g, b), bg)]
        got = screen[3 * i:3 * i + 3]
        kind = "transparent" if a == 0 else "opaque" if a == 255 else "edge"
        counts[kind][1] += 1
        if max(abs(u - v) for u, v in zip(got, want)) > 40:
            counts[kind][0] += 1
        if a == 0 and max(got) < 24:
            black += 1
    return counts, black


def settled_comparison(p, desktop, window, shots, name, accept, timeout=30):
    """Compares screen and canvas until accept(counts, black) holds or the time is up; returns the
    last counts. The page is frozen: what is left to wait for is the screen catching up. The pet can
    still be moved by the native side (a stroll), so each attempt reads where the window is now and
    counts only when it stood still during the grab."""
    last = {}

    def attempt():
        geometry = pet_geometry(window)
        last["geometry"] = geometry
        canvas = canvas_pixels(p, geometry[2], geometry[3], shots)
        screen = grab(geometry, os.path.join(shots, f"{name}-pet.png"))
        if canvas is None or len(screen) != geometry[2] * geometry[3] * 3 or pet_geometry(window) != geometry:
            return False
        last["counts"], last["black"] = compare(screen, canvas, geometry, desktop)
        return accept(last["counts"], last["black"])

    wait_until(attempt, timeout, 0.5)
    x, y, w, h = last.get("geometry") or pet_geometry(window)
    grab((max(0, x - 60), max(0, y - 60), w + 120, h + 120), os.path.join(shots, f"{name}-around.png"))
    return last.get("counts"), last.get("black")


def describe(counts):
    return ", ".join(f"{kind} {off}/{total}" for kind, (off, total) in counts.items()) if counts else "nothing read"


def type_along(p):
    """Types until the page draws a typing clip, then a few seconds more, and leaves the typing going:
    returns the xdotool process."""
    # The greetings of a fresh start come first.
    check(bool(wait_until(lambda: p.value("pet", f"return {CANVAS}?.dataset.drawn ?? null;") == "idle_loop", 60, 0.5)),
          "Kivo is drawn from its idle sheet")
    strikes = StrikeWatch(p)

    seen = set()

    def typing_drawn():
        drawn = p.value("pet", f"return {CANVAS}?.dataset.drawn ?? null;")
        seen.add(str(drawn))
        return drawn if types_along(drawn) else None

    drawn, typist = type_until("kivo types along with the user for a few seconds, and then some more", 80,
                               typing_drawn, 40)
    check(bool(strikes.ages()), "the typing reaches the pet")
    check(bool(drawn), f"the page draws a typing clip (drew {sorted(seen)}; {strikes.describe()})")
    # The scene under test is three seconds of typing (trails of moving parts piled up by then).
    started = time.monotonic()
    wait_until(lambda: time.monotonic() - started >= 3 or typist.poll() is not None, 10, 0.1)
    return typist


def freeze_typing(p, typist):
    check(p.value("pet", FREEZE) is True, "the page is frozen")
    try:
        typist.wait(timeout=60)
    except subprocess.TimeoutExpired:
        typist.kill()


def pet_geometry(pet):
    info = xwininfo(pet["xid"])
    return info["x"], info["y"], info["width"], info["height"]


def check_background(shots):
    shown = grab((0, 0, 64, 64), os.path.join(shots, "background.png"))
    ok = all(tuple(shown[3 * i:3 * i + 3]) == background(i % 64, i // 64) for i in range(64 * 64))
    check(ok, "the desktop shows the tiled background")


def composited(p, server, desktop, shots, log):
    compositor = start_compositor(server, log)
    try:
        pet, _ = started_windows(p, 90)
        check(bool(p.wait_page("pet")), "the pet page loads")
        freeze_typing(p, type_along(p))
        geometry = pet_geometry(pet)
        alphas = (canvas_pixels(p, geometry[2], geometry[3], shots) or b"")[3::4]
        check(bool(wait_until(lambda: server.cut_as_painted_for(pet["xid"], alphas) == "compositor", 20)),
              "the composited pet window is cut around every pixel it paints, with their own alpha "
              f"({server.shape_area(pet['xid'])} pixels shaped, {sum(1 for a in alphas if a)} painted)")

        def clean(counts, _):
            off = sum(o for o, _ in counts.values())
            return off <= 200 and counts["transparent"][0] <= 40

        counts, _ = settled_comparison(p, desktop, pet, shots, "composited", clean)
        check(counts is not None and clean(counts, 0),
              f"the screen shows the canvas over the background, no trails ({describe(counts)} pixels off)")
    finally:
        end_process(compositor)


def plain(p, server, desktop, shots, log):
    check(not server.composited(), "nothing composites the screen")
    pet, _ = started_windows(p, 90)
    check(bool(p.wait_page("pet")), "the pet page loads")

    # Preferences saved in English and a panel that applies them: the pet page follows.
    prefs = {"schemaVersion": 2, "onboarding": {"status": "completed", "completedVersion": "2.1.7", "updatedAtMs": 1},
             "clientProfile": {"locale": "en"}}
    saved = p.eval("pet", f"{INVOKE}('save_user_preferences', {{preferences: {json.dumps(prefs)}}});")
    check(saved.get("ok") is True, f"English preferences saved ({saved.get('error')})")
    check(bool(p.wait_page("optimizer")), "the optimizer page loads")
    check(bool(p.reload_page("optimizer")), "the optimizer page reloads")
    check(bool(wait_until(lambda: p.value("optimizer", "return document.querySelector('.kivo-glass-panel')?.dataset.locale ?? null;") == "en", 30)),
          "the panel applies the stored English locale")
    locale = "return document.querySelector('.kivo-pet-box')?.dataset.locale ?? null;"
    check(bool(wait_until(lambda: p.value("pet", locale) == "en", 20)), "the pet page speaks English too")

    check(bool(wait_until(lambda: window_shape(pet["xid"]), 20)), "the pet window is cut to a shape")
    freeze_typing(p, type_along(p))

    def cut_out(counts, black):
        transparent_off, transparent = counts["transparent"]
        opaque_off, opaque = counts["opaque"]
        return black == 0 and transparent_off <= transparent // 100 and opaque_off <= opaque // 50

    counts, black = settled_comparison(p, desktop, pet, shots, "plain", cut_out)
    check(counts is not None and black == 0, f"no black around the pet ({black} near-black pixels where the canvas is clear)")
    check(counts is not None and cut_out(counts, black),
          f"the background shows around the pet and the pet as drawn ({describe(counts)} pixels off)")

    # The panel shows its rounded card, and the desktop beyond the card's corners.
    subprocess.run(["xdotool", "key", "alt+space"], timeout=10)
    check(bool(wait_until(lambda: p.windows()["optimizer"]["visible"], 10)), "the panel shortcut opens the panel")
    panel = p.windows()["optimizer"]

    def card_cut_out():
        x, y, w, h = pet_geometry(panel)
        shown = grab((x, y, w, h), os.path.join(shots, "plain-panel.png"))
        if len(shown) != w * h * 3:
            return False
        at = lambda px, py: tuple(shown[3 * (py * w + px):3 * (py * w + px) + 3])
        corners = [(0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)]
        return (all(at(cx, cy) == desktop.at(x + cx, y + cy) for cx, cy in corners)
                and at(w // 2, h // 2) != desktop.at(x + w // 2, y + h // 2))

    check(bool(wait_until(card_cut_out, 60, 0.5)), "the panel shows its card with the desktop beyond its corners")

    # A compositor coming gets the true alpha without a black frame in between; one going cuts at a
    # quarter again.
    alphas = compositor_arrives(p, server, pet, panel, shots, log)
    check(bool(wait_until(lambda: server.cut_as_painted_for(pet["xid"], alphas) == "no compositor", 20)),
          "without it again the pet is cut at a quarter opaque")
    check(bool(wait_until(lambda: p.value("pet", locale) == "en", 20)), "the pet page still speaks English")


def compositor_arrives(p, server, pet, panel, shots, log):
    """Starts picom under the shaped pet and panel and grabs the screen frame after frame until the
    pet is cut around every pixel it paints and a second more: no grab may show near-black where the
    pet's canvas is clear or in the panel's corners. Returns the canvas's alpha."""
    geometry = pet_geometry(pet)
    canvas = canvas_pixels(p, geometry[2], geometry[3], shots)
    check(canvas is not None, "the pet's canvas is read")
    if canvas is None:
        return b""
    clear = canvas[3::4]
    pet_area = screen_frames.Area("pet", geometry, screen_frames.mask_of(a == 0 for a in clear))
    x, y, w, h = pet_geometry(panel)
    c = 4
    corners = [screen_frames.Area(f"panel-corner-{i}", (cx, cy, c, c))
               for i, (cx, cy) in enumerate(((x, y), (x + w - c, y), (x, y + h - c), (x + w - c, y + h - c)))]
    areas = [pet_area] + corners
    grabber = screen_frames.Grabber()
    for area in areas:
        area.take(grabber)
    before = [a.worst for a in areas]
    check(before == [0] * len(areas), f"no near-black before the compositor starts ({before})")
    for area in areas:
        area.worst, area.worst_pixels = 0, None
    compositor = subprocess.Popen(PICOM, stdout=log, stderr=log)
    try:
        lifted = screen_frames.watch(
            areas, lambda: server.cut_as_painted_for(pet["xid"], clear) == "compositor", 1.0, 30, grabber)
        check(lifted is not None and server.composited(),
              f"a compositor gets the pet's true alpha ({lifted if lifted is None else round(lifted, 2)} s)")
        check(pet_geometry(pet) == geometry, "the pet stood still while the screen was watched")
        for area in areas:
            area.save_worst(os.path.join(shots, f"arrival-{area.name}.ppm"))
        frames = pet_area.frames
        check(pet_area.worst <= 40,
              f"no black box around the pet while the compositor starts ({pet_area.worst} near-black pixels at "
              f"worst of {len(clear) - sum(1 for a in clear if a)} clear, {frames} grabs)")
        worst_corner = max(a.worst for a in corners)
        check(worst_corner == 0, f"no black corners on the panel while the compositor starts ({worst_corner} "
                                 f"near-black pixels at worst)")
    finally:
        stop_compositor(server, compositor)
    return clear


def main():
    program, mode = sys.argv[1], sys.argv[2]
    shots = shots_folder("kivo-screen-")
    server = XServer()
    tile_desktop(shots)
    size = re.search(r"Width:\s+(\d+).*Height:\s+(\d+)", subprocess.run(
        ["xwininfo", "-root"], capture_output=True, text=True, timeout=10).stdout, re.S)
    desktop = Background(shots, int(size.group(1)), int(size.group(2)))
    check(desktop.patterned(), "the desktop shows the tiled background")
    p = Program([program, "--autostart"])
    with open(os.path.join(shots, "picom.log"), "w") as log:
        try:
            (composited if mode == "composited" else plain)(p, server, desktop, shots, log)
        except Exception as e:
            failures.append(repr(e))
            print("FAIL", repr(e), flush=True)
    sys.exit(finish(p))


if __name__ == "__main__":
    main()
