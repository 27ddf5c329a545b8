#!/usr/bin/env python3
"""CPU of a key typed into the panel, against a floor that does the same work, quiet and then
under stress-ng, in one run on the X server in $DISPLAY:

  panel_key_cost.py <kivo-tovli> <kivo_webkit_floor> <sheet> <rounds>

Ours: the panel opened by Alt+Space, its prompt focused. The floor: kivo_webkit_floor with its
second window shown and a focused text field (--field), beside its first view drawing the pet's
idle sheet at 15 fps in the same web process; each key the field takes goes to that view as a
message of its own, and it draws at 30 fps until 1.5 s after the last one (--typing-fps), as the
pet answers typing on the desktop with its typing clip and a spark a key at its page's 30 fps (to
keys typed into the panel it answers only as the role guessed from the prompt changes: fewer
frames). The still floor (printed too) draws at 15 fps whatever the keys. For each, the process tree's CPU is measured while
the machine is left alone for IDLE_S (the idle rate), then while KEYS keys are typed 30 ms apart
through XTest until the field holds them all, SENTENCES times in one start (the field emptied by
Ctrl+A and BackSpace between them, outside the spans). A key's cost is the typing span's CPU above
the idle rate, per key, in ms, and all of its CPU per key (the idle rate moves a lot under
stress-ng); the ratios are ours / floor, of the medians over every sentence of every round: the
program's occasional work (a memory poll, a collection, a slow tick) lands in one span and not the
next, and one sentence a start left rounds 4-5 ms a key apart. Run by panel_key_cost.sh."""
import os
import statistics
import subprocess
import sys
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "desktop"))
from desktop_probe import TreeMeter, stop  # noqa: E402
from panel_keys_test import PROMPT  # noqa: E402
from panel_order_test import open_panel  # noqa: E402
from probe_client import Program, onboarded_hidden_panel, started_windows, wait_until  # noqa: E402
from xtest_input import XTestInput  # noqa: E402

KEYS = "write a script that reads data.csv and prints the mean of every column"
IDLE_S = 6
SENTENCES = 3
# The opening's own work (first frames, reports) ends before the idle rate is taken; on a loaded
# machine the start-up's decoding runs on for seconds after the panel opens, so the tree must also
# have fallen below SETTLED_RATE (CPU seconds per second) over one second.
SETTLE_S = 3
SETTLED_RATE = 0.5
SETTLE_MAX_S = 60
# The program's silent update check runs 15 s after its start (loading the HTTP and TLS libraries):
# start-up work, not a key's, so the measuring starts after it.
AFTER_START_S = 20


def load():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def quiet_second(root):
    meter = TreeMeter(root)
    time.sleep(1)
    return meter.finish()["cpu_s"] < SETTLED_RATE


def settle(root, not_before=0):
    time.sleep(max(SETTLE_S, not_before - time.monotonic()))
    if not wait_until(lambda: quiet_second(root), SETTLE_MAX_S, 0):
        print(f"  (the tree did not settle below {SETTLED_RATE} CPU s/s within {SETTLE_MAX_S} s)", flush=True)


def typing_cost(root, keyboard, done, not_before=0, timeout=240):
    """(ms of CPU per key above the idle rate, ms per key in all) for KEYS typed into a ready field;
    done() tells when the field holds them."""
    settle(root, not_before)
    meter = TreeMeter(root)
    time.sleep(IDLE_S)
    idle = meter.finish()
    rate = idle["cpu_s"] / idle["seconds"]
    meter = TreeMeter(root)
    keyboard.type(KEYS)
    if not wait_until(done, timeout, 0.5):
        return None
    span = meter.finish()
    above = span["cpu_s"] - rate * span["seconds"]
    return 1000 * above / len(KEYS), 1000 * span["cpu_s"] / len(KEYS)


def a_second_passed():
    time.sleep(1)
    return True


def sentences(root, keyboard, typed, emptied, not_before=0):
    """The costs of SENTENCES sentences typed into one field: typed(n) tells when the n-th is
    whole, emptied() when the field is empty again. Stops at the first that does not come."""
    costs = []
    for n in range(1, SENTENCES + 1):
        cost = typing_cost(root, keyboard, lambda: typed(n), not_before)
        if cost is None:
            break
        costs.append(cost)
        if n < SENTENCES:
            keyboard.press("Control_L", "a")
            keyboard.press("BackSpace")
            if not wait_until(emptied, 60, 0.3):
                break
    return costs


def ours(exe, keyboard):
    started = time.monotonic()
    p = Program([exe, "--autostart"])
    try:
        started_windows(p, 120)
        if not p.wait_page("pet", 120):
            return None
        onboarded_hidden_panel(p, {"locale": "en"})
        open_panel(p, "for the key cost")
        return sentences(p.proc.pid, keyboard, lambda n: p.value("optimizer", PROMPT, 60) == KEYS,
                         lambda: p.value("optimizer", PROMPT, 60) == "", not_before=started + AFTER_START_S)
    finally:
        p.stop()


# The pet's pace while key sparks live (its page's frame pacing), for the floor's drawing view.
TYPING_FPS = 30


def floor(path, sheet, keyboard, reacting=True):
    react = ["--typing-fps", str(TYPING_FPS)] if reacting else []
    proc = subprocess.Popen([path, "--sheet", sheet, "--fps", "15", "--tick-ms", "224", "--field", str(len(KEYS))] + react,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, start_new_session=True)
    try:
        # No window manager gives the field's window the focus: xdotool is the user's click. The
        # window can be found a moment before the X server takes the focus for it: asked again.
        focus = ["xdotool", "search", "--sync", "--onlyvisible", "--name", "webkit floor panel", "windowfocus"]
        if not wait_until(lambda: subprocess.run(focus, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                                 timeout=120).returncode == 0, 60, 0.5):
            return None
        time.sleep(5)  # the page loads and paints its first frames
        lines = []
        threading.Thread(target=lambda: lines.extend(proc.stdout), daemon=True).start()
        # The floor's field is not read from here: a sentence typed into a field left unemptied never
        # makes it whole, and its "field full" does not come.
        return sentences(proc.pid, keyboard, lambda n: sum("field full" in line for line in lines) >= n,
                         a_second_passed)
    finally:
        stop(proc)


def main(exe, floor_path, sheet, rounds):
    keyboard = XTestInput()
    results = {}
    stressor = None
    try:
        for phase in ("quiet", "stress"):
            if phase == "stress":
                # Long enough for every round (about four minutes each: two floors and ours); stopped when the phase ends.
                stressor = subprocess.Popen(["timeout", str(120 + 260 * rounds), "stress-ng", "--cpu", "8", "--quiet"])
                time.sleep(3)
            for n in range(rounds):
                for who, run in (("floor", lambda: floor(floor_path, sheet, keyboard)),
                                 ("still", lambda: floor(floor_path, sheet, keyboard, reacting=False)),
                                 ("ours", lambda: ours(exe, keyboard))):
                    costs = run() or []
                    results.setdefault((phase, who), []).extend(costs)
                    shown = " | ".join(f"{c[0]:.1f} above idle, {c[1]:.1f} in all" for c in costs) or "no result"
                    print(f"  {phase} round {n + 1} {who:5s}: {shown} (ms per key, load {load():.0f})", flush=True)
            if stressor:
                stressor.terminate()
                stressor.wait()
                stressor = None
    finally:
        if stressor:
            stressor.terminate()
        keyboard.close()
    for against in ("floor", "still"):
        print(f"phase    ms/key above the idle rate: ours {against} ratio | in all: ours {against} ratio  (medians)")
        for phase in ("quiet", "stress"):
            cells = []
            for i in (0, 1):
                o = [c[i] for c in results.get((phase, "ours"), [])]
                f = [c[i] for c in results.get((phase, against), [])]
                if not (o and f):
                    cells.append("no result")
                    continue
                mo, mf = statistics.median(o), statistics.median(f)
                cells.append(f"{mo:.1f} {mf:.1f} {mo / mf if mf > 0 else float('nan'):.2f}")
            print(f"{phase:8s} {cells[0]:>36s} | {cells[1]}", flush=True)

if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]) if len(sys.argv) > 4 else 2)
