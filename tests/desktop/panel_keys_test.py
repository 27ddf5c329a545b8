#!/usr/bin/env python3
"""Every key typed into an open panel reaches its page, in order, after any way of closing it.

The web view hands each key to its page and sends the ones the page leaves alone through GTK once
more; a press sent again after the panel was hidden used to be dropped by GTK, and the view then
took the user's first key at the next opening for it: the page saw that key's release only
("hello" became "ello", Escape did not close). The web process is stopped while Alt+Space closes
the panel, so the page answers the shortcut's Alt only once the panel is hidden, as it does on a
busy machine; Escape closes it through the page, whose answer races with the hiding.

A word typed while the web process is held across Alt+Space lands whole in the prompt: the page
clears the prompt for the opening (setting the last text aside) before it takes the keys typed
after it, which used to land first and be cleared with it.

  panel_keys_test.py <kivo-tovli> plain     no window manager
  panel_keys_test.py <kivo-tovli> managed   under metacity
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
from desktop_probe import name, tree  # noqa: E402  (the benchmarks' /proc readings)
from panel_frame_test import panel_visible, start_window_manager  # noqa: E402
from probe_client import (Program, check, end_process, failures, finish, holds_keyboard_focus,  # noqa: E402
                          onboarded_hidden_panel, started_windows, wait_until)
from process_hold import resume, stop  # noqa: E402

WORDS = ["hello", "kyoto", "trip", "autumn", "plan"]
KEY_LOG = ("window.__kivoKeys = []; for (const type of ['keydown', 'keyup']) window.addEventListener(type, (e) => "
           "window.__kivoKeys.push(`${type === 'keydown' ? 'down' : 'up'} ${e.key}`), true); return true;")
PROMPT = "return document.querySelector('.kivo-prompt-input')?.value ?? null;"


def press(keys):
    subprocess.run(["xdotool", "key", keys], timeout=10)


def web_processes(root):
    return [pid for pid in tree(root) if name(pid).startswith("WebKitWebProces")]


def letter_keys(p):
    """The page's key events for single letters, in order (modifiers and Escape left out)."""
    return [k for k in p.value("optimizer", "return window.__kivoKeys;") or [] if len(k.split(" ", 1)[1]) == 1]


def expected_keys(word):
    return [f"{kind} {c}" for c in word for kind in ("down", "up")]


def open_and_type(p, word, how):
    # The page sets the last word aside and focuses the prompt box when it hears of the opening,
    # which on a busy machine can come after the first keys: those would be cleared with it. With
    # the box unfocused before, its focus says the page is ready.
    p.eval("optimizer", "document.activeElement?.blur(); return true;")
    press("alt+space")
    opened = bool(wait_until(lambda: panel_visible(p), 20))
    check(opened, f"Alt+Space opens the panel {how}")
    if not opened:
        return
    xid = p.windows()["optimizer"]["xid"]
    check(bool(wait_until(lambda: holds_keyboard_focus(xid), 20)), f"the panel holds the keyboard {how}")
    check(bool(wait_until(lambda: p.value("optimizer", "return document.activeElement?.className ?? '';")
                          == "kivo-prompt-input" and p.value("optimizer", PROMPT) == "", 30)),
          f"the prompt box has the focus, cleared {how}")
    p.eval("optimizer", "window.__kivoKeys.length = 0; return true;")
    subprocess.run(["xdotool", "type", "--delay", "40", word], timeout=30)
    want = expected_keys(word)
    arrived = wait_until(lambda: len(letter_keys(p)) >= len(want) and p.value("optimizer", PROMPT) == word, 20)
    check(bool(arrived) and letter_keys(p) == want,
          f"every key of {word!r} reaches the page in order {how} (saw {letter_keys(p)}, prompt {p.value('optimizer', PROMPT)!r})")


def close_by_shortcut_with_page_behind(p, web):
    """Alt+Space with the web process stopped: the page answers the Alt only once the panel is hidden."""
    check(stop(web), f"the web process is stopped ({web})")
    try:
        press("alt+space")
        check(bool(wait_until(lambda: not panel_visible(p), 20)), "Alt+Space closes the panel while its page is held")
    finally:
        resume(web)
    # The page's answers to the keys come before the answer to this.
    p.value("optimizer", "return true;", timeout=60)


def open_and_type_with_page_held(p, web, word, how, keep_focus):
    """Alt+Space and a word typed while the web process is stopped: the page takes the opening and
    the keys only once it runs again, all in one go."""
    if not keep_focus:
        p.eval("optimizer", "document.activeElement?.blur(); return true;")
    p.eval("optimizer", "window.__kivoKeys.length = 0; return true;")
    xid = p.windows()["optimizer"]["xid"]
    check(stop(web), f"the web process is stopped ({web})")
    try:
        press("alt+space")
        # The panel may wait off the screen for its page to paint; it takes the keyboard at once.
        focused = bool(wait_until(lambda: holds_keyboard_focus(xid), 20))
        check(focused, f"the panel holds the keyboard while its page is held {how}")
        if focused:
            subprocess.run(["xdotool", "type", "--delay", "40", word], timeout=30)
    finally:
        resume(web)
    if not focused:
        return
    want = expected_keys(word)
    wait_until(lambda: len(letter_keys(p)) >= len(want) and p.value("optimizer", PROMPT) == word, 30)
    check(letter_keys(p) == want and p.value("optimizer", PROMPT) == word,
          f"{word!r} typed while the page was held lands whole {how} (saw {letter_keys(p)}, "
          f"prompt {p.value('optimizer', PROMPT)!r})")
    check(bool(wait_until(lambda: panel_visible(p), 20)), f"the panel is open {how}")


def close_by_escape(p):
    press("Escape")
    check(bool(wait_until(lambda: not panel_visible(p), 20)), "Escape closes the panel")
    p.value("optimizer", "return true;", timeout=60)


def main(p, mode):
    started_windows(p, 90)
    check(bool(p.wait_page("pet")), "the pet page loads")
    onboarded_hidden_panel(p, {"locale": "en"})
    check(p.value("optimizer", KEY_LOG) is True, "the page logs its key events")
    web = web_processes(p.proc.pid)
    check(bool(web), "the web process runs")

    open_and_type(p, WORDS[0], f"at the first opening ({mode})")
    for n, word in enumerate(WORDS[1:], 1):
        if n % 2:
            close_by_shortcut_with_page_behind(p, web)
            how = f"after Alt+Space closed it while its page was held ({mode})"
        else:
            close_by_escape(p)
            how = f"after Escape closed it ({mode})"
        open_and_type(p, word, how)
    close_by_escape(p)
    # The prompt box keeps its focus from the last opening, as it does for the user; then with
    # nothing focused, the box takes the focus before the keys.
    open_and_type_with_page_held(p, web, "lake", f"into the box focused before ({mode})", True)
    close_by_escape(p)
    open_and_type_with_page_held(p, web, "maple", f"with nothing focused before ({mode})", False)
    close_by_escape(p)


def run_in_mode(main):
    """main(p, mode) with the program, for argv's mode: "plain" (no window manager) or "managed"
    (under metacity); exits with the verdict."""
    program, mode = sys.argv[1], sys.argv[2]
    manager = None
    if mode == "managed":
        with open(os.devnull, "w") as log:
            manager = start_window_manager(log)
    p = Program([program, "--autostart"])
    try:
        main(p, mode)
    except Exception as e:
        failures.append(repr(e))
        print("FAIL", repr(e), flush=True)
    finally:
        if manager:
            end_process(manager)
    sys.exit(finish(p))


if __name__ == "__main__":
    run_in_mode(main)
