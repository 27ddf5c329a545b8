#!/usr/bin/env python3
"""What the panel's priming leaves for the first opening. The panel's window, created hidden, is
mapped unseen as its page loads so that the page's first frame of its card (about a second with
software GL, up to a minute on a starved machine) is rendered then, not at the first opening,
which otherwise took 7 times as long as a later one. Ended after two animation frames, the priming
was over before the page had rendered its card at all, at a height the first opening did not
have.

  panel_priming_test.py <kivo-tovli> plain     no window manager
  panel_priming_test.py <kivo-tovli> managed   metacity

The window's X events are watched from before its page loads: when the priming unmaps it, the
program's own latest drawing (its bounding shape, cut to the pixels it paints; read in full again
after a resize) covers the page's card as laid out, and the window has the size the first opening
then shows it at."""
import subprocess
import sys

from panel_first_opening_test import run_session, start_with_pages_held
from panel_frame_test import GeometryWatch, panel_visible, primed, settled_panel
from probe_client import check, wait_until
from process_hold import resume

# Edges drawn at fractional points.
TOLERANCE = 3


def priming_end(watch):
    """The window's size and its bounding shape's extents when it was first unmapped after being
    mapped (None for what no event told)."""
    size = (watch.start["width"], watch.start["height"])
    shape, mapped = None, False
    for n, (kind, value) in enumerate(watch.stop()):
        if kind == "map":
            mapped = True
        elif kind == "configure":
            size = value[2:]
        elif kind == "shape":
            shape = watch.shape_extents.get(n)
        elif kind == "unmap" and mapped:
            return size, shape
    return None, None


def main():
    program, mode = sys.argv[1], sys.argv[2]

    def session(live, home, grabber, shots):
        # The pages are held until the watch is in place: nothing of the priming is missed.
        p, stopped = start_with_pages_held(program, home)
        live[0] = p
        watch = GeometryWatch(p.windows()["optimizer"]["xid"])
        resume(stopped)
        ended = primed(p)
        check(ended == "drawn", f"the priming ends once the program has drawn the page's card ({ended})")
        size, shape = priming_end(watch)
        check(size is not None, "the priming maps the panel's window and unmaps it")

        subprocess.run(["xdotool", "key", "alt+space"], timeout=10)
        check(bool(wait_until(lambda: panel_visible(p), 30)), "Alt+Space opens the panel")
        rect = settled_panel(p)
        check(bool(rect), "the first opening comes to rest")
        if not rect or size is None:
            return
        check(tuple(size) == tuple(rect[2:]),
              f"the page was primed at the size of the first opening (primed {size}, opened {rect[2:]})")
        card = p.value("optimizer", "const r = document.querySelector('.kivo-glass-panel').getBoundingClientRect();"
                                    "return [r.x, r.y, r.width, r.height];")
        covered = shape is not None and card and shape[0] <= card[0] + TOLERANCE and shape[1] <= card[1] + TOLERANCE and \
            shape[0] + shape[2] >= card[0] + card[2] - TOLERANCE and shape[1] + shape[3] >= card[1] + card[3] - TOLERANCE
        check(covered, f"the program had drawn the page's card when the priming ended (drawn {shape}, card {card})")

    run_session(mode, "kivo-panel-priming-", session)


if __name__ == "__main__":
    main()
