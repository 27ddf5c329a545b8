"""What the desktop benchmarks share: an Xvfb of their own, a connection that sees top-level windows
being mapped, a throw-away home, and readings of a process tree from /proc (CPU ticks, context
switches per thread, PSS)."""
import ctypes, ctypes.util, json, os, select, shutil, signal, subprocess, tempfile, time

HZ = os.sysconf("SC_CLK_TCK")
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
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x


class Screen:
    """An Xvfb on a display number the server picks itself, watched for top-level maps."""

    def __init__(self, size="1920x1080x24"):
        self.x = _load_x11()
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

    def close(self):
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

    def __init__(self, display, onboarded=False):
        self.path = tempfile.mkdtemp(prefix="kivo-bench-")
        h = self.path
        self.env = dict(os.environ, HOME=h, XDG_CONFIG_HOME=f"{h}/config", XDG_CACHE_HOME=f"{h}/cache",
                        XDG_DATA_HOME=f"{h}/data", XDG_RUNTIME_DIR=f"{h}/run", DISPLAY=display)
        self.env.pop("WAYLAND_DISPLAY", None)
        os.makedirs(f"{h}/run", mode=0o700)
        if onboarded:
            d = f"{h}/config/com.kivotovli.kivo"
            os.makedirs(d)
            with open(f"{d}/user_preferences.json", "w") as f:
                json.dump({"schemaVersion": 2, "onboarding": {"status": "completed", "completedVersion": "2.1.7",
                                                              "updatedAtMs": 1}}, f)

    def remove(self):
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


def ticks(pid):
    """CPU time of the process's threads in clock ticks, from the scheduler's nanosecond counts: the
    tick-sampled utime/stime misses most of the short wake-ups an idle program is made of."""
    total = 0
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return 0
    for t in tasks:
        try:
            with open(f"/proc/{pid}/task/{t}/schedstat") as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return total * HZ / 1e9


def switches(pid):
    """Context switches per thread; a sum would shrink whenever a thread ends."""
    counts = {}
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return counts
    for t in tasks:
        try:
            with open(f"/proc/{pid}/task/{t}/status") as f:
                counts[t] = sum(int(line.split()[1]) for line in f
                                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
        except OSError:
            pass
    return counts


def switched(before, after):
    return sum(max(0, n - before.get(t, 0)) for t, n in after.items())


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
