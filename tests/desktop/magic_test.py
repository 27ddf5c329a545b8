#!/usr/bin/env python3
"""The magic shortcut on the X server in $DISPLAY with the session's accessibility bus: kivo-tovli
rewrites the text of a GTK text field in another process through the clipboard and XTest keys.

Two fields, each in its own run of the test application:
* one whose text assistive technologies cannot read: the program copies it out with Ctrl+A and
  Ctrl+C (the user's clipboard comes back afterwards), the shortcut is pressed while Alt is still
  held down, as a user does, and undo puts the first text back;
* one it can read: the text comes from the accessibility bus, the rewrite goes in with Ctrl+V, and
  undo, pressed while the field's process is stopped for 3 s, waits for it and puts the first text
  back in place, the user's clipboard left as it was;
* a one-line entry that keeps 40 characters: the rewrite is cut off there, so the cast is no
  success: the whole rewrite stays on the clipboard and the bubble says the field kept only part;
* the readable one again, its process stopped for 0.5-2 s from the moment the program takes the
  clipboard for the paste: the field ends with the rewrite and the user's clipboard comes back, or
  it is unchanged with the rewrite on the clipboard and a bubble that says so; never the user's old
  clipboard in the field.

The model is a scripted chat-completions server on loopback. The throw-away home holds
preferences that point the custom endpoint at it and record the consent.
Usage (inside a11y_session.sh): magic_test.py <kivo-tovli> <magic_field_app>
KIVO_DESKTOP_SCREENSHOT_DIR=<dir> keeps the before and after screenshots there."""
import json
import os
import queue
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from chat_server import REWRITE, ChatServer
from probe_client import (Program, check, end_process, exit_status, failures, finish, next_line, started_windows,
                          wait_until)
from process_hold import resume, stop

INVOKE = "return await window.__KIVO_INTERNALS__.invoke"
FOCUS_HINT = "请先将光标放在包含文字的输入框内"
UNDO_COPIED = "原文已复制回剪贴板"
NOT_TAKEN = "输入框未能及时接收"
KEPT_PART = "输入框只保留了其中一部分"
USERS = "the user's own clipboard"  # what the test fields put on the clipboard at start, as a user's copy


class FieldApp:
    """The GTK test application: its text lines arrive on a queue."""

    def __init__(self, path, *args):
        env = dict(os.environ)
        env.pop("NO_AT_BRIDGE", None)
        self.proc = subprocess.Popen([path, *args], stdout=subprocess.PIPE, text=True, env=env, bufsize=1)
        self.lines = queue.Queue()
        self.texts = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            line = line.rstrip("\n")
            if line.startswith("text "):
                self.texts.append(json.loads(line[5:]))
            self.lines.put(line)
        self.lines.put(None)

    def wait(self, predicate, timeout):
        return next_line(self.lines, predicate, timeout)

    def text(self):
        return self.texts[-1] if self.texts else None

    def wait_text(self, expected, timeout):
        return wait_until(lambda: self.text() == expected, timeout, 0.1)

    def clipboard(self):
        self.proc.send_signal(__import__("signal").SIGUSR2)
        line = self.wait(lambda l: l.startswith("clipboard "), 10)
        return json.loads(line[len("clipboard "):]) if line else "<no answer>"

    def stop(self):
        end_process(self.proc)


def enable_accessibility_bus():
    """What turning assistive technologies on in the desktop's settings does."""
    return subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                           "--method", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled",
                           "<true>"], capture_output=True, text=True, timeout=20).returncode == 0


def write_preferences(home, port):
    folder = os.path.join(home, "config", "com.kivotovli.kivo")
    os.makedirs(folder, exist_ok=True)
    prefs = {
        "schemaVersion": 2,
        "magicOptimize": {"enabled": True, "consentGranted": True, "shortcut": "Alt+E", "triageMode": "off",
                          "thinkingMode": "direct", "defaultRole": "general_structurer"},
        "clientProfile": {"modelSettings": {"providerMode": "custom", "customBaseUrl": f"http://127.0.0.1:{port}/v1",
                                            "customModelName": "scripted"}},
    }
    with open(os.path.join(folder, "user_preferences.json"), "w") as f:
        json.dump(prefs, f)


def screenshot(name):
    folder = os.environ.get("KIVO_DESKTOP_SCREENSHOT_DIR")
    if folder and shutil.which("import"):
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(folder, name)], timeout=20)


def xdo(*args):
    subprocess.run(["xdotool", *map(str, args)], timeout=10)


def focus(app):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid), "--name", "Kivo magic test"],
                         capture_output=True, text=True, timeout=10).stdout.split()
    if out:
        xdo("windowfocus", out[0])


def bring_up(app, what):
    """Waits for the test application's window and gives it the focus."""
    check(app.wait(lambda l: l == "ready", 30) is not None, f"{what} is up")
    time.sleep(0.5)
    focus(app)
    time.sleep(1.0)


def magic_phase(p):
    state = p.value("pet", f"{INVOKE}('get_magic_state', {{}});")
    return state.get("phase") if isinstance(state, dict) else None


def recorded_phases(p, since=0):
    """The magic states the pet page has heard (phase and bubble text), from index since on."""
    return (p.value("pet", "return window.__magic;") or [])[since:]


def run_field(p, server, app_path, opaque, tally):
    """One field's cast (and, for the unreadable one, its undo). tally counts the results copied to
    the clipboard instead of pasted, each a cast of its own, for the statistics check."""
    kind = "unreadable" if opaque else "readable"
    original = f"please turn this rough {kind} draft into a good prompt for a code review"
    args = ["--opaque"] if opaque else []
    app = FieldApp(app_path, *args, f"--clipboard={USERS}", original)
    try:
        bring_up(app, f"the {kind} test field")
        check(app.text() == original, f"the {kind} field holds its first text")
        screenshot(f"magic-{kind}-before.png")
        requests_before = len(server.bodies)

        def cast():
            if opaque:
                # The shortcut pressed with Alt still down while the cast runs: the program's own
                # Ctrl+A/C/V must reach the field without the held Alt.
                xdo("keydown", "alt")
                xdo("key", "e")
            else:
                xdo("key", "alt+e")
            done = app.wait_text(REWRITE, 20)
            if opaque:
                xdo("keyup", "alt")
            return done

        expected_clipboard = USERS
        seen = 0
        rewritten = cast()
        for _ in range(2):
            if rewritten or app.text() != original:
                break
            # A window that has just appeared may not be on the accessibility bus yet: on a loaded
            # machine a press can find no field, or (the field silent
            # for the program's whole 12 s wait) put the result on the clipboard with a bubble
            # saying so instead of pasting it. A user then presses again, and so does the test; any
            # other outcome is a fault.
            phases = recorded_phases(p, seen)
            seen += len(phases)
            copied_instead = any(phase.startswith("clipboard_fallback") for phase in phases)
            if copied_instead:
                clip = app.clipboard()
                check(clip == REWRITE, f"the rewrite the program could not paste is on the clipboard ({clip!r})")
                tally["copied"] += 1
                expected_clipboard = REWRITE
            if not copied_instead and not any(FOCUS_HINT in phase for phase in phases):
                break
            print("     the press could not finish in place on this machine; pressing again", flush=True)
            time.sleep(1.0)
            rewritten = cast()
        check(bool(rewritten), f"the {kind} field now holds the scripted rewrite ({app.text()!r})")
        sent = server.bodies[requests_before:]
        check(any(original in b for b in sent), f"the model received the {kind} field's text ({len(sent)} request(s))")
        # The state holds for 8 s; a slow machine can read it after that, so its history is read.
        said = wait_until(lambda: any(phase.startswith("success_undoable") for phase in recorded_phases(p)), 10)
        check(bool(said), f"the magic state said success_undoable (now {magic_phase(p)})")
        clip = wait_until(lambda: (lambda c: c if c == expected_clipboard else None)(app.clipboard()), 8, 0.2)
        clip = clip or app.clipboard()
        check(clip == expected_clipboard, f"the user's clipboard is back after the {kind} cast ({clip!r})")
        screenshot(f"magic-{kind}-after.png")

        if opaque:
            seen = len(recorded_phases(p))
            undone = p.value("pet", f"{INVOKE}('undo_last_magic_optimization', {{}});")
            check(undone is True, f"undo answers true ({undone})")

            def undo_outcome():
                if app.text() == original:
                    return "in place"
                return "copied" if any(UNDO_COPIED in phase for phase in recorded_phases(p, seen)) else None

            outcome = wait_until(undo_outcome, 15, 0.1)
            if outcome == "copied":
                # The field did not answer in time to be confirmed, so the first text went to the
                # clipboard with a bubble saying so: nothing is lost, the user pastes it.
                clip = app.clipboard()
                check(clip == original, f"undo copies the first text to the clipboard instead ({clip!r})")
            else:
                check(outcome == "in place", f"undo puts the first text back ({app.text()!r})")
                time.sleep(0.6)
                clip = app.clipboard()
                check(clip == expected_clipboard, f"and the clipboard comes back again ({clip!r})")
        else:
            # The field's process is stopped for 3 s as the user presses undo: undo waits for it
            # rather than copying the first text over the user's clipboard.
            check(stop([app.proc.pid]), "the field's process is stopped")
            resuming = threading.Timer(3.0, lambda: resume([app.proc.pid]))
            resuming.start()
            try:
                undone = p.value("pet", f"{INVOKE}('undo_last_magic_optimization', {{}});")
            finally:
                resuming.join()
            check(undone is True, f"undo answers true while the field is stopped ({undone})")
            check(bool(app.wait_text(original, 15)), f"undo puts the first text back in the slow field ({app.text()!r})")
            clip = wait_until(lambda: (lambda c: c if c == expected_clipboard else None)(app.clipboard()), 8, 0.2)
            clip = clip or app.clipboard()
            check(clip == expected_clipboard, f"the user's clipboard stays after the slow undo ({clip!r})")
    finally:
        print(f"     phases of the {kind} run:", p.value("pet", "const m = window.__magic; window.__magic = []; return m;"))
        app.stop()


def run_partial_field(p, app_path, tally):
    """A cast into a one-line entry that keeps 40 characters of the rewrite."""
    app = FieldApp(app_path, "--max-length=40", f"--clipboard={USERS}", "make this a better prompt, please")
    try:
        bring_up(app, "the entry with a length limit")
        check(app.text() == "make this a better prompt, please", "the entry holds its first text")

        def outcome(seen):
            phases = recorded_phases(p, seen)
            if any(KEPT_PART in phase for phase in phases):
                return "kept part"
            if any(phase.startswith(("success_undoable", "clipboard_fallback")) or FOCUS_HINT in phase for phase in phases):
                return phases
            return None

        ended = None
        for _ in range(3):
            seen = len(recorded_phases(p))
            xdo("key", "alt+e")
            ended = wait_until(lambda: outcome(seen), 40, 0.1)
            # A window just shown may not be on the accessibility bus yet: a user presses again.
            if ended == "kept part" or not (isinstance(ended, list) and any(FOCUS_HINT in ph for ph in ended)):
                break
            time.sleep(1.0)
        check(ended == "kept part", f"the bubble says the entry kept only part of the rewrite ({ended})")
        check(app.text() == REWRITE[:40], f"the entry holds the first 40 characters ({app.text()!r})")
        clip = app.clipboard()
        check(clip == REWRITE, f"the whole rewrite stays on the clipboard ({clip!r})")
        if ended == "kept part":
            tally["copied"] += 1
    finally:
        app.stop()


def run_stopped_field(p, app_path, tally):
    """A cast whose field's process stops as the program takes the clipboard for the paste."""
    original = "please turn this rough draft of a stopped field into a good prompt for a code review"
    app = FieldApp(app_path, "--stop-at-paste", f"--clipboard={USERS}", original)
    try:
        bring_up(app, "the stopping test field")
        seen = len(recorded_phases(p))
        xdo("key", "alt+e")
        stopped = app.wait(lambda l: l == "stopping", 40)
        check(stopped is not None, "the field's process stopped as the program took the clipboard")
        held = random.uniform(0.5, 2.0)
        time.sleep(held)
        app.proc.send_signal(signal.SIGCONT)

        def outcome():
            phases = recorded_phases(p, seen)
            if any(phase.startswith("success_undoable") for phase in phases):
                return "pasted"
            if any(NOT_TAKEN in phase for phase in phases):
                return "left on the clipboard"
            return None

        ended = wait_until(outcome, 30, 0.1)
        check(ended is not None, f"the cast ends, stopped {held:.1f} s ({recorded_phases(p, seen)})")
        time.sleep(1.0)  # a field that wakes late still handles the keys it was sent
        check(app.text() != USERS and USERS not in (app.text() or ""),
              f"the user's old clipboard never lands in the field ({app.text()!r})")
        clip = app.clipboard()
        if ended == "pasted":
            tally["stopped_pasted"] += 1
            check(app.text() == REWRITE, f"the field holds the rewrite under success ({app.text()!r})")
            check(clip == USERS, f"the user's clipboard is back once the field took the rewrite ({clip!r})")
        else:
            tally["copied"] += 1
            check(clip == REWRITE, f"the rewrite the field did not take in time is on the clipboard ({clip!r})")
            check(app.text() in (original, REWRITE), f"the field is unchanged or took the rewrite late ({app.text()!r})")
        print(f"     stopped {held:.1f} s: {ended}", flush=True)
    finally:
        app.proc.send_signal(signal.SIGCONT)
        app.stop()


def run_magic_program(program_path, runs, home_prefix="kivo-magic-"):
    """kivo-tovli with the scripted model server and a throw-away home that holds the consent, the
    magic states its pet page hears recorded (recorded_phases): runs(p, server), then quit through
    the tray. 77 when the session cannot run it."""
    missing = [tool for tool in ("xdotool", "gdbus") if not shutil.which(tool)]
    if missing:
        print(f"SKIP: {', '.join(missing)} not installed")
        return 77
    if not enable_accessibility_bus():
        print("SKIP: the accessibility bus cannot be enabled in this session")
        return 77
    server = ChatServer()
    home = tempfile.mkdtemp(prefix=home_prefix)
    write_preferences(home, server.port)
    p = Program([program_path, "--autostart"], home=home)
    try:
        started_windows(p, 90)
        check(bool(p.wait_page("pet")), "the pet page loads")
        magic = p.value("pet", f"{INVOKE}('get_magic_shortcut_status', {{}});")
        check(magic == {"shortcut": "Alt+E", "registered": True, "error": None}, f"the magic shortcut is held ({magic})")
        p.eval("pet", "window.__magic = []; await window.__KIVO_INTERNALS__.listen('kivo://magic-state', "
                      "e => window.__magic.push(e.payload.phase + (e.payload.bubbleText ? ' ' + e.payload.bubbleText : '')));"
                      "return true;")
        runs(p, server)
        check(p.ask("menu quit").get("ok") is True, "the tray offers quit")
        status = exit_status(p)
        check(status == 0, f"the program exits with status 0 ({status})")
    except Exception as e:
        failures.append(repr(e))
        print("FAIL", repr(e), flush=True)
    return finish(p)


def main(program_path, app_path):
    def runs(p, server):
        tally = {"copied": 0, "stopped_pasted": 0}
        run_field(p, server, app_path, opaque=True, tally=tally)
        run_field(p, server, app_path, opaque=False, tally=tally)
        run_partial_field(p, app_path, tally)
        run_stopped_field(p, app_path, tally)
        loaded = p.value("pet", f"{INVOKE}('get_user_preferences', {{}});")
        counts = (loaded or {}).get("preferences", {}).get("magicOptimize", {}).get("stats", {})
        in_place = 2 + tally["stopped_pasted"]
        check((counts.get("triggered"), counts.get("succeeded"), counts.get("undone"), counts.get("fallbackCopied"))
              == (in_place + tally["copied"], in_place, 2, tally["copied"]),
              f"the statistics count every cast, those in place, and two undos ({counts}, {tally})")

    return run_magic_program(program_path, runs)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
