#!/usr/bin/env python3
"""The user's clipboard around the magic shortcut, on the X server in $DISPLAY with the session's
accessibility bus (kivo-tovli, the GTK test field of magic_test.py, a scripted model server):

* a field whose text assistive technologies cannot read, its process stalled 0.5 s and then 1 s
  from the program's Ctrl+A (the copy it asked for comes late), and 1 s again with its copies made
  from the main loop after the key (the owner then carries the time of the copy, not the key's):
  the cast goes on with the field's text, or the bubble says the application did not answer in
  time; the user's clipboard is theirs afterwards either way, and never lands in the field;
* with a clipboard manager running that takes the clipboard over after every change with the same
  text (kivo_clipboard_keeper): a readable field is rewritten and the user's clipboard comes back;
  a field that shows no text takes the rewrite, and the bubble never asks the user to paste it
  (a second paste would put it in twice);
* with that manager stopped while it owns the clipboard (it answers nothing): the cast ends, and
  the quit that follows ends the program at once (nothing in it waits on the stopped owner);
* the user's own copies in the field are theirs: the rewrite copied from the field just after a
  success, and, after the shortcut pressed in the emptied field (it copies nothing: the focus
  hint, or on a loaded machine that the application did not answer in time), a note typed there and cut, stay on the clipboard; also where the copies are made after
  the key;
* a second press while the capture waits for the stalled field is refused: one request to the
  model, one rewrite, and the user's clipboard back.

Usage (inside a11y_session.sh): magic_clipboard_test.py <kivo-tovli> <magic_field_app> <clipboard_keeper>"""
import queue
import signal
import subprocess
import sys
import threading
import time

from chat_server import REWRITE
from magic_test import FOCUS_HINT, NOT_TAKEN, FieldApp, focus, recorded_phases, run_magic_program, xdo
from probe_client import check, end_process, next_line, wait_until
from process_hold import stop

USERS = "the user's own clipboard"
SLOW = "输入框所在的应用未能及时响应"
UNCONFIRMED = "无法确认是否写入"
STILL_READING = "仍在读取输入框"


class Keeper:
    """The clipboard manager: its takeovers arrive on a queue."""

    def __init__(self, path, *args):
        self.proc = subprocess.Popen([path, *args], stdout=subprocess.PIPE, text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def stop(self):
        end_process(self.proc)


def start_field(app_path, original, *args):
    app = FieldApp(app_path, *args, f"--clipboard={USERS}", original)
    check(app.wait(lambda l: l == "ready", 30) is not None, f"the test field is up ({' '.join(args)})")
    # As magic_test.py: the window settles and reaches the accessibility bus.
    time.sleep(0.5)
    focus(app)
    time.sleep(1.0)
    check(app.text() == original, "the field holds its first text")
    return app


def outcome_of(p, seen):
    phases = recorded_phases(p, seen)
    for phase in phases:
        if phase.startswith("success_undoable"):
            return "rewritten", phases
        if phase.startswith("clipboard_fallback") or phase.startswith("failed_recover"):
            return phase, phases
    return None


def cast(p):
    """Presses the shortcut until a press finds the field: a window that has just appeared may not
    be on the accessibility bus yet on a loaded machine (magic_test.py presses again too)."""
    for _ in range(3):
        seen = len(recorded_phases(p))
        xdo("key", "alt+e")
        ended = wait_until(lambda: outcome_of(p, seen), 40, 0.1)
        if not ended or FOCUS_HINT not in ended[0]:
            return ended
        print("     the press found no field on this machine; pressing again", flush=True)
        time.sleep(1.0)
    return ended


def clipboard_comes_back(app, timeout):
    """The user's clipboard, waited for: a late copy is followed by it again within the watch."""
    return wait_until(lambda: app.clipboard() == USERS, timeout, 0.3)


def run_stalled(p, app_path, stall_ms, *more):
    original = f"please turn this rough draft that stalls {stall_ms} ms into a good prompt for a code review"
    app = start_field(app_path, original, "--opaque", f"--stall-at-select={stall_ms}", *more)
    try:
        ended = cast(p)
        check(ended is not None, f"the cast ends, stalled {stall_ms} ms ({recorded_phases(p)})")
        check(app.wait(lambda l: l == "stalling", 5) is not None, f"the field's process stalled at the Ctrl+A ({stall_ms} ms)")
        kind, phases = ended or ("nothing", [])
        if kind == "rewritten":
            check(app.wait_text(REWRITE, 10), f"the field holds the rewrite after a {stall_ms} ms stall ({app.text()!r})")
        else:
            check(any(SLOW in phase for phase in phases),
                  f"a cast that does not go on says the application did not answer ({phases})")
            check(app.text() == original, f"the field keeps its text ({app.text()!r})")
        check(bool(clipboard_comes_back(app, 30)), f"the user's clipboard is theirs after a {stall_ms} ms stall "
                                                   f"({app.clipboard()!r})")
        check(USERS not in (app.text() or ""), f"the user's clipboard never lands in the field ({app.text()!r})")
        print(f"     stalled {stall_ms} ms{''.join(' ' + m for m in more)}: {kind}", flush=True)
    finally:
        app.stop()


def run_kept(p, app_path, keeper_path, opaque):
    kind = "unreadable" if opaque else "readable"
    keeper = Keeper(keeper_path)
    app = None
    try:
        check(next_line(keeper.lines, lambda l: l == "ready", 20) is not None, "the clipboard manager watches")
        original = f"please turn this rough {kind} draft under a clipboard manager into a good prompt"
        app = start_field(app_path, original, *(["--opaque"] if opaque else []))
        check(next_line(keeper.lines, lambda l: l.startswith("kept"), 20) is not None,
              "the manager took the user's copy over")
        check(app.clipboard() == USERS, "the user's copy is on the clipboard, in the manager's hands")
        ended = cast(p)
        check(ended is not None, f"the {kind} cast ends under the manager ({recorded_phases(p)})")
        outcome, phases = ended or ("nothing", [])
        check(bool(app.wait_text(REWRITE, 10)), f"the {kind} field holds the rewrite ({app.text()!r})")
        check(not any(NOT_TAKEN in phase for phase in phases),
              f"no bubble sends the user to paste a rewrite the field took ({phases})")
        if opaque and outcome != "rewritten":
            check(any(UNCONFIRMED in phase for phase in phases), f"the bubble says it cannot tell ({phases})")
        else:
            check(outcome == "rewritten", f"the {kind} cast is a success ({phases})")
            check(bool(clipboard_comes_back(app, 10)), f"the user's clipboard comes back past the manager "
                                                       f"({app.clipboard()!r})")
        print(f"     {kind} field under a clipboard manager: {outcome}", flush=True)
    finally:
        if app:
            app.stop()
        keeper.stop()


def run_owner_stopped(p, app_path, keeper):
    """Leaves the manager stopped: the program's quit comes next."""
    check(next_line(keeper.lines, lambda l: l == "ready", 20) is not None, "the clipboard manager watches")
    original = "please turn this rough draft beside a stopped clipboard manager into a good prompt"
    app = start_field(app_path, original)
    try:
        check(next_line(keeper.lines, lambda l: l.startswith("kept"), 20) is not None,
              "the manager took the user's copy over")
        check(stop([keeper.proc.pid]), "the clipboard owner is stopped")
        ended = cast(p)
        check(ended is not None, f"the cast ends beside a stopped clipboard owner ({recorded_phases(p)})")
        print(f"     beside a stopped clipboard owner: {(ended or ('nothing',))[0]}", flush=True)
    finally:
        app.stop()


def stays_on_clipboard(app, text, seconds):
    """The clipboard holds `text` now and still holds it `seconds` later (past the program's watch)."""
    if not wait_until(lambda: app.clipboard() == text, 10, 0.3):
        return False
    time.sleep(seconds)
    return app.clipboard() == text


def run_users_own_copies(p, app_path, *more):
    original = "please turn this rough draft the user then copies into a good prompt"
    app = start_field(app_path, original, *more)
    try:
        ended = cast(p)
        check(ended is not None and ended[0] == "rewritten", f"the readable field is rewritten ({recorded_phases(p)})")
        check(bool(app.wait_text(REWRITE, 10)), f"the field holds the rewrite ({app.text()!r})")
        xdo("key", "ctrl+a", "ctrl+c")
        check(stays_on_clipboard(app, REWRITE, 5), f"the user's copy of the rewrite stays ({app.clipboard()!r})")

        xdo("key", "ctrl+a", "Delete")
        check(bool(app.wait_text("", 10)), f"the user emptied the field ({app.text()!r})")
        seen = len(recorded_phases(p))
        xdo("key", "alt+e")
        # The capture copies nothing. A field that answered says so with the focus hint; on a loaded
        # machine its application may not answer in full within the capture's bound, and the bubble
        # says it did not answer in time: the watch for a late copy follows either way.
        hint = wait_until(lambda: any(FOCUS_HINT in phase or SLOW in phase for phase in recorded_phases(p, seen)), 30, 0.1)
        check(bool(hint), f"the shortcut in the empty field copies nothing and says so ({recorded_phases(p, seen)})")
        note = "a note the user typed and cut"
        time.sleep(1.0)
        xdo("type", "--delay", "20", note)
        check(bool(app.wait_text(note, 10)), f"the note is in the field ({app.text()!r})")
        xdo("key", "ctrl+a", "ctrl+x")
        check(bool(app.wait_text("", 10)), f"the note was cut ({app.text()!r})")
        check(stays_on_clipboard(app, note, 5), f"the user's cut stays on the clipboard ({app.clipboard()!r})")
        print(f"     the user's own copy and cut stay{''.join(' ' + m for m in more)}", flush=True)
    finally:
        app.stop()


def run_second_press(p, server, app_path):
    original = "please turn this rough draft pressed for twice into a good prompt"
    app = start_field(app_path, original, "--opaque", "--stall-at-select=2500")
    try:
        asked = len(server.bodies)
        seen = len(recorded_phases(p))
        xdo("key", "alt+e")
        check(app.wait(lambda l: l == "stalling", 10) is not None, "the field's process stalled at the Ctrl+A")
        time.sleep(1.2)
        xdo("key", "alt+e")
        pressed = time.monotonic()
        ended = wait_until(lambda: any(phase.startswith("success_undoable") for phase in recorded_phases(p, seen)), 40, 0.1)
        check(bool(ended), f"the cast ends in a rewrite ({recorded_phases(p, seen)}, "
                           f"{time.monotonic() - pressed:.1f} s after the second press)")
        check(bool(app.wait_text(REWRITE, 10)), f"the field holds the rewrite ({app.text()!r})")
        check(any(STILL_READING in phase for phase in recorded_phases(p, seen)),
              f"the second press is refused aloud ({recorded_phases(p, seen)})")
        time.sleep(2.0)
        check(len(server.bodies) - asked == 1, f"the model was asked once ({len(server.bodies) - asked})")
        outcomes = [phase for phase in recorded_phases(p, seen)
                    if phase.startswith("success_undoable") or phase.startswith("clipboard_fallback")]
        check(len(outcomes) == 1, f"one outcome is shown ({recorded_phases(p, seen)})")
        check(bool(clipboard_comes_back(app, 10)), f"the user's clipboard comes back ({app.clipboard()!r})")
        print("     a second press while the capture waits is refused", flush=True)
    finally:
        app.stop()


def main(program_path, app_path, keeper_path):
    stopped = []

    def runs(p, server):
        for stall_ms in (500, 1000):
            run_stalled(p, app_path, stall_ms)
        # The copy carries the time it is made at, after the program's keys.
        run_stalled(p, app_path, 1000, "--copy-later")
        for more in ([], ["--copy-later"]):
            run_users_own_copies(p, app_path, *more)
        run_second_press(p, server, app_path)
        for opaque in (False, True):
            run_kept(p, app_path, keeper_path, opaque)
        stopped.append(Keeper(keeper_path))
        run_owner_stopped(p, app_path, stopped[0])

    try:
        return run_magic_program(program_path, runs, "kivo-magic-clipboard-")
    finally:
        for keeper in stopped:
            keeper.proc.send_signal(signal.SIGCONT)
            keeper.stop()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3]))
