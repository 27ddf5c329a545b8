#!/usr/bin/env python3
"""The clipboard the program serves when it quits, on the X server in $DISPLAY with the session's
accessibility bus (kivo-tovli, the GTK test field of magic_test.py, a scripted model server and
kivo_clipboard_keeper --at-exit, a clipboard manager that keeps a clipboard when its owner asks):

* after a cast the program serves the user's clipboard (its put-back); the quit hands it to the
  manager, and the user's clipboard is still there once the program is gone;
* with the manager stopped (it answers nothing), a quit while the program serves a copied prompt
  asks it all the same and still ends the program.

Usage (inside a11y_session.sh): clipboard_at_quit_test.py <kivo-tovli> <magic_field_app> <clipboard_keeper>"""
import sys

from magic_clipboard_test import USERS, Keeper, cast, clipboard_comes_back, start_field
from magic_test import INVOKE, run_magic_program
from probe_client import check, failures, next_line
from process_hold import resume, stop

PROMPT = "a prompt copied from the panel"


def kept_after_cast(program_path, app_path, keeper_path):
    keeper = Keeper(keeper_path, "--at-exit")
    app = None
    try:
        check(next_line(keeper.lines, lambda l: l == "ready", 20) is not None, "the clipboard manager runs")
        original = "please turn this rough draft into a good prompt before the program quits"

        def runs(p, _server):
            nonlocal app
            app = start_field(app_path, original)
            ended = cast(p)
            check(ended is not None and ended[0] == "rewritten", f"the cast is a success ({ended})")
            check(bool(clipboard_comes_back(app, 10)), f"the program serves the user's clipboard again "
                                                       f"({app.clipboard()!r})")

        # run_magic_program quits through the tray and expects the program's end.
        run_magic_program(program_path, runs, "kivo-clipboard-at-quit-")
        saved = next_line(keeper.lines, lambda l: l.startswith(("saved", "refused")), 10)
        check(saved == f"saved {len(USERS)}", f"the quit handed the user's clipboard to the manager ({saved})")
        if app:
            clip = app.clipboard()
            check(clip == USERS, f"the user's clipboard outlives the program ({clip!r})")
    finally:
        if app:
            app.stop()
        keeper.stop()


def quit_beside_stopped_manager(program_path, keeper_path):
    keeper = Keeper(keeper_path, "--at-exit")
    try:
        check(next_line(keeper.lines, lambda l: l == "ready", 20) is not None, "the clipboard manager runs")

        def runs(p, _server):
            copied = p.value("pet", f"{INVOKE}('copy_prompt_to_clipboard', {{text: {PROMPT!r}}});")
            check(copied is None, f"the panel's copy puts a prompt on the clipboard ({copied})")
            check(stop([keeper.proc.pid]), "the clipboard manager is stopped")

        run_magic_program(program_path, runs, "kivo-clipboard-stopped-manager-")
        resume([keeper.proc.pid])
        asked = next_line(keeper.lines, lambda l: l == "asked to save", 10)
        check(asked is not None, "the program had asked the stopped manager to keep the clipboard, and quit all the same")
    finally:
        resume([keeper.proc.pid])
        keeper.stop()


def main(program_path, app_path, keeper_path):
    kept_after_cast(program_path, app_path, keeper_path)
    if not failures:
        quit_beside_stopped_manager(program_path, keeper_path)
    print(f"{len(failures)} failure(s) in all", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3]))
