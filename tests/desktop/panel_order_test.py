#!/usr/bin/env python3
"""What the user does in the panel acts after every key typed before it, however far behind the
page is, and keys typed into one opening never land in another.

A starved web process takes the keys one at a time, each after the last was answered, while a
click or a message from the program goes to it at once. With the web process stopped:
* a sentence is typed and Optimize clicked at once: the request the stand-in endpoint records
  carries the whole sentence (it used to carry the first letter), also when the page is stopped
  for longer than the program once waited for it before handing the click over anyway;
* a sentence is typed and Escape pressed: the panel closes once the page has the sentence, and the
  next opening starts empty;
* a sentence is typed, Alt+Space closes the panel and opens it again and a word is typed: the new
  opening holds the word alone (the old sentence used to arrive after the opening had cleared the
  prompt); without the word, the sentence is the draft set aside.

  panel_order_test.py <kivo-tovli> plain     no window manager
  panel_order_test.py <kivo-tovli> managed   under metacity
"""
import json
import time

from chat_server import ChatServer
from panel_frame_test import cut_to_nothing, panel_visible
from panel_keys_test import PROMPT, press, run_in_mode, web_processes
from probe_client import check, holds_keyboard_focus, onboarded_hidden_panel, started_windows, wait_until, xwininfo
from process_hold import resume, stop
from xtest_input import XTestInput

SENTENCE = "write a script that reads data.csv and prints column means"
SECOND = "list the three largest files in this folder"
WORD = "kyoto"
FOCUSED_PROMPT = "return document.activeElement?.className === 'kivo-prompt-input';"
# The prompt empty and offering a draft back: an opening has set aside what was typed before it.
OFFERED = ("const chips = document.querySelectorAll('.kivo-input-tools .kivo-chip-btn');"
           "const offered = document.querySelector('.kivo-prompt-input').value === '' && chips.length === 2;")
DRAFT_OFFERED = OFFERED + "return offered;"
RESTORE_DRAFT = OFFERED + "if (!offered) return false; chips[1].click(); return true;"
# Longer than the half minute after which the program used to give a held click to a page that had
# not caught up with the keys before it.
LONG_HOLD_S = 40


class Held:
    """The web process stopped for the span of a with-block, as a starved one is."""

    def __init__(self, pids):
        self.pids = pids

    def __enter__(self):
        check(stop(self.pids), f"the web process is stopped ({self.pids})")

    def __exit__(self, *exc):
        resume(self.pids)


def open_panel(p, how):
    p.eval("optimizer", "document.activeElement?.blur(); return true;")
    press("alt+space")
    check(bool(wait_until(lambda: panel_visible(p), 30)), f"Alt+Space opens the panel {how}")
    xid = p.windows()["optimizer"]["xid"]
    check(bool(wait_until(lambda: holds_keyboard_focus(xid), 20)), f"the panel holds the keyboard {how}")
    check(bool(wait_until(lambda: p.value("optimizer", FOCUSED_PROMPT) and p.value("optimizer", PROMPT) == "", 30)),
          f"the prompt box has the focus, empty {how}")


def optimize_button_centre(p):
    """The Optimize button's centre on the screen, once the panel has stopped moving."""
    xid = p.windows()["optimizer"]["xid"]
    # A person clicks what they see: an opening panel still veiled (cut to nothing) takes no click.
    wait_until(lambda: not cut_to_nothing(xid), 20)

    def reading():
        w = xwininfo(xid)  # where X has it (a window manager's placement included)
        box = p.value("optimizer", "const r = document.querySelector('.kivo-generate-btn').getBoundingClientRect();"
                                   "return [r.x + r.width / 2, r.y + r.height / 2, devicePixelRatio];")
        return (w["x"] + round(box[0] * box[2]), w["y"] + round(box[1] * box[2]))
    last = [None]

    def settled():
        now = reading()
        same = now == last[0] and min(now) >= 0  # an opening lays the panel out off the screen first
        last[0] = now
        return same
    wait_until(settled, 20, 0.3)
    return last[0]


def prompts_sent(server, since):
    """The user message of each chat request recorded since index `since`."""
    sent = []
    for body in server.bodies[since:]:
        try:
            messages = json.loads(body).get("messages", [])
        except ValueError:
            continue
        sent.append(" ".join(m.get("content", "") for m in messages if m.get("role") == "user"))
    return sent


def optimize_right_after_typing(p, server, web, keyboard, mode, held_for=0):
    open_panel(p, f"to optimize ({mode})")
    x, y = optimize_button_centre(p)
    before = len(server.bodies)
    with Held(web):
        keyboard.type(SENTENCE)
        keyboard.click(x, y)
        time.sleep(held_for)
    check(bool(wait_until(lambda: len(server.bodies) > before, 60)), f"Optimize sends a request ({mode})")
    sent = [text[-80:] for text in prompts_sent(server, before)]
    check(len(sent) == 1 and sent[0].endswith("\n" + SENTENCE),
          f"the request carries the whole sentence typed before the click ({mode}; sent {sent})")
    check(bool(wait_until(lambda: p.value("optimizer", PROMPT) == SENTENCE, 20)),
          f"the prompt holds the sentence ({mode}; {p.value('optimizer', PROMPT)!r})")


def escape_right_after_typing(p, web, keyboard, mode):
    p.eval("optimizer", "document.querySelector('.kivo-prompt-input').focus(); return true;")
    with Held(web):
        keyboard.type(SECOND)
        keyboard.press("Escape")
    check(bool(wait_until(lambda: not panel_visible(p), 60)), f"Escape closes the panel once its page runs ({mode})")
    open_panel(p, f"after Escape closed it behind a typed sentence ({mode})")
    keyboard.type(WORD)
    check(bool(wait_until(lambda: p.value("optimizer", PROMPT) == WORD, 30)),
          f"the opening after Escape holds only what was typed into it ({mode}; {p.value('optimizer', PROMPT)!r})")


def shortcut_close_and_reopen_behind_keys(p, web, keyboard, then_type, mode):
    """With `then_type`, a word typed into the new opening while the page is still held; without,
    the new opening is left empty and offers the sentence back as its draft."""
    p.eval("optimizer", "document.querySelector('.kivo-prompt-input').focus(); return true;")
    keyboard.press("Control_L", "a")
    keyboard.press("BackSpace")
    check(bool(wait_until(lambda: p.value("optimizer", PROMPT) == "", 20)), f"the prompt is emptied ({mode})")
    xid = p.windows()["optimizer"]["xid"]
    with Held(web):
        keyboard.type(SENTENCE)
        keyboard.press("Alt_L", "space")
        closed = bool(wait_until(lambda: not panel_visible(p), 30))
        check(closed, f"Alt+Space closes the panel while its page is held ({mode})")
        keyboard.press("Alt_L", "space")
        focused = bool(wait_until(lambda: holds_keyboard_focus(xid), 30))
        check(focused, f"Alt+Space opens it again, and it takes the keyboard, while its page is held ({mode})")
        if focused and then_type:
            keyboard.type(then_type)
    check(bool(wait_until(lambda: panel_visible(p), 60)), f"the panel shows once its page runs ({mode})")
    if then_type:
        wait_until(lambda: p.value("optimizer", PROMPT) == then_type, 60)
        check(p.value("optimizer", PROMPT) == then_type,
              f"the new opening holds only what was typed into it ({mode}; {p.value('optimizer', PROMPT)!r})")
        return
    # An empty prompt alone says nothing: it is empty too before the page has taken the first of
    # the keys still on their way. The opening has run once it offers the sentence back.
    check(bool(wait_until(lambda: p.value("optimizer", DRAFT_OFFERED), 60)),
          f"the new opening holds nothing and offers a draft ({mode}; {p.value('optimizer', PROMPT)!r})")
    # The sentence of the closed opening is its draft, whole (typing into the prompt drops it).
    check(bool(wait_until(lambda: p.value("optimizer", RESTORE_DRAFT), 20))
          and bool(wait_until(lambda: p.value("optimizer", PROMPT) == SENTENCE, 10)),
          f"the sentence typed into the closed opening is its draft, whole ({mode}; {p.value('optimizer', PROMPT)!r})")


def main(p, server, mode):
    started_windows(p, 90)
    check(bool(p.wait_page("pet")), "the pet page loads")
    onboarded_hidden_panel(p, {"locale": "en", "modelSettings": {"providerMode": "custom",
                                                                 "customBaseUrl": server.base_url(),
                                                                 "customModelName": "scripted",
                                                                 "customApiKey": "sk-stand-in"}})
    web = web_processes(p.proc.pid)
    check(bool(web), "the web process runs")
    # Keys and the click that follows them from one client, as from one keyboard and mouse.
    keyboard = XTestInput()
    try:
        optimize_right_after_typing(p, server, web, keyboard, mode, LONG_HOLD_S if mode == "plain" else 0)
        escape_right_after_typing(p, web, keyboard, mode)
        shortcut_close_and_reopen_behind_keys(p, web, keyboard, WORD, mode)
        shortcut_close_and_reopen_behind_keys(p, web, keyboard, None, mode)
    finally:
        keyboard.close()


if __name__ == "__main__":
    server = ChatServer()
    run_in_mode(lambda p, mode: main(p, server, mode))
