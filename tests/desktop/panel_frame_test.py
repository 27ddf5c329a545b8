#!/usr/bin/env python3
"""The panel's window on the screen of the X server in $DISPLAY, over a tiled desktop:

  panel_frame_test.py <kivo-tovli> composited   picom (xrender) composites the screen
  panel_frame_test.py <kivo-tovli> plain        nothing composites: the window is cut to its card
  panel_frame_test.py <kivo-tovli> managed      a window manager (metacity) keeps windows on the
                                                screen: the panel opens in place (veiled until its
                                                page has painted), never elsewhere

In every mode the screen is grabbed as fast as the server answers while Alt+Space opens the
panel, a second time and the first time after a restart, and after each of two language switches
(the page's height changed while it was hidden): every grab shows either the desktop
as it was or the finished card where it ends up, never a strip, a card in another place or a card
with a part missing. Without a compositor the card's east and south edges are dragged with the
pointer and the window follows.

The panel window's X events are watched through every opening: it is mapped once, and from the
moment it shows on the screen (mapped there and not cut to nothing) its position and size never
change.

KIVO_DESKTOP_SHOTS=<dir> keeps the grabs of the opening (PNG, numbered in order); without it they
are kept only when the run fails."""
import ctypes
import json
import os
import re
import subprocess
import sys
import time

from probe_client import (Program, check, end_process, failures, finish, shots_folder, started_windows, wait_until,
                          xprop, xwininfo)
from screen_frames import Grabber
from screen_test import XServer, start_compositor, stop_compositor, tile_desktop, window_shape

INVOKE = "return await window.__KIVO_INTERNALS__.invoke"

# A grab sample counts as changed when its channels differ by more than this in sum.
TOLERANCE = 60
# Samples every STEP pixels in both directions.
STEP = 3


def samples(rect, skip):
    """Byte offsets of the sampled pixels of rect, leaving out the screen rectangles in skip."""
    x0, y0, w, h = rect
    out = []
    for y in range(0, h, STEP):
        for x in range(0, w, STEP):
            sx, sy = x0 + x, y0 + y
            if any(a <= sx < a + aw and b <= sy < b + bh for a, b, aw, bh in skip):
                continue
            out.append(4 * (y * w + x))
    return out


def differing(a, b, offsets):
    n = 0
    for i in offsets:
        if abs(a[i] - b[i]) + abs(a[i + 1] - b[i + 1]) + abs(a[i + 2] - b[i + 2]) > TOLERANCE:
            n += 1
    return n


class SampleCounts:
    """differing() over the many grabs of one opening. Grabs whose samples are alike (the desktop,
    the finished card) repeat by the thousand, so each distinct pair is counted once: the samples'
    bytes, cut out of a grab by slices, are the key."""

    def __init__(self, offsets):
        self.offsets = offsets
        runs = []
        for i in offsets:
            if runs and i == runs[-1][1] + 4 * STEP:
                runs[-1][1] = i
            else:
                runs.append([i, i])
        self.slices = [slice(s + c, e + c + 1, 4 * STEP) for s, e in runs for c in range(3)]
        self.counts = {}

    def key(self, frame):
        return b"".join(frame[s] for s in self.slices)

    def differing(self, a, b, key_a=None, key_b=None):
        key_a = self.key(a) if key_a is None else key_a
        key_b = self.key(b) if key_b is None else key_b
        if key_a == key_b:
            return 0
        pair = (key_a, key_b)
        if pair not in self.counts:
            self.counts[pair] = differing(a, b, self.offsets)
        return self.counts[pair]


def save(frame, rect, path):
    """One grab as a PNG (through a PPM that convert reads)."""
    _, _, w, h = rect
    ppm = path + ".ppm"
    with open(ppm, "wb") as f:
        f.write(f"P6 {w} {h} 255\n".encode())
        rgb = bytearray(w * h * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = frame[2::4], frame[1::4], frame[0::4]
        f.write(rgb)
    subprocess.run(["convert", ppm, path], check=True, timeout=30)
    os.remove(ppm)


def panel_visible(p):
    return p.windows()["optimizer"]["visible"]


def close_panel(p):
    p.eval("optimizer", f"{INVOKE}('dismiss_optimizer_and_restore_focus', {{}});")
    check(bool(wait_until(lambda: not panel_visible(p), 10)), "the panel hides")


def settled_panel(p):
    """The panel's screen rectangle once two readings 0.4 s apart agree (off the screen, where an
    opening lays it out, it is not at rest)."""
    def reading():
        w = p.windows()["optimizer"]
        info = xwininfo(w["xid"])
        if info["map_state"] != "IsViewable" or info["x"] + info["width"] <= 2 or info["y"] + info["height"] <= 2:
            return None
        return (info["x"], info["y"], info["width"], info["height"])
    def steady():
        a = reading()
        time.sleep(0.4)
        return a if a and a == reading() else None
    return wait_until(steady, 20)


def offsets_for(region, p):
    # The pet moves on its own; the card is judged around it.
    info = xwininfo(p.windows()["pet"]["xid"])
    return samples(region, [(info["x"] - 4, info["y"] - 4, info["width"] + 8, info["height"] + 8)])


def quiet_grab(grabber, region, offsets):
    """A grab of the region once it no longer changes (the closed panel gone from the screen)."""
    last = grabber.grab(*region)
    def same():
        nonlocal last
        time.sleep(0.2)
        now = grabber.grab(*region)
        stable = differing(now, last, offsets) == 0
        last = now
        return stable
    wait_until(same, 10, 0)
    return last


def steady_card(grabber, region, offsets, background):
    """A grab of the region once it shows something other than the desktop and holds still (up
    to a blinking caret) for half a second; None when that does not come. The first paint of a
    web view on a busy machine without a GPU can take many seconds."""
    def settled():
        a = grabber.grab(*region)
        time.sleep(0.5)
        b = grabber.grab(*region)
        shown = differing(b, background, offsets) > len(offsets) // 20
        return b if shown and differing(a, b, offsets) <= len(offsets) // 100 else None
    return wait_until(settled, 60, 0)


def crop(frame, width, rect):
    x, y, w, h = rect
    return b"".join(frame[4 * ((y + r) * width + x):4 * ((y + r) * width + x + w)] for r in range(h))


class _XConfigureEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int)]


class _XShapeEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("kind", ctypes.c_int), ("x", ctypes.c_int),
                ("y", ctypes.c_int), ("width", ctypes.c_uint), ("height", ctypes.c_uint), ("time", ctypes.c_ulong),
                ("shaped", ctypes.c_int)]


class _XPropertyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("atom", ctypes.c_ulong),
                ("time", ctypes.c_ulong), ("state", ctypes.c_int)]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("configure", _XConfigureEvent), ("shape", _XShapeEvent),
                ("property", _XPropertyEvent), ("pad", ctypes.c_long * 24)]


def _managed():
    return "_NET_SUPPORTING_WM_CHECK(WINDOW)" in subprocess.run(["xprop", "-root"], capture_output=True, text=True,
                                                                timeout=10).stdout


def _child_of_root(xid):
    tree = subprocess.run(["xwininfo", "-tree", "-id", str(xid)], capture_output=True, text=True, timeout=10).stdout
    return "(the root window)" in tree.split("Parent window id:", 1)[-1].split("\n", 1)[0]


class GeometryWatch:
    """The map, unmap, configure and bounding-shape events of one window, in the order the server
    sent them. The events are selected before the constructor returns and wait in this connection
    until stop()."""

    UNMAP, MAP, CONFIGURE, PROPERTY = 18, 19, 22, 28
    STRUCTURE_NOTIFY, PROPERTY_CHANGE = 1 << 17, 1 << 22
    SHAPE_NOTIFY_MASK, SHAPE_BOUNDING = 1, 0

    def __init__(self, xid):
        self.x = ctypes.CDLL("libX11.so.6")
        self.xext = ctypes.CDLL("libXext.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XPending.argtypes = [ctypes.c_void_p]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XEvent)]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xext.XShapeQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                   ctypes.POINTER(ctypes.c_int)]
        self.xext.XShapeSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
        self.xext.XShapeQueryExtents.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.POINTER(ctypes.c_int)] * 3 + \
            [ctypes.POINTER(ctypes.c_uint)] * 2 + [ctypes.POINTER(ctypes.c_int)] * 3 + [ctypes.POINTER(ctypes.c_uint)] * 2
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the display")
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        self.shape_event = None
        if self.xext.XShapeQueryExtension(self.display, ctypes.byref(event_base), ctypes.byref(error_base)):
            self.shape_event = event_base.value
            self.xext.XShapeSelectInput(self.display, xid, self.SHAPE_NOTIFY_MASK)
        self.x.XInternAtom.restype = ctypes.c_ulong
        self.x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.opacity = self.x.XInternAtom(self.display, b"_NET_WM_WINDOW_OPACITY", 0)
        self.xid = xid
        # The extents of each bounding-shape change, by its place among stop()'s events.
        self.shape_extents = {}
        self.x.XSelectInput(self.display, xid, self.STRUCTURE_NOTIFY | self.PROPERTY_CHANGE)
        self.x.XSync(self.display, 0)
        # Read after the selection: nothing between the two readings is missed.
        self.start = xwininfo(xid)
        self.start["blank"] = self._blank_now(xid)
        # The program sets the window's opacity only to veil it (0), under a compositor.
        self.start["transparent"] = "_NET_WM_WINDOW_OPACITY" in xprop(xid)

    def _blank_now(self, xid):
        """Whether the window is cut to nothing (a veiled window shows nothing where it is mapped)."""
        if self.shape_event is None:
            return False
        shaped, clip = ctypes.c_int(), ctypes.c_int()
        x, y, cx, cy = ctypes.c_int(), ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        w, h, cw, ch = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        self.xext.XShapeQueryExtents(self.display, xid, ctypes.byref(shaped), ctypes.byref(x), ctypes.byref(y),
                                     ctypes.byref(w), ctypes.byref(h), ctypes.byref(clip), ctypes.byref(cx),
                                     ctypes.byref(cy), ctypes.byref(cw), ctypes.byref(ch))
        return bool(shaped.value) and (w.value == 0 or h.value == 0)

    def stop(self):
        """[(kind, (x, y, width, height) or None)] for every map, unmap and configure on the screen:
        the server's own, or where a window manager has framed the window (the server's then give
        the place in the frame), the manager's synthetic ones in screen coordinates."""
        # metacity leaves an undecorated window on the root, unframed: its own events tell then.
        framed = _managed() and not _child_of_root(self.xid)
        self.x.XSync(self.display, 0)
        events = []
        event = _XEvent()
        while self.x.XPending(self.display):
            self.x.XNextEvent(self.display, ctypes.byref(event))
            if event.type == self.MAP:
                events.append(("map", None))
            elif event.type == self.UNMAP:
                events.append(("unmap", None))
            elif event.type == self.CONFIGURE and bool(event.configure.send_event) == framed:
                c = event.configure
                events.append(("configure", (c.x, c.y, c.width, c.height)))
            elif event.type == self.shape_event and event.shape.kind == self.SHAPE_BOUNDING:
                e = event.shape
                events.append(("shape", bool(e.shaped) and (e.width == 0 or e.height == 0)))
                self.shape_extents[len(events) - 1] = (e.x, e.y, e.width, e.height)
            elif event.type == self.PROPERTY and event.property.atom == self.opacity:
                events.append(("transparent", event.property.state == 0))
        self.x.XCloseDisplay(self.display)
        return events


def shown_frames(start, events, screen):
    """The window's rectangles while it is mapped, on the screen and neither cut to nothing nor
    veiled by its opacity, in order, and how often it was mapped."""
    mapped = start["map_state"] == "IsViewable"
    blank = start.get("blank", False)
    transparent = start.get("transparent", False)
    rect = (start["x"], start["y"], start["width"], start["height"])
    maps = 0
    frames = []
    for kind, value in events:
        if kind == "map":
            mapped, maps = True, maps + 1
        elif kind == "unmap":
            mapped = False
        elif kind == "shape":
            blank = value
        elif kind == "transparent":
            transparent = value
        else:
            rect = value
        x, y, w, h = rect
        # The opening lays the panel out with one pixel of its transparent margin on the screen.
        on_screen = x + w > 1 and y + h > 1 and x < screen["width"] and y < screen["height"]
        if mapped and on_screen and not blank and not transparent and (not frames or frames[-1] != rect):
            frames.append(rect)
    return frames, maps


def check_geometry(name, watch, final_rect):
    events = watch.stop()
    frames, maps = shown_frames(watch.start, events, xwininfo("root"))
    print(f"     {name}: mapped {maps} time(s), on the screen at {frames}", flush=True)
    check(maps == 1, f"{name}: the panel is mapped once ({maps}; {events[:12]})")
    check(frames == [final_rect], f"{name}: the panel shows at its final place and size only ({frames}, "
                                  f"final {final_rect}; {events[:12]})")


def panel_region(p, rect):
    """The screen around the panel's rectangle, and the sample offsets in it that leave the pet out."""
    x, y, w, h = rect
    screen = xwininfo("root")
    left, top = max(0, x - 20), max(0, y - 20)
    region = (left, top, min(screen["width"], x + w + 20) - left, min(screen["height"], y + h + 20) - top)
    return region, offsets_for(region, p)


def primed(p, timeout=90):
    """Waits until the hidden panel's priming has ended: its window, mapped off the screen once its
    page has loaded until the program has drawn the page's card, is unmapped again (a user does not
    press the shortcut within the first seconds after logging in). Returns how it ended."""
    ended = wait_until(lambda: p.windows()["optimizer"].get("priming", "not ended") != "not ended", timeout, 0.1)
    if not ended:
        print(f"     the optimizer page while its priming had not ended: {p.page_state('optimizer')}", flush=True)
    check(bool(ended), "the panel's priming ends")
    return p.windows()["optimizer"].get("priming")


def first_opening(p):
    """Opens the panel for the first time since the start, watching its window; returns where it
    comes to rest (None when it does not)."""
    primed(p)
    watch = GeometryWatch(p.windows()["optimizer"]["xid"])
    subprocess.run(["xdotool", "key", "alt+space"], timeout=10)
    check(bool(wait_until(lambda: panel_visible(p), 10)), "Alt+Space opens the panel")
    final_rect = settled_panel(p)
    check(bool(final_rect), f"the panel comes to rest ({final_rect})")
    # Under a window manager it rests in place veiled until its page has painted there.
    xid = p.windows()["optimizer"]["xid"]
    check(bool(wait_until(lambda: "_NET_WM_WINDOW_OPACITY" not in xprop(xid), 60)), "the panel is not veiled")
    check_geometry("the first opening", watch, final_rect)
    return final_rect


class OpeningRecord:
    """What the screen showed from the key that opened the panel until its card had held still:
    frames [(seconds after the key, pixels)], kinds [(seconds, "desktop"|"card"|"partial", samples
    off the desktop, samples off the final card)], the final card's grab (None when none came)."""

    def __init__(self, frames, before, after, offsets):
        self.frames, self.after = frames, after
        total = len(offsets)
        self.counts = SampleCounts(offsets)
        self.keys = [self.counts.key(frame) for _, frame in frames]
        self.kinds, self.first_card, self.partial, self.lost = [], None, [], []
        if after is None:
            return
        key_before, key_after = self.counts.key(before), self.counts.key(after)
        for (at, frame), key in zip(frames, self.keys):
            changed = self.counts.differing(frame, before, key, key_before)
            off_final = self.counts.differing(frame, after, key, key_after)
            kind = "desktop" if changed <= total // 200 else "card" if off_final <= total // 50 else "partial"
            self.kinds.append((at, kind, changed, off_final))
        self.first_card = next((i for i, k in enumerate(self.kinds) if k[1] == "card"), None)
        self.partial = [k for k in self.kinds if k[1] == "partial"]
        self.lost = [k for k in self.kinds[self.first_card:] if k[1] != "card"] if self.first_card is not None else []

    def whole_after(self):
        """Seconds from the key until the finished card first showed (None: it never did)."""
        return None if self.first_card is None else self.kinds[self.first_card][0]

    def summary(self):
        return ", ".join(f"{int(k[0] * 1000)} ms {k[1]}" for i, k in enumerate(self.kinds)
                         if i == 0 or k[1] != self.kinds[i - 1][1])


def record_opening(p, grabber, region, offsets, before, patience=30, between=None):
    """Presses Alt+Space and grabs the region every frame until the card has shown for a good while
    (it must stay as it first came); then waits for the card to hold still. between(), when given,
    runs between grabs and says whether the opening may end yet."""
    frames = []
    # Grabbing starts before the key goes down: the window may be shown before xdotool returns.
    start = time.monotonic()
    key = subprocess.Popen(["xdotool", "key", "alt+space"])
    first_card = None
    free = between is None
    while time.monotonic() - start < patience and (first_card is None or time.monotonic() - first_card < 1.5 or not free):
        if between is not None:
            free = between()
        frame = grabber.grab(*region)
        frames.append((time.monotonic() - start, frame))
        if first_card is None and differing(frame, before, offsets) > len(offsets) // 20:
            first_card = time.monotonic()
    key.wait(timeout=10)
    after = steady_card(grabber, region, offsets, before)
    return OpeningRecord(frames, before, after, offsets)


def grabbed_opening(p, grabber, region, offsets, before, shots, name, patience=30, between=None):
    """Opens the panel by its shortcut while grabbing the region every frame and watching its window:
    every grab shows the desktop as it was or the finished card, and the window shows only at its
    final place and size."""
    watch = GeometryWatch(p.windows()["optimizer"]["xid"])
    seen = record_opening(p, grabber, region, offsets, before, patience, between)
    after = seen.after
    check(bool(after), f"{name}: the panel is shown and at rest")
    final_rect = settled_panel(p)
    check_geometry(name, watch, final_rect)
    if not after:
        return final_rect
    frames, kinds, counts, keys = seen.frames, seen.kinds, seen.counts, seen.keys
    folder = os.path.join(shots, name.replace(" ", "-"))
    os.makedirs(folder, exist_ok=True)
    save(before, region, os.path.join(folder, "000-before.png"))
    for n, ((at, frame), kind) in enumerate(zip(frames, kinds), 1):
        # Every grab that differs from the one before it, so that the folder reads as the sequence seen.
        if n == 1 or counts.differing(frame, frames[n - 2][1], keys[n - 1], keys[n - 2]) > 0:
            save(frame, region, os.path.join(folder, f"{n:03d}-{int(at * 1000):05d}ms-{kind[1]}.png"))
    save(after, region, os.path.join(folder, "999-after.png"))
    print(f"     {name}: {len(frames)} grabs of {region[2]} x {region[3]} in {folder}: {seen.summary()}", flush=True)
    check(seen.first_card is not None, f"{name}: the finished card shows during the opening")
    check(not seen.partial and not seen.lost,
          f"{name}: no grab shows a part of the card or a card elsewhere ({len(seen.partial)} partial, "
          f"{len(seen.lost)} after the card: "
          f"{[(int(k[0] * 1000), k[1], k[2], k[3]) for k in (seen.partial + seen.lost)[:8]]})")
    return final_rect


def openings(live, grabber, desktop, shots, mode):
    """The first opening, watched; a later one, grabbed; then the first opening after a restart,
    grabbed where the panel came before. live[0] is the program running."""
    p = live[0]
    final_rect = first_opening(p)
    if not final_rect:
        return
    # The panel follows the pet (it is open now, so the pet stays where it is).
    pet_then = pet_place(p)
    region, offsets = panel_region(p, final_rect)
    screen = xwininfo("root")
    check(bool(steady_card(grabber, region, offsets, crop(desktop, screen["width"], region))),
          "the first opening shows the card")
    close_panel(p)
    before = quiet_grab(grabber, region, offsets)
    grabbed_opening(p, grabber, region, offsets, before, shots, f"a later opening {mode}")
    close_panel(p)

    # The same files again: a page that has never been shown, its panel opening where it did.
    home = p.home
    p.stop()
    p = live[0] = Program(p.proc.args, home)
    check(p.wait_line(lambda l: l == "KIVO_PROBE ready", 90) is not None, "the program starts again")
    check(bool(p.wait_page("optimizer")), "the optimizer page loads again")
    primed(p)
    # A pet left alone for 18 s strolls along the bottom, and a start docks it in its corner again:
    # the panel, which follows it, opens beside it as it did before the restart.
    pet_now = pet_place(p)
    beside = (final_rect[0] + pet_now[0] - pet_then[0], final_rect[1] + pet_now[1] - pet_then[1], *final_rect[2:])
    region, offsets = panel_region(p, beside)
    before = quiet_grab(grabber, region, offsets)
    rect = grabbed_opening(p, grabber, region, offsets, before, shots, f"the first opening after a restart {mode}")
    # (An open panel keeps the pet from strolling; one that had begun stops with the panel beside it.)
    pet_now = pet_place(p)
    beside = (final_rect[0] + pet_now[0] - pet_then[0], final_rect[1] + pet_now[1] - pet_then[1], *final_rect[2:])
    check(rect == beside, f"the panel opens beside the pet as it did before the restart ({rect}, before {final_rect} "
                          f"with the pet at {pet_then}, now at {pet_now})")
    close_panel(p)
    openings_after_language_switches(p, grabber, shots, mode)


def pet_place(p):
    info = xwininfo(p.windows()["pet"]["xid"])
    return (info["x"], info["y"])


def cut_to_nothing(xid):
    extents = window_shape(xid)
    size = re.match(r"(\d+)x(\d+)", extents or "")
    return bool(size) and (size.group(1) == "0" or size.group(2) == "0")


def switch_language(p, rect):
    """Clicks the header's language button with the pointer (the panel at rect); True once the page
    speaks the other language."""
    label = "return document.querySelector('.kivo-lang-toggle')?.textContent ?? '';"
    # A person clicks what they see: an opening panel still veiled (cut to nothing) takes no click.
    if not wait_until(lambda: not cut_to_nothing(p.windows()["optimizer"]["xid"]), 20):
        return False
    was = p.value("optimizer", label)
    box = p.value("optimizer", "const r = document.querySelector('.kivo-lang-toggle').getBoundingClientRect();"
                               "return [r.left + r.width / 2, r.top + r.height / 2];")
    x, y = rect[0] + int(box[0]), rect[1] + int(box[1])
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], timeout=10)
    return bool(was) and bool(wait_until(lambda: p.value("optimizer", label) not in ("", was), 10))


def openings_after_language_switches(p, grabber, shots, mode):
    """Open, switch the language, close by the shortcut, pause, open again: the page's content
    height changed while it was hidden, and the reopening must still show only the finished card at
    its new size. Both ways, Chinese to English and back."""
    for n in (1, 2):
        subprocess.run(["xdotool", "key", "alt+space"], timeout=10)
        check(bool(wait_until(lambda: panel_visible(p), 10)), f"switch {n}: Alt+Space opens the panel")
        opened = settled_panel(p)
        check(bool(opened), f"switch {n}: the panel comes to rest")
        if not opened:
            return
        # A person reads the panel for a moment before reaching for the button.
        time.sleep(1)
        check(switch_language(p, opened), f"switch {n}: the language button switches the page's language")
        switched = settled_panel(p)
        check(bool(switched), f"switch {n}: the panel comes to rest after the switch ({switched})")
        subprocess.run(["xdotool", "key", "alt+space"], timeout=10)
        closed_at = time.monotonic()
        check(bool(wait_until(lambda: not panel_visible(p), 10)), f"switch {n}: Alt+Space closes the panel")
        if not switched:
            return
        region, offsets = panel_region(p, switched)
        before = quiet_grab(grabber, region, offsets)
        # The user's pause before opening again, as a person would make it.
        time.sleep(max(0.0, closed_at + 1.5 - time.monotonic()))
        rect = grabbed_opening(p, grabber, region, offsets, before, shots,
                               f"an opening after language switch {n} {mode}")
        check(rect == switched, f"switch {n}: the panel opens at its size after the switch ({rect}, {switched})")
        if n == 1:
            close_panel(p)


def east_and_south_drags(p):
    """Without a compositor the window is cut to the card: its edges must be where the zones are."""
    panel = p.windows()["optimizer"]
    rect = settled_panel(p)
    check(bool(window_shape(panel["xid"])), "the panel is cut to a shape")
    if not rect:
        return
    x, y, w, h = rect
    # 3 px inside the window's shape at the middle of the east edge, then of the south edge.
    def drag(sx, sy, dx, dy):
        subprocess.run(["xdotool", "mousemove", str(sx), str(sy), "mousedown", "1"], timeout=10)
        for i in range(1, 7):
            subprocess.run(["xdotool", "mousemove", str(sx + dx * i // 6), str(sy + dy * i // 6)], timeout=10)
            time.sleep(0.05)
        subprocess.run(["xdotool", "mouseup", "1"], timeout=10)

    def shape_edge(axis):
        out = subprocess.run(["xwininfo", "-shape", "-id", str(panel["xid"])], capture_output=True, text=True,
                             timeout=10).stdout
        m = re.search(r"Window shape extents:\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)", out)
        if not m:
            return None
        sw, sh, ox, oy = map(int, m.groups())
        return ox + sw if axis == "x" else oy + sh

    east = shape_edge("x")
    check(east is not None and east < w, f"the shape leaves the window's margin out ({east} of {w})")
    drag(x + (east or w) - 3, y + h // 2, 60, 0)
    wider = wait_until(lambda: (lambda r: r if r and r[2] >= w + 50 else None)(settled_panel(p)), 15)
    check(bool(wider), f"dragging the card's east edge widens the panel ({settled_panel(p)}, was {rect})")
    if not wider:
        return
    x, y, w, h = wider
    south = shape_edge("y")
    drag(x + w // 2, y + (south or h) - 3, 0, 50)
    taller = wait_until(lambda: (lambda r: r if r and r[3] >= h + 40 else None)(settled_panel(p)), 15)
    check(bool(taller), f"dragging the card's south edge makes it taller ({settled_panel(p)}, was {wider})")


def start_window_manager(log):
    """metacity without its compositor, before the program starts; the X server names it once it runs."""
    proc = subprocess.Popen(["metacity", "--replace", "--no-composite"], stdout=log, stderr=log)
    check(bool(wait_until(_managed, 30)), "metacity runs")
    return proc


def main():
    program, mode = sys.argv[1], sys.argv[2]
    shots = shots_folder("kivo-panel-frames-")
    server = XServer()
    tile_desktop(shots)
    grabber = Grabber()
    screen = xwininfo("root")
    desktop = grabber.grab(0, 0, screen["width"], screen["height"])
    p = Program([program, "--autostart"])
    compositor = None
    with open(os.path.join(shots, "picom.log"), "w") as log:
        try:
            if mode == "composited":
                compositor = start_compositor(server, log)
            elif mode == "managed":
                compositor = start_window_manager(log)
            else:
                check(not server.composited(), "nothing composites the screen")
            pet, _ = started_windows(p, 90)
            check(bool(p.wait_page("pet")), "the pet page loads")
            # Onboarding done: the panel opens on its prompt view, not on the wizard's steps.
            prefs = {"schemaVersion": 2, "onboarding": {"status": "completed", "completedVersion": "2.1.7",
                                                         "updatedAtMs": 1}}
            saved = p.eval("pet", f"{INVOKE}('save_user_preferences', {{preferences: {json.dumps(prefs)}}});")
            check(saved.get("ok") is True, f"onboarding marked done ({saved.get('error')})")
            check(bool(p.wait_page("optimizer")), "the optimizer page loads")
            check(bool(p.reload_page("optimizer")), "the optimizer page reloads")
            if panel_visible(p):
                close_panel(p)
            live = [p]
            try:
                openings(live, grabber, desktop, shots, mode)
            finally:
                p = live[0]
            if mode == "plain":
                east_and_south_drags(p)
        except Exception as e:
            failures.append(repr(e))
            print("FAIL", repr(e), flush=True)
        finally:
            if compositor and mode == "managed":
                end_process(compositor)
            elif compositor:
                stop_compositor(server, compositor)
    sys.exit(finish(p))


if __name__ == "__main__":
    main()
