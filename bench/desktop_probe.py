"""What the desktop benchmarks share: an Xvfb of their own, a connection that sees top-level windows
being mapped, a throw-away home, and readings of a process tree from /proc (CPU ticks, context
switches per thread, PSS)."""
import ctypes, ctypes.util, json, os, select, shutil, signal, subprocess, tempfile, time

HZ = os.sysconf("SC_CLK_TCK")
# The compositing manager the screen tests check the pet under and the footprint can run under:
# xrender needs no GL, and no configuration file of the machine's changes what it does.
PICOM = ["picom", "--backend", "xrender", "--no-fading-openclose", "--config", "/dev/null"]
_MAP_NOTIFY, _SUBSTRUCTURE_NOTIFY = 19, 1 << 19


class _MapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int)]


def _load_x11():
    x = ctypes.CDLL(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x.XConnectionNumber.argtypes = [ctypes.c_void_p]
    x.XPending.argtypes = [ctypes.c_void_p]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                     ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                     ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                     ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    x.XGetSelectionOwner.restype = ctypes.c_ulong
    x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x


class Screen:
    """An Xvfb on a display number the server picks itself, watched for top-level maps."""

    def __init__(self, size="1920x1080x24", compositor=None):
        self.x = _load_x11()
        self.compositor = None
        # A server that loses the race for a display number to another one starting at the same time
        # dies after naming it: start another.
        for _ in range(5):
            r, w = os.pipe()
            self.server = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", size, "-nolisten", "tcp"],
                                           pass_fds=(w,), stderr=subprocess.DEVNULL, start_new_session=True)
            os.close(w)
            self.display = ":" + os.read(r, 64).decode().strip()
            os.close(r)
            for _ in range(40):
                self.dpy = self.x.XOpenDisplay(self.display.encode()) if self.server.poll() is None else None
                if self.dpy:
                    break
                time.sleep(0.05)
            if self.dpy:
                break
            self.close()
        else:
            raise SystemExit("cannot start Xvfb")
        self.x.XSelectInput(self.dpy, self.x.XDefaultRootWindow(self.dpy), _SUBSTRUCTURE_NOTIFY)
        self._net_wm_pid = self.x.XInternAtom(self.dpy, b"_NET_WM_PID", 0)
        if compositor:
            self._start_compositor(compositor)

    def _start_compositor(self, name):
        """A compositing manager, as most desktops run: windows then draw with their own alpha and no
        window shapes itself to its painted pixels."""
        if name != "picom" or not shutil.which("picom"):
            self.close()
            raise SystemExit(f"compositor {name!r}: only picom is supported, and it must be installed")
        self.compositor = subprocess.Popen(PICOM, env=dict(os.environ, DISPLAY=self.display), stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL, start_new_session=True)
        selection = self.x.XInternAtom(self.dpy, b"_NET_WM_CM_S0", 0)
        deadline = time.monotonic() + 30
        while not self.x.XGetSelectionOwner(self.dpy, selection):
            if time.monotonic() > deadline or self.compositor.poll() is not None:
                self.close()
                raise SystemExit("picom did not take the compositing-manager selection")
            time.sleep(0.05)

    def close(self):
        if self.compositor:
            self.compositor.terminate()
            self.compositor.wait()
            self.compositor = None
        try:
            os.killpg(self.server.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        self.server.wait()

    def forget_maps(self):
        buf = (ctypes.c_char * 192)()
        while self.x.XPending(self.dpy):
            self.x.XNextEvent(self.dpy, buf)

    def _window_name(self, win):
        out = ctypes.c_char_p()
        if self.x.XFetchName(self.dpy, win, ctypes.byref(out)) and out.value is not None:
            name = out.value.decode("utf-8", "replace")
            self.x.XFree(out)
            return name
        return ""

    def _window_pid(self, win):
        t, f, n, a = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        if self.x.XGetWindowProperty(self.dpy, win, self._net_wm_pid, 0, 1, 0, 6, ctypes.byref(t), ctypes.byref(f),
                                     ctypes.byref(n), ctypes.byref(a), ctypes.byref(data)) != 0 \
                or not data.value or n.value == 0:
            return None
        pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
        self.x.XFree(data)
        return int(pid)

    def wait_for_map(self, title, deadline):
        """monotonic() when a top-level window titled `title` (any, if None) mapped, and the pid that
        owns it (or None); (None, None) past the deadline."""
        buf = (ctypes.c_char * 192)()
        fd = self.x.XConnectionNumber(self.dpy)
        while time.monotonic() < deadline:
            while self.x.XPending(self.dpy):
                self.x.XNextEvent(self.dpy, buf)
                ev = _MapEvent.from_buffer(buf)
                if ev.type == _MAP_NOTIFY and not ev.override_redirect:
                    at = time.monotonic()
                    if title is None or self._window_name(ev.window) == title:
                        return at, self._window_pid(ev.window)
            select.select([fd], [], [], 0.05)
        return None, None


class Home:
    """A throw-away home for one run; onboarded=True writes preferences with onboarding completed."""

    def __init__(self, display, onboarded=False, preferences=None):
        self.path = tempfile.mkdtemp(prefix="kivo-bench-")
        h = self.path
        self.env = dict(os.environ, HOME=h, XDG_CONFIG_HOME=f"{h}/config", XDG_CACHE_HOME=f"{h}/cache",
                        XDG_DATA_HOME=f"{h}/data", XDG_RUNTIME_DIR=f"{h}/run", DISPLAY=display)
        self.env.pop("WAYLAND_DISPLAY", None)
        os.makedirs(f"{h}/run", mode=0o700)
        self.bus = self._session_bus(f"{h}/run/bus")
        if onboarded:
            d = f"{h}/config/com.kivotovli.kivo"
            os.makedirs(d)
            with open(f"{d}/user_preferences.json", "w") as f:
                json.dump(dict({"schemaVersion": 2, "onboarding": {"status": "completed", "completedVersion": "2.1.7",
                                                                   "updatedAtMs": 1}}, **(preferences or {})), f)

    def enable_accessibility(self):
        """Switches the session's accessibility bus on, as the onboarding's button does (the desktop
        settings in memory, so nothing reaches the user's own); True when the bus says it is on.
        Programs started afterwards load their accessibility bridges."""
        if not self.bus or not shutil.which("gdbus"):
            return False
        self.env["GSETTINGS_BACKEND"] = "memory"
        self.env.pop("NO_AT_BRIDGE", None)
        bus = ["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method"]
        props = "org.freedesktop.DBus.Properties"
        subprocess.run(bus + [f"{props}.Set", "org.a11y.Status", "IsEnabled", "<true>"], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        got = subprocess.run(bus + [f"{props}.Get", "org.a11y.Status", "IsEnabled"], env=self.env, capture_output=True,
                             text=True, timeout=30).stdout
        return "true" in got

    def _session_bus(self, path):
        """A session bus, as every desktop has: without one GIO forks the program at each bus lookup to
        try to start one, a cost no user pays. None where dbus-daemon is missing."""
        if not shutil.which("dbus-daemon"):
            return None
        daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", f"--address=unix:path={path}"],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not os.path.exists(path) and daemon.poll() is None and time.monotonic() < deadline:
            time.sleep(0.01)
        if not os.path.exists(path):
            daemon.kill()
            daemon.wait()
            return None
        self.env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={path}"
        return daemon

    def remove(self):
        if self.bus:
            self.bus.terminate()
            self.bus.wait()
        shutil.rmtree(self.path, ignore_errors=True)


def start(argv, env):
    return subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)


def stop(proc):
    try:
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait(timeout=10)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()


# --- /proc ---------------------------------------------------------------------------------------
def tree(root_pid):
    children = {}
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open(f"/proc/{d}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            continue
        children.setdefault(ppid, []).append(int(d))
    out, todo = [], [root_pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


_NS_PER_TICK = 1e9 / HZ


def _stat_after_name(path):
    """The fields of a /proc stat file after the command name (which may hold spaces)."""
    with open(path) as f:
        return f.read().rsplit(")", 1)[1].split()


def _read_process(pid):
    """One reading of a process: (key, {tid: (name, cpu ns, context switches)}, ns of threads that
    ended, ns of reaped children), or None when it is gone. The key holds the start time so that a
    reused pid reads as another process."""
    threads, live_ticks = {}, 0
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return None
    for t in tids:
        base = f"/proc/{pid}/task/{t}"
        try:
            with open(f"{base}/schedstat") as f:
                ns = int(f.read().split()[0])
            fields = _stat_after_name(f"{base}/stat")
            with open(f"{base}/comm") as f:
                comm = f.read().strip()
            with open(f"{base}/status") as f:
                switched_now = sum(int(line.split()[1]) for line in f
                                   if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
        except (OSError, ValueError, IndexError):
            continue  # the thread ended while being read: the process's own times hold it
        live_ticks += int(fields[11]) + int(fields[12])
        threads[int(t)] = (comm, ns, switched_now)
    # Read after the threads: a thread that ends in between is then counted once, as live.
    try:
        fields = _stat_after_name(f"/proc/{pid}/stat")
    except (OSError, IndexError):
        return None
    own, children = int(fields[11]) + int(fields[12]), int(fields[13]) + int(fields[14])
    dead = max(0, own - live_ticks) * _NS_PER_TICK
    return (pid, int(fields[19])), threads, dead, children * _NS_PER_TICK


class TreeMeter:
    """CPU and wake-ups of a process tree over a span, threads and processes that ended in it
    included. Live threads are read from the scheduler's nanosecond counts (the tick-sampled times
    miss most of the short wake-ups an idle program is made of); a thread that ended is found in its
    process's utime+stime, which keep the time of ended threads, and a reaped child in its parent's
    cutime+cstime. sample() during the span keeps the wake-ups of threads that end before finish()."""

    def __init__(self, root_pid):
        self.root = root_pid
        self.first = self._read()
        self.threads = {}  # (process key, tid) -> [process name, thread name, switches at first sight, last]
        self._note(self.first, first=True)
        self.started = time.monotonic()

    def _read(self):
        out = {}
        for p in tree(self.root):
            r = _read_process(p)
            if r:
                out[r[0]] = r[1:]
        return out

    def _note(self, reading, first=False):
        for key, (threads, _, _) in reading.items():
            pname = threads.get(key[0], ("?",))[0]
            for tid, (comm, _, sw) in threads.items():
                # The same names in every program: a thread that never named itself shows its process's.
                comm = "main" if tid == key[0] else ("unnamed" if comm == pname else comm)
                seen = self.threads.get((key, tid))
                if seen is None:
                    self.threads[(key, tid)] = [pname, comm, sw if first else 0, sw]
                else:
                    seen[1], seen[3] = comm, sw

    def sample(self):
        self._note(self._read())

    def finish(self):
        """{"seconds", "cpu_s", "wakeups": {"process/thread": count}} since the meter started; a
        process's first thread is "process/main"."""
        last = self._read()
        self._note(last)
        span = time.monotonic() - self.started
        ns = 0.0
        for key, (threads, dead, children) in last.items():
            before = self.first.get(key)
            if before is None:
                ns += sum(t[1] for t in threads.values()) + dead + children
                continue
            was, was_dead, was_children = before
            ns += sum(n - was.get(tid, (None, 0))[1] for tid, (_, n, _) in threads.items())
            ns -= sum(t[1] for tid, t in was.items() if tid not in threads)
            ns += (dead - was_dead) + (children - was_children)
        # A process that ended is in its reaper's cutime+cstime with all of its life: take away the
        # part before the span.
        for key, (was, was_dead, was_children) in self.first.items():
            if key not in last:
                ns -= sum(t[1] for t in was.values()) + was_dead + was_children
        wakeups = {}
        for pname, comm, w0, w1 in self.threads.values():
            label = f"{pname}/{comm}"
            wakeups[label] = wakeups.get(label, 0) + max(0, w1 - w0)
        # CPU of the threads alive at the end, by the same labels (those that ended count only in cpu_s).
        thread_cpu = {}
        for key, (threads, _, _) in last.items():
            was = self.first.get(key, ({}, 0, 0))[0]
            for tid, (_, n, _) in threads.items():
                seen = self.threads.get((key, tid))
                if seen:
                    label = f"{seen[0]}/{seen[1]}"
                    thread_cpu[label] = thread_cpu.get(label, 0) + max(0, n - was.get(tid, (None, 0))[1]) / 1e9
        return {"seconds": span, "cpu_s": max(0.0, ns) / 1e9, "wakeups": wakeups, "thread_cpu_s": thread_cpu}


def ticks(pid):
    """CPU time of the live threads of one process in clock ticks (a quick look; TreeMeter measures spans)."""
    r = _read_process(pid)
    return sum(t[1] for t in r[1].values()) / _NS_PER_TICK if r else 0


def pss_kb(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def pss_line(pids):
    """'total MB: name[pid] MB, ...' for the processes that have memory."""
    pss = [(p, name(p), pss_kb(p)) for p in pids]
    total = sum(k for _, _, k in pss)
    return total, ", ".join(f"{n}[{p}] {k / 1024:.0f}" for p, n, k in pss if k)
