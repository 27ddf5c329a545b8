#!/usr/bin/env python3
"""Runs the desktop build on the X server in $DISPLAY and checks it from the outside (X11
properties) and from the inside (the probe on its standard input): both declared windows, the
docking position, an invoke round trip and a native event inside the web view, the panel toggle,
and a clean exit through the tray's quit item. Every wait has a time-out."""
import json
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

PROGRAM = sys.argv[1]
SCREEN_W, SCREEN_H = 1920, 1080
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


class Program:
    def __init__(self, home):
        env = dict(os.environ)
        env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "KIVO_DESKTOP_PROBE": "1",
            "SDL_AUDIODRIVER": "dummy",
            # No GPU under Xvfb; WebKit's sandbox needs namespaces a CI container may not grant.
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1",
            "LIBGL_ALWAYS_SOFTWARE": "1",
        })
        self.proc = subprocess.Popen([PROGRAM], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env, text=True, bufsize=1)
        self.lines = queue.Queue()
        self.stderr = []
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=self._read_err, daemon=True).start()
        self.next_id = 1
        self.pending = {}

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def _read_err(self):
        for line in self.proc.stderr:
            self.stderr.append(line)

    def wait_line(self, predicate, timeout):
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                line = self.lines.get(timeout=max(0.05, deadline - time.time()))
            except queue.Empty:
                break
            if line is None:
                return None
            m = re.match(r"KIVO_PROBE (\d+) (.*)$", line)
            if m:
                self.pending[m.group(1)] = json.loads(m.group(2))
            if predicate(line):
                return line
        return None

    def ask(self, command, timeout=20):
        rid = str(self.next_id)
        self.next_id += 1
        self.proc.stdin.write(f"{rid} {command}\n")
        self.proc.stdin.flush()
        if rid not in self.pending:
            self.wait_line(lambda l: l.startswith(f"KIVO_PROBE {rid} "), timeout)
        answer = self.pending.pop(rid, None)
        if answer is None:
            raise TimeoutError(f"no answer to {command!r}")
        return answer

    def eval(self, window, body, timeout=20):
        return self.ask(f"eval {window} {body}", timeout)


def xprop(xid):
    return subprocess.run(["xprop", "-id", str(xid)], capture_output=True, text=True, timeout=10).stdout


def xwininfo(xid):
    out = subprocess.run(["xwininfo", "-id", str(xid)], capture_output=True, text=True, timeout=10).stdout
    info = {}
    for key, pattern in [("x", r"Absolute upper-left X:\s+(-?\d+)"), ("y", r"Absolute upper-left Y:\s+(-?\d+)"),
                         ("width", r"Width:\s+(\d+)"), ("height", r"Height:\s+(\d+)"), ("depth", r"Depth:\s+(\d+)")]:
        m = re.search(pattern, out)
        info[key] = int(m.group(1)) if m else None
    m = re.search(r"Map State:\s+(\w+)", out)
    info["map_state"] = m.group(1) if m else None
    return info


def windows(p):
    answer = p.ask("windows")
    return {w["label"]: w for w in answer["value"]}


def wait_until(fn, timeout, step=0.2):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = fn()
        if value:
            return value
        time.sleep(step)
    return fn()


def main():
    home = tempfile.mkdtemp(prefix="kivo-desktop-")
    p = Program(home)
    try:
        ready = p.wait_line(lambda l: l == "KIVO_PROBE ready", 90)
        check(ready is not None, "the program starts and announces itself")
        if ready is None:
            return

        # Both declared windows exist: pet shown, optimizer hidden.
        ws = windows(p)
        check(set(ws) == {"pet", "optimizer"}, "exactly the windows pet and optimizer exist")
        pet, panel = ws["pet"], ws["optimizer"]
        check(pet["visible"] and not panel["visible"], "pet is shown and optimizer hidden at start")

        # The X server's view of the pet: declared size, undecorated, transparent, never focused.
        info = wait_until(lambda: (lambda i: i if i["map_state"] == "IsViewable" else None)(xwininfo(pet["xid"])), 10)
        info = info or xwininfo(pet["xid"])
        check(info["map_state"] == "IsViewable", "pet is mapped")
        check((info["width"], info["height"]) == (180, 220), f"pet is 180 x 220 (got {info['width']} x {info['height']})")
        check(info["depth"] == 32, f"pet has an alpha visual (depth {info['depth']})")
        props = xprop(pet["xid"])
        check("Client accepts input or input focus: False" in props, "pet never takes the keyboard focus")
        for atom in ["_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"]:
            check(atom in props, f"pet carries {atom}")
        check(re.search(r"_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0, 0x0", props) is not None, "pet is undecorated")

        # Docked at the bottom-right of the primary monitor: margins 36 and 52 at scale 1.
        dock = (SCREEN_W - 180 - 36, SCREEN_H - 220 - 52)
        placed = wait_until(lambda: (info := xwininfo(pet["xid"])) and (info["x"], info["y"]) == dock, 10)
        info = xwininfo(pet["xid"])
        check(bool(placed), f"pet is docked at {dock} (at {(info['x'], info['y'])})")

        # The page runs inside WebKitGTK on the program's own scheme with the internals object.
        loaded = wait_until(lambda: p.eval("pet", "return document.readyState === 'complete' && "
                                                   "!!window.__KIVO_INTERNALS__").get("value"), 30, 0.5)
        check(bool(loaded), "the pet page loads with the internals object")
        shape = p.eval("pet", "const k = window.__KIVO_INTERNALS__; return [location.origin, k.windowLabel, k.transport, "
                              "typeof k.invoke, typeof k.listen, typeof k.emit];")
        check(shape.get("value") == ["kivo://localhost", "pet", "desktop", "function", "function", "function"],
              f"origin and internals shape ({shape.get('value')})")

        # Invoke round trip through the script message handler: a built-in query, a program
        # command, an unknown command and a call the grant refuses.
        size = p.eval("pet", "return await window.__KIVO_INTERNALS__.invoke('plugin:window|outer_size', {});")
        check(size.get("value") == {"width": 180, "height": 220}, f"invoke answers outer_size ({size})")
        name = p.eval("pet", "return await window.__KIVO_INTERNALS__.invoke('plugin:app|name');")
        check(name.get("value") == "KivoTovli", f"invoke answers the app name ({name})")
        missing = p.eval("pet", "try { await window.__KIVO_INTERNALS__.invoke('no_such_command', {}); return 'resolved'; }"
                                " catch (e) { return e; }")
        check(missing.get("value") == "Command no_such_command not found", f"unknown command rejected ({missing})")
        refused = p.eval("pet", "try { await window.__KIVO_INTERNALS__.invoke('plugin:window|set_size', {}); return 'resolved'; }"
                                " catch (e) { return e; }")
        check(refused.get("value") == "Command plugin:window|set_size not allowed by ACL", f"grant refuses set_size ({refused})")

        # A native event reaches the page's listener.
        p.eval("pet", "window.__probeEvents = []; await window.__KIVO_INTERNALS__.listen('kivo://probe', "
                      "e => window.__probeEvents.push(e.payload)); return true;")
        sent = p.ask('emit kivo://probe {"n":7,"text":"\\u00e9</script>"}')
        check(sent.get("ok") is True, "native emit accepted")
        got = wait_until(lambda: p.eval("pet", "return window.__probeEvents;").get("value"), 10)
        check(got == [{"n": 7, "text": "é</script>"}], f"native event delivered to the page ({got})")

        # A page's own emit goes to every page (the bus).
        loaded_panel = wait_until(lambda: p.eval("optimizer", "return document.readyState === 'complete' && "
                                                              "!!window.__KIVO_INTERNALS__").get("value"), 30, 0.5)
        check(bool(loaded_panel), "the optimizer page loads")
        p.eval("optimizer", "window.__bus = []; await window.__KIVO_INTERNALS__.listen('kivo://probe-bus', "
                            "e => window.__bus.push(e.payload)); return true;")
        p.eval("pet", "await window.__KIVO_INTERNALS__.emit('kivo://probe-bus', {from: 'pet'}); return true;")
        bus = wait_until(lambda: p.eval("optimizer", "return window.__bus;").get("value"), 10)
        check(bus == [{"from": "pet"}], f"page emit relayed to the other page ({bus})")

        # The page never leaves the program's scheme.
        p.eval("pet", "location.href = 'https://example.com/'; return true;")
        time.sleep(1)
        origin = p.eval("pet", "return location.origin;")
        check(origin.get("value") == "kivo://localhost", f"navigation away is refused ({origin.get('value')})")

        # Toggle the panel: it opens beside the pet, then closes.
        opened = p.eval("pet", "return await window.__KIVO_INTERNALS__.invoke('toggle_optimizer_window', {forceOpen: true});")
        check(opened.get("ok") is True, f"toggle_optimizer_window opens the panel ({opened})")
        shown = wait_until(lambda: windows(p)["optimizer"]["visible"], 10)
        check(bool(shown), "optimizer is visible after the toggle")
        pinfo = wait_until(lambda: (lambda i: i if i["map_state"] == "IsViewable" else None)(xwininfo(panel["xid"])), 10)
        check(pinfo is not None, "optimizer is mapped on the X server")
        if pinfo:
            check(pinfo["width"] >= 340 and pinfo["height"] >= 280, f"optimizer at least 340 x 280 ({pinfo['width']} x {pinfo['height']})")
            check(pinfo["x"] + pinfo["width"] <= SCREEN_W and pinfo["y"] >= 0, "optimizer is placed on screen beside the pet")
        shot = os.environ.get("KIVO_DESKTOP_SCREENSHOT")
        if shot and shutil.which("import"):
            subprocess.run(["import", "-window", "root", shot], timeout=20)
        closed = p.eval("pet", "return await window.__KIVO_INTERNALS__.invoke('toggle_optimizer_window', {});")
        check(closed.get("ok") is True, "toggle_optimizer_window again")
        hidden = wait_until(lambda: not windows(p)["optimizer"]["visible"], 10)
        check(bool(hidden), "optimizer is hidden after the second toggle")

        # Quit through the tray's quit item: farewell, then a clean exit with status 0.
        p.eval("pet", "window.__farewell = 0; await window.__KIVO_INTERNALS__.listen('kivo://pet-farewell', "
                      "() => window.__farewell++); return true;")
        quit_answer = p.ask("menu quit")
        check(quit_answer.get("ok") is True, f"the tray offers quit ({quit_answer})")
        try:
            status = p.proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            status = None
        check(status == 0, f"the program exits with status 0 after quit (status {status})")
    finally:
        if p.proc.poll() is None:
            p.proc.terminate()
            try:
                p.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.proc.kill()
        if failures:
            sys.stdout.write("".join(p.stderr[-40:]))
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    try:
        main()
    except Exception as e:  # a time-out or a broken pipe is a failure, reported as such
        failures.append(repr(e))
        print("FAIL", repr(e), flush=True)
    print(f"{len(failures)} failure(s)", flush=True)
    sys.exit(1 if failures else 0)
