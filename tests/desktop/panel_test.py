#!/usr/bin/env python3
"""The optimizer panel of kivo-tovli on the X server in $DISPLAY: the panel shortcut opens it with
the prompt box focused, text typed through XTest lands there, Ctrl+Enter generates against a
scripted chat-completions server on loopback and the streamed answer shows in the output card.
KIVO_DESKTOP_SCREENSHOT=<file.png> also saves the screen with the answer showing."""
import http.server
import json
import os
import shutil
import subprocess
import threading
import time

from probe_client import check, exit_status, holds_keyboard_focus, run_test, started_windows, wait_until

INVOKE = "return await window.__KIVO_INTERNALS__.invoke"
PIECES = ["# Task\n", "Plan a three-day trip ", "to Kyoto in autumn, ", "with a daily budget."]


class ScriptedChat(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.server.requests.append(json.loads(body or b"{}"))
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.end_headers()
        for piece in PIECES:
            chunk = {"choices": [{"index": 0, "delta": {"content": piece}}]}
            self.wfile.write(f"data: {json.dumps(chunk)}\n\n".encode())
            self.wfile.flush()
            time.sleep(0.15)
        self.wfile.write(b"data: [DONE]\n\n")

    def log_message(self, *args):
        pass


def press(keys):
    subprocess.run(["xdotool", "key", keys], timeout=10)


def main(p):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), ScriptedChat)
    server.requests = []
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = f"http://127.0.0.1:{server.server_address[1]}/v1"
    try:
        started_windows(p, 90)
        check(bool(p.wait_page("pet")), "the pet page loads")
        prefs = {"schemaVersion": 2, "onboarding": {"status": "completed", "completedVersion": "2.1.7", "updatedAtMs": 1},
                 "clientProfile": {"locale": "en", "modelSettings": {
                     "providerMode": "custom", "customBaseUrl": base, "customModelName": "scripted", "customApiKey": "sk-x"}}}
        saved = p.eval("pet", f"{INVOKE}('save_user_preferences', {{preferences: {json.dumps(prefs)}}});")
        check(saved.get("ok") is True, f"model settings saved ({saved.get('error')})")
        check(bool(p.wait_page("optimizer")), "the optimizer page loads")
        # The page read the preferences before the save above; a reload reads them again.
        check(bool(p.reload_page("optimizer")), "the optimizer page reloads")
        check(bool(wait_until(lambda: p.value("optimizer", "return document.querySelector('.kivo-glass-panel')?.dataset.locale ?? null;") == "en", 30)),
              "the panel adopts the stored English locale")

        # A fresh home starts with the onboarding, which opens the panel; start from a hidden one.
        if p.windows()["optimizer"]["visible"]:
            p.eval("optimizer", f"{INVOKE}('dismiss_optimizer_and_restore_focus', {{}});")
            check(bool(wait_until(lambda: not p.windows()["optimizer"]["visible"], 10)), "the panel hides")
        press("alt+space")
        check(bool(wait_until(lambda: p.windows()["optimizer"]["visible"], 10)), "the panel shortcut opens the panel")
        active = "return document.activeElement?.className ?? '';"
        focused = wait_until(lambda: p.value("optimizer", active) == "kivo-prompt-input", 30)
        check(bool(focused), f"the prompt box has the focus ({p.value('optimizer', active)!r})")

        # The page's focus is not the X server's: keys typed before the window holds it go elsewhere.
        optimizer_xid = p.windows()["optimizer"]["xid"]
        check(bool(wait_until(lambda: holds_keyboard_focus(optimizer_xid), 20)), "the panel holds the keyboard focus")
        subprocess.run(["xdotool", "type", "--delay", "30", "trip to kyoto"], timeout=30)
        prompt = "return document.querySelector('.kivo-prompt-input').value;"
        typed = wait_until(lambda: p.value("optimizer", prompt) == "trip to kyoto", 20)
        check(bool(typed), f"typed text lands in the prompt box ({p.value('optimizer', prompt)!r})")
        press("ctrl+Return")
        answer = "".join(PIECES)
        shown = wait_until(lambda: (p.value("optimizer", "return document.querySelector('.kivo-output-text')?.textContent ?? '';")
                                    or "").startswith(answer), 20)
        check(bool(shown), "the streamed answer shows in the output card")
        check(len(server.requests) == 1 and server.requests[0].get("model") == "scripted",
              f"one request reached the scripted server ({len(server.requests)})")
        shot = os.environ.get("KIVO_DESKTOP_SCREENSHOT")
        if shot and shutil.which("import"):
            time.sleep(0.5)
            subprocess.run(["import", "-window", "root", shot], timeout=20)
        check(p.ask("menu quit").get("ok") is True, "the tray offers quit")
        check(exit_status(p) == 0, "the program exits with status 0")
    finally:
        server.shutdown()


if __name__ == "__main__":
    run_test(main)
