#!/usr/bin/env python3
"""The magic shortcut in a busy web page, on the X server in $DISPLAY with the session's
accessibility bus: Chromium shows a textarea whose text is too long to be read through
accessibility, so the program copies it out with Ctrl+A and Ctrl+C. The page's renderer processes
are stopped for 3 s from just before the shortcut, while the browser process goes on answering
assistive technologies: that answer is no sign that the page handled the keys, so the program
waits for the copy and the cast ends in the field, never with the hint to put the cursor in a
field that holds text. The page shows the start of its text and how many copies it made in its
title, which xdotool reads: a press that found no field on a loaded machine sent no key, the page
copied nothing, and the test presses again, as a user would.

Usage (inside a11y_session.sh): magic_web_page_test.py <kivo-tovli>"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from chat_server import REWRITE
from magic_test import FOCUS_HINT, recorded_phases, run_magic_program, xdo
from probe_client import check, wait_until
from process_hold import resume, stop

CHROMIUM = "/usr/bin/chromium"
DRAFT = "please rewrite this rough draft in a busy page into a good prompt " + " ".join(f"w{i}" for i in range(6000))
PAGE = f"""<!doctype html><html><head><title>start</title></head><body>
<textarea id="t" rows="8" cols="80">{DRAFT}</textarea>
<script>
const t = document.getElementById('t');
let copies = 0;
const show = () => {{ document.title = 'field: ' + t.value.slice(0, 40) + ' | copies: ' + copies; }};
t.addEventListener('input', show);
document.addEventListener('copy', () => {{ copies += 1; show(); }});
show();
t.focus();
</script></body></html>"""


def renderers(browser_pid):
    """The browser's renderer processes (its descendants started with --type=renderer)."""
    children = {}
    for line in subprocess.run(["ps", "-e", "-o", "pid=,ppid="], capture_output=True, text=True).stdout.splitlines():
        pid, ppid = map(int, line.split())
        children.setdefault(ppid, []).append(pid)
    found, todo = [], [browser_pid]
    while todo:
        for child in children.get(todo.pop(), []):
            todo.append(child)
            try:
                with open(f"/proc/{child}/cmdline", "rb") as f:
                    if b"--type=renderer" in f.read():
                        found.append(child)
            except OSError:
                pass
    return found


def press_with_the_page_stopped(p, browser_pid):
    """Stops the page's renderers, presses the shortcut, resumes them 3 s later; the magic states
    heard until the cast ended."""
    stopped = renderers(browser_pid)
    check(bool(stopped), f"the page's renderer processes are found ({stopped})")
    seen = len(recorded_phases(p))
    try:
        check(stop(stopped), f"the page's renderers are stopped ({stopped})")
        xdo("key", "alt+e")
        time.sleep(3)
    finally:
        resume(stopped)

    def ended():
        phases = recorded_phases(p, seen)
        done = any(ph.startswith(("success_undoable", "clipboard_fallback", "failed_recover")) for ph in phases)
        return phases if done else None

    return wait_until(ended, 40, 0.2) or recorded_phases(p, seen)


def copies(wid):
    """How many copies the page has seen (its title says)."""
    title = window_title(wid)
    return int(title.rsplit("copies: ", 1)[1].split()[0]) if "copies: " in title else 0


def window_title(wid):
    return subprocess.run(["xdotool", "getwindowname", wid], capture_output=True, text=True, timeout=10).stdout.strip()


def main(program_path):
    if not os.access(CHROMIUM, os.X_OK):
        print(f"SKIP: {CHROMIUM} is not installed")
        return 77
    folder = tempfile.mkdtemp(prefix="kivo-web-page-")
    page = os.path.join(folder, "page.html")
    with open(page, "w") as f:
        f.write(PAGE)

    def runs(p, _server):
        browser = subprocess.Popen([CHROMIUM, "--no-sandbox", "--force-renderer-accessibility", "--no-first-run",
                                    "--disable-gpu", f"--user-data-dir={folder}/profile", "--window-size=900,600",
                                    f"file://{page}"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wid = wait_until(lambda: (subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^field: please",
                                                      ], capture_output=True, text=True).stdout.split() or [None])[0],
                             60, 0.5)
            check(wid is not None, "Chromium shows the page")
            if not wid:
                return
            xdo("windowfocus", wid)
            time.sleep(2)  # the page's tree reaches the accessibility bus
            phases = []
            for _ in range(3):
                phases = press_with_the_page_stopped(p, browser.pid)
                # A window that has just appeared may not be on the accessibility bus yet: on a
                # loaded machine a press can find no field, and sends no key (the page copied
                # nothing). A user presses again, and so does the test.
                if not any(FOCUS_HINT in ph for ph in phases) or wait_until(lambda: copies(wid) > 0, 3, 0.3):
                    break
                print("     the press found no field on this machine; pressing again", flush=True)
                time.sleep(1.0)
            check(not any(FOCUS_HINT in ph for ph in phases), f"no hint to focus a field that holds text ({phases})")
            check(any(ph.startswith("success_undoable") for ph in phases), f"the cast is a success ({phases})")
            title = wait_until(lambda: (lambda t: t if t.startswith("field: " + REWRITE[:20]) else None)(window_title(wid)),
                               10, 0.3)
            check(title is not None, f"the page's field holds the rewrite ({window_title(wid)!r})")
        finally:
            browser.terminate()
            try:
                browser.wait(10)
            except subprocess.TimeoutExpired:
                browser.kill()

    try:
        return run_magic_program(program_path, runs, "kivo-magic-web-page-")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
