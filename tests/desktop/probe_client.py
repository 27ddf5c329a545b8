"""Shared by the desktop tests: starts a program with the probe on its standard input, asks it
questions with a time-out on every wait, and reads X11 facts with xprop and xwininfo."""
import json
import os
import queue
import re
import select
import shutil
import subprocess
import tempfile
import threading
import time

failures = []
# Folders of screen captures made for this run only: removed when it passes.
_own_shots = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


# The probe on, no sound card, no GPU and no accessibility bus.
PROBE_SETTINGS = {
    "KIVO_DESKTOP_PROBE": "1",
    "SDL_AUDIODRIVER": "dummy",
    # No GPU under Xvfb, and a CI container may not grant the namespaces WebKit's sandbox needs.
    "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1",
    "LIBGL_ALWAYS_SOFTWARE": "1",
    "NO_AT_BRIDGE": "1",
}


def quiet_env(home):
    env = dict(os.environ)
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "XDG_DATA_HOME": os.path.join(home, "data"),
        **PROBE_SETTINGS,
    })
    return env


class Program:
    """The program with the probe on standard input. env replaces the throw-away home's whole
    environment; user runs it as that uid (with that gid and no other groups)."""

    def __init__(self, argv, home=None, env=None, user=None):
        self.home = home or tempfile.mkdtemp(prefix="kivo-desktop-")
        as_user = {} if user is None else {"user": user, "group": user, "extra_groups": []}
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=env if env is not None else quiet_env(self.home), text=True, bufsize=1,
                                     **as_user)
        self.lines = queue.Queue()
        self.seen = []
        self.stderr = []
        self.answers = {}
        self.next_id = 1
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=lambda: [self.stderr.append(l) for l in self.proc.stderr], daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            line = line.rstrip("\n")
            m = re.match(r"KIVO_PROBE (\d+) (.*)$", line)
            if m:
                self.answers[m.group(1)] = json.loads(m.group(2))
            self.lines.put(line)
        self.lines.put(None)

    def wait_line(self, predicate, timeout):
        """The first line from now on (or already seen) that satisfies predicate, else None."""
        for line in self.seen:
            if predicate(line):
                self.seen.remove(line)
                return line
        return next_line(self.lines, predicate, timeout, self.seen)

    def ask(self, command, timeout=20):
        rid = str(self.next_id)
        self.next_id += 1
        self.proc.stdin.write(f"{rid} {command}\n")
        self.proc.stdin.flush()
        deadline = time.monotonic() + timeout
        while rid not in self.answers and time.monotonic() < deadline:
            self.wait_line(lambda l: l.startswith(f"KIVO_PROBE {rid} "), max(0.05, deadline - time.monotonic()))
        if rid not in self.answers:
            raise TimeoutError(f"no answer to {command!r}")
        return self.answers.pop(rid)

    def eval(self, window, body, timeout=20):
        return self.ask(f"eval {window} {body}", timeout)

    def value(self, window, body, timeout=20):
        return self.eval(window, body, timeout).get("value")

    def windows(self):
        return {w["label"]: w for w in self.ask("windows")["value"]}

    # A page that does not load is loaded again after 30 s (more at each try): a wait for one on a
    # busy machine outlasts that and the load after it.
    def wait_page(self, window, timeout=120):
        loaded = wait_until(lambda: self.value(window, "return document.readyState === 'complete' && "
                                                       "!!window.__KIVO_INTERNALS__"), timeout, 0.5)
        if not loaded:
            print(f"     the {window} page after {timeout} s: {self.page_state(window)}", flush=True)
        return loaded

    def reload_page(self, window, timeout=120):
        """Reloads a page and waits for the new document: the old one is marked, so a page that has
        not started reloading yet is not taken for the reloaded one."""
        self.eval(window, "window.__kivoBeforeReload = true; setTimeout(() => location.reload(), 0); return true;")
        loaded = wait_until(lambda: self.value(window, "return document.readyState === 'complete' && "
                                                       "!!window.__KIVO_INTERNALS__ && !window.__kivoBeforeReload"),
                            timeout, 0.5)
        if not loaded:
            print(f"     the {window} page {timeout} s after its reload: {self.page_state(window)}", flush=True)
        return loaded

    def page_state(self, window):
        """Where a page that did not come stands, in words: whether an evaluation in it answered and
        what it found (the document's state, the internals, an old document still marked for its
        reload), how the view's loads went and whether its web process lived and answered."""
        try:
            got = self.eval(window, "return {state: document.readyState, internals: !!window.__KIVO_INTERNALS__, "
                                    "old: !!window.__kivoBeforeReload, href: location.href};", 10)
            found = got.get("value") or {}
            evaluation = (f"the evaluation answered: document {found.get('state')}, internals "
                          f"{'there' if found.get('internals') else 'missing'}"
                          f"{', the document before the reload' if found.get('old') else ''}, at {found.get('href')}"
                          if got.get("ok") else f"the evaluation failed: {got.get('error')}")
        except TimeoutError:
            evaluation = "the evaluation did not answer within 10 s"
        try:
            page = self.ask(f"page {window}", 10).get("value") or {}
            loads = (f"loads started {page.get('started')}, committed {page.get('committed')}, finished "
                     f"{page.get('finished')}, failed {page.get('failed')} ({page.get('lastFailure') or 'no error'}); "
                     f"loaded again for not loading {page.get('reloadedUnloaded')} time(s); still loading: "
                     f"{page.get('loading')} at {page.get('progress')}; the web process ended "
                     f"{page.get('processEnded')} time(s) and {'answers' if page.get('responsive') else 'does not answer'}")
        except TimeoutError:
            loads = "the program did not say how its loads went"
        return f"{evaluation}; {loads}; web processes below the program: {web_process_states(self.proc.pid) or 'none'}"

    def stop(self):
        end_process(self.proc)


def web_process_states(root):
    """The WebKit web processes below root, each with its state letter (R running, S sleeping, T
    stopped, Z ended and not yet reaped)."""
    import sys
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
    from desktop_probe import name, tree  # the benchmarks' /proc readings
    states = []
    for pid in tree(root):
        if name(pid).startswith("WebKitWebProces"):
            try:
                with open(f"/proc/{pid}/stat") as f:
                    states.append(f"{pid} {f.read().rsplit(')', 1)[1].split()[0]}")
            except OSError:
                pass
    return states


def end_process(proc):
    """Asks a process to end, and kills it after 10 s."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()


def next_line(lines, predicate, timeout, passed_over=None):
    """The next line on the queue that satisfies predicate within timeout, else None (also at the
    end of the stream, a None on the queue). Lines passed over go to passed_over when given."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            line = lines.get(timeout=max(0.05, deadline - time.monotonic()))
        except queue.Empty:
            break
        if line is None:
            lines.put(None)
            return None
        if predicate(line):
            return line
        if passed_over is not None:
            passed_over.append(line)
    return None


def first_line(stream, timeout):
    """The first line a child prints on `stream` (a pipe), stripped; "" when it prints none within
    timeout or ends first."""
    if not select.select([stream], [], [], timeout)[0]:
        return ""
    return stream.readline().strip()


# Deadlines are on the monotonic clock: a machine whose wall clock is stepped must not end a wait early.
def wait_until(fn, timeout, step=0.2):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = fn()
        if value:
            return value
        time.sleep(step)
    return fn()


class StrikeWatch:
    """Counts the key strikes the pet page hears and how late each arrived. The page drops a strike
    older than half a second, so on a starved machine typing can reach it and still not count."""

    def __init__(self, p):
        self.p = p
        p.eval("pet", "window.__strikeAges = []; await window.__KIVO_INTERNALS__.listen('kivo://key-strike', (e) => "
                      "{ window.__strikeAges.push(Date.now() - (e.payload?.observedAtMs ?? NaN)); }); return true;")

    def ages(self):
        return self.p.value("pet", "return window.__strikeAges;") or []

    def describe(self):
        ages = [a for a in self.ages() if isinstance(a, (int, float))]
        fresh = sum(1 for a in ages if a <= 500)
        return f"{len(ages)} strikes heard, {fresh} fresh, latest {ages[-1] if ages else '-'} ms late"


def type_until(text, delay_ms, done, timeout):
    """Types the text again and again (XTest) until done() holds or the time is up. Returns done()'s
    last value and the typist, still typing when done() held; the caller waits for it. Retyping is
    what a user does too: strikes that arrive late are dropped by design."""
    deadline = time.monotonic() + timeout
    while True:
        typist = subprocess.Popen(["xdotool", "type", "--delay", str(delay_ms), text])
        while True:
            value = done()
            if value or time.monotonic() > deadline:
                return value, typist
            if typist.poll() is not None:
                break
            time.sleep(0.1)


def types_along(drawn):
    """True for a clip the pet draws while the user types. Sustained typing turns into dancing: on a
    slow machine the polls may only catch that."""
    return isinstance(drawn, str) and drawn.startswith(("typing", "dancing"))


def holds_keyboard_focus(xid):
    """True when the X keyboard focus is on the window or one of its children: keys typed now reach it."""
    out = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True, timeout=10).stdout.strip()
    focus = int(out) if out.isdigit() else 0
    for _ in range(16):
        if focus == xid:
            return True
        # No focus (xwininfo would ask for a click on id 0).
        if not focus:
            return False
        tree = subprocess.run(["xwininfo", "-tree", "-id", str(focus)], capture_output=True, text=True, timeout=10).stdout
        parent = re.search(r"Parent window id: (0x[0-9a-fA-F]+)( \(the root window\))?", tree)
        if not parent or parent.group(2):
            return False
        focus = int(parent.group(1), 16)
    return False


def xprop(xid):
    return subprocess.run(["xprop", "-id", str(xid)], capture_output=True, text=True, timeout=10).stdout


def xwininfo(xid):
    """Geometry and map state of a window; xid "root" for the screen."""
    which = ["-root"] if xid == "root" else ["-id", str(xid)]
    out = subprocess.run(["xwininfo", *which], capture_output=True, text=True, timeout=10).stdout
    info = {}
    for key, pattern in [("x", r"Absolute upper-left X:\s+(-?\d+)"), ("y", r"Absolute upper-left Y:\s+(-?\d+)"),
                         ("width", r"Width:\s+(\d+)"), ("height", r"Height:\s+(\d+)"), ("depth", r"Depth:\s+(\d+)")]:
        m = re.search(pattern, out)
        info[key] = int(m.group(1)) if m else None
    m = re.search(r"Map State:\s+(\w+)", out)
    info["map_state"] = m.group(1) if m else None
    return info


def mapped_toplevels():
    """Ids of the root's children that are mapped (menus included)."""
    out = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True, timeout=10).stdout
    ids = [int(m.group(1), 16) for m in re.finditer(r"^\s+(0x[0-9a-f]+) ", out, re.M)]
    return {i for i in ids if xwininfo(i)["map_state"] == "IsViewable"}


def mapped(xid, timeout=10):
    return wait_until(lambda: (lambda i: i if i["map_state"] == "IsViewable" else None)(xwininfo(xid)), timeout)


def check_undecorated_pet(p, pet):
    """The pet as the X server sees it: declared size, alpha visual, no focus, above, sticky,
    skipped by task bars and pagers, no decorations."""
    info = mapped(pet["xid"]) or xwininfo(pet["xid"])
    check(info["map_state"] == "IsViewable", "pet is mapped")
    check((info["width"], info["height"]) == (180, 220), f"pet is 180 x 220 (got {info['width']} x {info['height']})")
    check(info["depth"] == 32, f"pet has an alpha visual (depth {info['depth']})")
    props = xprop(pet["xid"])
    check("Client accepts input or input focus: False" in props, "pet never takes the keyboard focus")
    # (Sticking a window that is already mapped is a request to the window manager, which Xvfb
    # lacks; the panel, hidden when it is made sticky, shows the property instead.)
    for atom in ["_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"]:
        check(atom in props, f"pet carries {atom}")
    check(re.search(r"_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0, 0x0", props) is not None, "pet is undecorated")


def started_windows(p, timeout):
    """Waits for the ready line, then checks the two windows as created: the pet shown with its
    X11 properties, the optimizer hidden. Returns (pet, optimizer) as the probe lists them."""
    check(p.wait_line(lambda l: l == "KIVO_PROBE ready", timeout) is not None, "the program starts")
    ws = p.windows()
    check(set(ws) == {"pet", "optimizer"}, "exactly the windows pet and optimizer exist")
    pet, panel = ws["pet"], ws["optimizer"]
    check(pet["visible"] and not panel["visible"], "pet is shown and optimizer hidden at start")
    check_undecorated_pet(p, pet)
    return pet, panel


def onboarded_hidden_panel(p, client_profile):
    """Saves preferences with onboarding done and the given client profile, reloads the panel page
    so that it reads them (it opens on its prompt view then) and leaves the panel hidden."""
    invoke = "return await window.__KIVO_INTERNALS__.invoke"
    prefs = {"schemaVersion": 2, "onboarding": {"status": "completed", "completedVersion": "2.1.7", "updatedAtMs": 1},
             "clientProfile": client_profile}
    saved = p.eval("pet", f"{invoke}('save_user_preferences', {{preferences: {json.dumps(prefs)}}});")
    check(saved.get("ok") is True, f"onboarding marked done ({saved.get('error')})")
    check(bool(p.wait_page("optimizer")), "the optimizer page loads")
    check(bool(p.reload_page("optimizer")), "the optimizer page reloads")
    if p.windows()["optimizer"]["visible"]:
        p.eval("optimizer", f"{invoke}('dismiss_optimizer_and_restore_focus', {{}});")
        check(bool(wait_until(lambda: not p.windows()["optimizer"]["visible"], 10)), "the panel hides")


def check_sticky_panel(panel):
    props = xprop(panel["xid"])
    check("_NET_WM_STATE_STICKY" in props and "_NET_WM_STATE_ABOVE" in props, "the panel is sticky and kept above")
    check("Client accepts input or input focus: True" in props, "the panel can take the keyboard focus")


def exit_status(p, timeout=15):
    try:
        return p.proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


def run_test(main, extra_args=()):
    """Runs main(Program(argv[1] + extra_args)) and exits with the verdict; a time-out or a broken
    pipe inside is a failure, reported as such."""
    import sys
    program = Program([sys.argv[1], *extra_args])
    try:
        main(program)
    except Exception as e:
        failures.append(repr(e))
        print("FAIL", repr(e), flush=True)
    sys.exit(finish(program))


def shots_folder(prefix):
    """Where a test keeps its screen captures: KIVO_DESKTOP_SHOTS when set (always kept), else a
    folder of its own in the temporary folder, which finish() keeps only when the run fails."""
    chosen = os.environ.get("KIVO_DESKTOP_SHOTS")
    path = chosen or tempfile.mkdtemp(prefix=prefix)
    os.makedirs(path, exist_ok=True)
    if not chosen:
        _own_shots.append(path)
    return path


def finish(p):
    """Stops the program and gives the verdict. A passing run leaves nothing behind in the temporary
    folder (each run made a home, and some a folder of screen captures); a failing run keeps them to
    look at."""
    p.stop()
    if failures:
        print("---- program stderr (last lines) ----")
        print("".join(p.stderr[-40:]))
        print(f"the program's home is kept: {p.home}")
        for shots in _own_shots:
            print(f"the screen captures are kept: {shots}")
    else:
        shutil.rmtree(p.home, ignore_errors=True)
        for shots in _own_shots:
            shutil.rmtree(shots, ignore_errors=True)
    print(f"{len(failures)} failure(s)", flush=True)
    return 1 if failures else 0
