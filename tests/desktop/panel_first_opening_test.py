#!/usr/bin/env python3
"""The first opening of the panel after a start while its page cannot paint for a while: the web
process is stopped, as a starved machine leaves it, from before Alt+Space until well after the
panel used to give up waiting for its page.

  panel_first_opening_test.py <kivo-tovli> plain     no window manager: the panel waits off the screen
  panel_first_opening_test.py <kivo-tovli> managed   metacity: the panel waits in place, veiled

The screen around the panel is grabbed throughout: every grab shows the desktop as it was or the
finished card where it ends up, never a part of the card, and the card does appear once the page
paints. KIVO_DESKTOP_SHOTS=<dir> keeps the grabs."""
import os
import sys
import threading
import time

from panel_frame_test import grabbed_opening, quiet_grab, start_window_manager
from probe_client import Program, check, end_process, failures, finish, shots_folder, started_windows, xwininfo
from process_hold import resume, stop
from screen_frames import Grabber
from screen_test import XServer, tile_desktop

# Longer than the 3 s after which an opening panel used to be brought in whether painted or not.
HOLD_SECONDS = 5
# Then the web process runs STARVE_RUN seconds in every STARVE_RUN + STARVE_STOP, for STARVE_SECONDS.
STARVE_SECONDS, STARVE_RUN, STARVE_STOP = 5, 0.01, 0.09


def web_processes(pid):
    """The WebKit web processes among the descendants of pid."""
    found, queue = [], [pid]
    while queue:
        parent = queue.pop()
        try:
            with open(f"/proc/{parent}/task/{parent}/children") as f:
                children = [int(c) for c in f.read().split()]
        except OSError:
            continue
        for child in children:
            try:
                with open(f"/proc/{child}/comm") as f:
                    if f.read().startswith("WebKitWebProces"):
                        found.append(child)
            except OSError:
                pass
            queue.append(child)
    return found


def write_onboarded_preferences(home):
    """Onboarding done before the start: the panel's page opens on its prompt view."""
    folder = os.path.join(home, "config", "com.kivotovli.kivo")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "user_preferences.json"), "w") as f:
        f.write('{"schemaVersion": 2, "onboarding": {"status": "completed", "completedVersion": "2.1.7", '
                '"updatedAtMs": 1}}')


def panel_surroundings(p):
    """The screen where the panel may come beside the pet (left of it, up to its largest height),
    and the sample offsets in it that leave the pet out."""
    from panel_frame_test import offsets_for
    pet = xwininfo(p.windows()["pet"]["xid"])
    screen = xwininfo("root")
    left, top = max(0, pet["x"] - 480), max(0, pet["y"] + pet["height"] - 520)
    right, bottom = min(screen["width"], pet["x"] + pet["width"]), min(screen["height"], pet["y"] + pet["height"] + 40)
    region = (left, top, right - left, bottom - top)
    return region, offsets_for(region, p)


def stop_web_processes_early(p, stopped, ready):
    """Stops every web process of the program as soon as it appears, until ready is set: the
    pages have then neither loaded nor reported their heights."""
    while not ready.is_set() and p.proc.poll() is None:
        for pid in web_processes(p.proc.pid):
            if pid not in stopped:
                stop([pid])
                stopped.append(pid)
        time.sleep(0.005)


def start_with_pages_held(program, home):
    """Starts the program with its web processes stopped as soon as they appear, until its windows
    exist: its pages have neither loaded nor reported anything. Returns it and the stopped pids."""
    p = Program([program, "--autostart"], home)
    stopped, ready = [], threading.Event()
    watch = threading.Thread(target=stop_web_processes_early, args=(p, stopped, ready))
    watch.start()
    try:
        started_windows(p, 90)
    finally:
        ready.set()
        watch.join()
    return p, stopped


def held_first_opening(p, grabber, shots, mode, stopped):
    region, offsets = panel_surroundings(p)
    before = quiet_grab(grabber, region, offsets)
    # Any the watch may have missed.
    for pid in web_processes(p.proc.pid):
        if pid not in stopped:
            stop([pid])
            stopped.append(pid)
    check(bool(stopped), f"the web process is stopped before its pages load ({stopped})")
    done = threading.Event()

    def starve():
        # Stopped outright first, then let run a tenth of the time: a starved machine loads and
        # paints the page slowly.
        if done.wait(HOLD_SECONDS):
            return
        end = time.monotonic() + STARVE_SECONDS
        while time.monotonic() < end and not done.is_set():
            resume(stopped)
            time.sleep(STARVE_RUN)
            stop(stopped)
            if done.wait(STARVE_STOP):
                return
        resume(stopped)

    starving = threading.Thread(target=starve)
    starving.start()
    try:
        # The page loads and paints only once it runs again, slowly on a busy machine.
        grabbed_opening(p, grabber, region, offsets, before, shots, f"a first opening with the page held {mode}",
                        patience=120)
    finally:
        done.set()
        starving.join()
        resume(stopped)


def run_session(mode, shots_prefix, session):
    """Runs session(live, home, grabber, shots) on a tiled screen that nothing composites, under
    metacity when mode is "managed", with a fresh home whose onboarding is done; session puts the
    program it starts in live[0]. Exits with the verdict."""
    shots = shots_folder(shots_prefix)
    server = XServer()
    tile_desktop(shots)
    grabber = Grabber()
    check(not server.composited(), "nothing composites the screen")
    home = __import__("tempfile").mkdtemp(prefix="kivo-desktop-")
    write_onboarded_preferences(home)
    window_manager = None
    live = [None]
    with open(os.path.join(shots, "metacity.log"), "w") as log:
        try:
            if mode == "managed":
                window_manager = start_window_manager(log)
            session(live, home, grabber, shots)
        except Exception as e:
            failures.append(repr(e))
            print("FAIL", repr(e), flush=True)
        finally:
            if window_manager:
                end_process(window_manager)
    sys.exit(finish(live[0]))


def main():
    program, mode = sys.argv[1], sys.argv[2]

    def session(live, home, grabber, shots):
        p, stopped = start_with_pages_held(program, home)
        live[0] = p
        held_first_opening(p, grabber, shots, mode, stopped)

    run_session(mode, "kivo-panel-first-", session)


if __name__ == "__main__":
    main()
