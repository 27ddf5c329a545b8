#!/usr/bin/env python3
"""Key -> whole card for the panel on a virtual X server, with the panel's rectangle grabbed every
frame from the key until its card has held still:

  panel_opening.py <kivo-tovli> <plain|managed> <rounds> [primed|settled]

Each round starts the program with a fresh home, opens the panel for the first time (as soon as the
panel's priming has ended, while the pet is still decoding its skin; with "settled", once the
program's start-up work has settled, as it has at the later openings), opens it again three times, then switches its language by a pointer click, closes it by Alt+Space and
reopens it, both ways. Every opening is reported with the time until the finished card showed and
how many grabs showed only a part of it; the totals come last. Run by panel_opening.sh, which can
keep the machine busy with stress-ng meanwhile."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "desktop"))
from panel_key_cost import settle  # noqa: E402
from panel_first_opening_test import panel_surroundings, write_onboarded_preferences  # noqa: E402
from panel_frame_test import (close_panel, panel_region, panel_visible, quiet_grab, record_opening,  # noqa: E402
                              settled_panel, start_window_manager, switch_language)
from probe_client import Program, end_process, wait_until, xwininfo  # noqa: E402
from screen_frames import Grabber  # noqa: E402
from screen_test import XServer, tile_desktop  # noqa: E402

LATER_OPENINGS = 3
FIRST_PATIENCE = 60


def one_load():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


class Tally:
    def __init__(self):
        self.rows = {"first": [], "later": [], "after switch": []}

    def add(self, kind, seen):
        whole = seen.whole_after()
        self.rows[kind].append((whole, len(seen.partial) + len(seen.lost), seen.after is not None))
        shown = "never" if whole is None else f"{int(whole * 1000)} ms"
        print(f"  {kind:13s} whole card after {shown:>9s}; {len(seen.partial)} partial grabs, "
              f"{len(seen.lost)} off the card after it, of {len(seen.frames)} (load {one_load():.0f}): "
              f"{seen.summary()}", flush=True)

    def report(self):
        print("opening        count  partial  never whole  key->whole card ms: median  max")
        for kind, rows in self.rows.items():
            times = [w * 1000 for w, _, _ in rows if w is not None]
            partial = sum(1 for _, n, _ in rows if n)
            never = sum(1 for w, _, _ in rows if w is None)
            med = f"{statistics.median(times):.0f}" if times else "-"
            top = f"{max(times):.0f}" if times else "-"
            print(f"{kind:13s} {len(rows):6d} {partial:8d} {never:12d} {med:>26s} {top:>5s}", flush=True)
        first = [w for w, _, _ in self.rows["first"] if w is not None]
        later = [w for w, _, _ in self.rows["later"] if w is not None]
        # A first opening that never showed counts as the longest wait the bench allows.
        first += [FIRST_PATIENCE for w, _, _ in self.rows["first"] if w is None]
        if first and later:
            print(f"first/later opening: {statistics.median(first) / statistics.median(later):.2f} "
                  f"(medians, {len(first)} first and {len(later)} later openings)", flush=True)


def primed(p, timeout):
    """Waits until the panel's priming (its window mapped unseen while its page loads) has ended;
    a build whose probe does not say so is taken as primed once its window has been mapped and
    unmapped again."""
    if "priming" in p.windows()["optimizer"]:
        if not wait_until(lambda: p.windows()["optimizer"]["priming"] != "not ended", timeout, 0.05):
            return False
        print(f"  primed: {p.windows()['optimizer']['priming']}", flush=True)
        return True
    xid = p.windows()["optimizer"]["xid"]
    mapped = []
    return wait_until(lambda: mapped.append(xwininfo(xid)["map_state"]) or
                      ("IsViewable" in mapped and mapped[-1] == "IsUnMapped"), timeout, 0.002)


def round_of_openings(program, mode, grabber, tally, first_at):
    home = tempfile.mkdtemp(prefix="kivo-bench-")
    write_onboarded_preferences(home)
    wm = None
    with open(os.path.join(home, "wm.log"), "w") as log:
        if mode == "managed":
            wm = start_window_manager(log)
        p = Program([program, "--autostart"], home)
        try:
            if p.wait_line(lambda l: l == "KIVO_PROBE ready", 180) is None or not primed(p, 120):
                print("  the program did not come up: " + "".join(p.stderr[-5:]), flush=True)
                return
            if first_at == "settled":
                began = time.monotonic()
                settle(p.proc.pid)
                print(f"  settled after {time.monotonic() - began:.1f} s", flush=True)
            region, offsets = panel_surroundings(p)
            before = quiet_grab(grabber, region, offsets)
            tally.add("first", record_opening(p, grabber, region, offsets, before, patience=FIRST_PATIENCE))
            rect = settled_panel(p)
            if not rect:
                return
            close_panel(p)
            region, offsets = panel_region(p, rect)
            for _ in range(LATER_OPENINGS):
                before = quiet_grab(grabber, region, offsets)
                tally.add("later", record_opening(p, grabber, region, offsets, before))
                close_panel(p)
            for _ in (1, 2):
                subprocess.run(["xdotool", "key", "alt+space"], timeout=10)
                opened = wait_until(lambda: panel_visible(p), 20) and settled_panel(p)
                if not opened:
                    return
                time.sleep(1)
                if not switch_language(p, opened):
                    return
                switched = settled_panel(p)
                subprocess.run(["xdotool", "key", "alt+space"], timeout=10)
                closed_at = time.time()
                if not switched or not wait_until(lambda: not panel_visible(p), 20):
                    return
                region, offsets = panel_region(p, switched)
                before = quiet_grab(grabber, region, offsets)
                time.sleep(max(0.0, closed_at + 1.5 - time.time()))
                tally.add("after switch", record_opening(p, grabber, region, offsets, before))
                close_panel(p)
        finally:
            p.stop()
            if wm:
                end_process(wm)
            subprocess.run(["rm", "-rf", home])


def main():
    program, mode, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    first_at = sys.argv[4] if len(sys.argv) > 4 else "primed"
    if first_at not in ("settled", "primed"):
        sys.exit(f"panel_opening: the first opening comes 'primed' or 'settled', not {first_at!r}")
    XServer()
    shots = tempfile.mkdtemp(prefix="kivo-bench-tile-")
    tile_desktop(shots)
    grabber = Grabber()
    tally = Tally()
    for n in range(rounds):
        print(f"round {n + 1} of {rounds}, {mode}, load {one_load():.0f}", flush=True)
        try:
            round_of_openings(program, mode, grabber, tally, first_at)
        except Exception as e:  # a bench keeps counting
            print(f"  round failed: {e!r}", flush=True)
    tally.report()


if __name__ == "__main__":
    main()
