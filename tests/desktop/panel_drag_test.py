#!/usr/bin/env python3
"""A drag of the panel's header ends at the user's release, however far behind its page is.

Clicks made while typed keys are still on their way wait for the page to take those keys, and the
page asks for the window's move only once it has the press. With the web process stopped:
* a sentence is typed and the header dragged and let go, the pointer going on afterwards: once
  the page runs, the panel lies where the release put it and stays there as the pointer moves
  (under metacity it used to follow the pointer until the next click; without a window manager
  the drag was lost and the panel jumped at the next move);
* a sentence is typed and the header pressed and dragged, the page let run with the button still
  down: the panel catches up with the whole drag from the press, follows the pointer and stays
  where the release left it.

  panel_drag_test.py <kivo-tovli> plain     no window manager
  panel_drag_test.py <kivo-tovli> managed   under metacity
"""
from panel_frame_test import panel_visible, settled_panel
from panel_keys_test import PROMPT, run_in_mode, web_processes
from panel_order_test import SECOND, SENTENCE, Held, open_panel
from probe_client import check, onboarded_hidden_panel, started_windows, wait_until, xwininfo
from xtest_input import XTestInput

HEADER_POINT = ("const h = document.querySelector('.kivo-panel-header').getBoundingClientRect();"
                "const t = document.querySelector('.kivo-panel-title').getBoundingClientRect();"
                "return [t.right + 6, h.y + h.height / 2, devicePixelRatio];")


def header_point(p):
    """A point of the header between its title and its buttons, on the screen."""
    w = xwininfo(p.windows()["optimizer"]["xid"])
    x, y, ratio = p.value("optimizer", HEADER_POINT)
    return (w["x"] + round(x * ratio), w["y"] + round(y * ratio))


def towards_centre(rect, step):
    """A move of `step` pixels each way that keeps the panel well inside the 1920x1080 screen."""
    x, y, w, h = rect
    return (step if x + w / 2 < 960 else -step, step if y + h / 2 < 540 else -step)


def ready_prompt(p, keyboard, mode):
    """The panel open with an empty prompt that has the keyboard, at rest; its rectangle."""
    if not panel_visible(p):
        open_panel(p, f"for a drag ({mode})")
    p.eval("optimizer", "document.querySelector('.kivo-prompt-input').focus(); return true;")
    keyboard.press("Control_L", "a")
    keyboard.press("BackSpace")
    check(bool(wait_until(lambda: p.value("optimizer", PROMPT) == "", 20)), f"the prompt is emptied ({mode})")
    rect = settled_panel(p)
    check(bool(rect), f"the panel comes to rest on the screen ({mode})")
    return rect


def at(p, rect, dx, dy):
    now = settled_panel(p)
    return now is not None and (now[0], now[1]) == (rect[0] + dx, rect[1] + dy)


def drag_behind_keys(p, web, pointer, mode, sentence, step, let_go):
    """With the page held: `sentence` typed, the header pressed and dragged by `step` each way
    and, with `let_go`, released and the pointer moved on as far again. Returns the panel's
    rectangle before, the move and the pointer's last place."""
    rect = ready_prompt(p, pointer, mode)
    dx, dy = towards_centre(rect, step)
    start = header_point(p)
    end = (start[0] + dx, start[1] + dy)
    with Held(web):
        pointer.type(sentence)
        pointer.move(*start)
        pointer.button(True)
        pointer.glide(start, end)
        if let_go:
            pointer.button(False)
            pointer.glide(end, (end[0] + dx, end[1] + dy))
    check(bool(wait_until(lambda: p.value("optimizer", PROMPT) == sentence, 60)),
          f"the page takes the sentence typed before the drag ({mode})")
    return rect, (dx, dy), start


def released_behind_keys(p, web, pointer, mode):
    rect, (dx, dy), start = drag_behind_keys(p, web, pointer, mode, SENTENCE, 150, True)
    moved = bool(wait_until(lambda: at(p, rect, dx, dy), 30))
    check(moved, f"a drag let go behind typed keys leaves the panel where the release put it ({mode}; "
                 f"{settled_panel(p)}, was {rect}, moved by {dx}, {dy})")
    pointer.glide((start[0] + 2 * dx, start[1] + 2 * dy), start)
    check(at(p, rect, dx, dy), f"the pointer moving on after the release does not move the panel ({mode}; "
                               f"{settled_panel(p)})")


def caught_up_while_held(p, web, pointer, mode):
    try:
        rect, (dx, dy), start = drag_behind_keys(p, web, pointer, mode, SECOND, 80, False)
        end = (start[0] + 2 * dx, start[1] + 2 * dy)
        pointer.glide((start[0] + dx, start[1] + dy), end)

        def followed():
            # A window manager moves the window at the pointer's next motion: one is made each
            # time, the pointer ending where it was.
            pointer.move(end[0] + 1, end[1])
            pointer.move(*end)
            return at(p, rect, 2 * dx, 2 * dy)
        check(bool(wait_until(followed, 30)),
              f"with the button still down the panel follows the whole drag, from the press ({mode}; "
              f"{settled_panel(p)}, was {rect}, moved by {2 * dx}, {2 * dy})")
    finally:
        pointer.button(False)
    pointer.glide(end, start)
    check(bool(wait_until(lambda: at(p, rect, 2 * dx, 2 * dy), 5)),
          f"the panel stays where the release left it ({mode}; {settled_panel(p)})")


def main(p, mode):
    started_windows(p, 90)
    check(bool(p.wait_page("pet")), "the pet page loads")
    onboarded_hidden_panel(p, {"locale": "en"})
    web = web_processes(p.proc.pid)
    check(bool(web), "the web process runs")
    # Keys, presses and motions from one client, in the order a person makes them.
    pointer = XTestInput()
    try:
        released_behind_keys(p, web, pointer, mode)
        caught_up_while_held(p, web, pointer, mode)
    finally:
        pointer.close()


if __name__ == "__main__":
    run_in_mode(main)
