#!/usr/bin/env bash
# What the desktop build costs on screen, under Xvfb with a throw-away home: idle on a fresh home
# (onboarding), idle with onboarding done, and XTest typing. For each: CPU of the whole process tree
# as % of one core, PSS per process and in total, wake-ups per second of the process that owns the
# windows, and exec -> pet window mapped; next to an idle `sleep` and a bare GTK+WebKit window with an
# empty page (kivo_webkit_floor). KIVO_FOOTPRINT_SECONDS (default 60) sets each measured span,
# KIVO_FOOTPRINT_SETTLE (default 10) the wait after the window maps, for the pages to load.
set -euo pipefail
build=${1:-build}
exe="$build/kivo-tovli"
floor=$(ls "$build"/bench/kivo_webkit_floor "$build"/kivo_webkit_floor 2>/dev/null | head -n1 || true)
[ -x "$exe" ] || { echo "desktop footprint: $exe not built"; exit 0; }
[ -n "$floor" ] || { echo "desktop footprint: kivo_webkit_floor not built"; exit 0; }
for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "desktop footprint: $tool is needed"; exit 0; }
done
exec python3 - "$exe" "$floor" "${KIVO_FOOTPRINT_SECONDS:-60}" "${KIVO_FOOTPRINT_SETTLE:-10}" <<'PY'
import ctypes, ctypes.util, json, os, select, shutil, signal, subprocess, sys, tempfile, time

exe, floor_exe, seconds, settle = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
HZ = os.sysconf("SC_CLK_TCK")

# --- X: Xvfb of our own, and a connection that watches top-level windows being mapped ------------
r, w = os.pipe()
xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                        pass_fds=(w,), stderr=subprocess.DEVNULL, start_new_session=True)
os.close(w)
display = ":" + os.read(r, 64).decode().strip()
os.close(r)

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
for _ in range(100):
    dpy = x.XOpenDisplay(display.encode())
    if dpy:
        break
    time.sleep(0.05)
else:
    sys.exit("desktop footprint: cannot open " + display)
root = x.XDefaultRootWindow(dpy)
x.XSelectInput(dpy, root, 1 << 19)  # SubstructureNotifyMask
NET_WM_PID = x.XInternAtom(dpy, b"_NET_WM_PID", 0)

class XMapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int)]

def window_name(win):
    out = ctypes.c_char_p()
    if x.XFetchName(dpy, win, ctypes.byref(out)) and out.value is not None:
        name = out.value.decode("utf-8", "replace")
        x.XFree(out)
        return name
    return ""

def window_pid(win):
    t, f, n, a = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.c_void_p()
    if x.XGetWindowProperty(dpy, win, NET_WM_PID, 0, 1, 0, 6, ctypes.byref(t), ctypes.byref(f), ctypes.byref(n),
                            ctypes.byref(a), ctypes.byref(data)) != 0 or not data.value or n.value == 0:
        return None
    pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
    x.XFree(data)
    return int(pid)

def wait_for_map(title, deadline):
    """Seconds since the call's caller recorded exec, and the mapping process's pid (or None)."""
    buf = (ctypes.c_char * 192)()
    fd = x.XConnectionNumber(dpy)
    while time.monotonic() < deadline:
        while x.XPending(dpy):
            x.XNextEvent(dpy, buf)
            ev = XMapEvent.from_buffer(buf)
            if ev.type == 19 and not ev.override_redirect:  # MapNotify
                at = time.monotonic()
                if title is None or window_name(ev.window) == title:
                    return at, window_pid(ev.window)
        select.select([fd], [], [], 0.05)
    return None, None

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
    try:
        with open(f"/proc/{pid}/stat") as f:
            v = f.read().rsplit(")", 1)[1].split()
        return int(v[11]) + int(v[12])
    except OSError:
        return 0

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

# --- one measured run ----------------------------------------------------------------------------
def run(label, argv, title, onboarded=False, typing=False):
    home = tempfile.mkdtemp(prefix="kivo-footprint-")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/config", XDG_CACHE_HOME=f"{home}/cache",
               XDG_DATA_HOME=f"{home}/data", XDG_RUNTIME_DIR=f"{home}/run", DISPLAY=display)
    env.pop("WAYLAND_DISPLAY", None)
    os.makedirs(f"{home}/run", mode=0o700)
    if onboarded:
        d = f"{home}/config/com.kivotovli.kivo"
        os.makedirs(d)
        with open(f"{d}/user_preferences.json", "w") as f:
            json.dump({"schemaVersion": 2, "onboarding": {"status": "completed", "completedVersion": "2.1.7",
                                                          "updatedAtMs": 1}}, f)
    while x.XPending(dpy):  # forget maps of earlier runs
        x.XNextEvent(dpy, (ctypes.c_char * 192)())
    started = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    typist = None
    try:
        mapped, main_pid = wait_for_map(title, started + 60)
        if mapped is None:
            print(f"{label}: no window titled {title!r} within 60 s")
            return None
        time.sleep(settle)
        main_pid = main_pid or proc.pid
        idle = subprocess.Popen(["sleep", str(int(seconds) + 5)], start_new_session=True)
        if typing:
            typist = subprocess.Popen(["sh", "-c", "while :; do xdotool type --delay 120 'the quick brown fox jumps over "
                                       "the lazy dog '; done"], env=env, start_new_session=True)
        pids = tree(proc.pid)
        t0 = {p: ticks(p) for p in pids}
        w0, i0, iw0, s0 = switches(main_pid), ticks(idle.pid), switches(idle.pid), time.monotonic()
        time.sleep(seconds)
        pids = tree(proc.pid)
        span = time.monotonic() - s0
        cpu = sum(ticks(p) - t0.get(p, 0) for p in pids)
        wake = switched(w0, switches(main_pid))
        idle_cpu = ticks(idle.pid) - i0
        idle_wake = switched(iw0, switches(idle.pid))
        idle.kill()
        idle.wait()
        pss = [(p, name(p), pss_kb(p)) for p in pids]
        return {"label": label, "map_ms": 1000 * (mapped - started), "cpu": 100 * cpu / HZ / span,
                "wake": wake / span, "pss": pss, "total": sum(k for _, _, k in pss),
                "sleep_cpu": 100 * idle_cpu / HZ / span, "sleep_wake": idle_wake / span}
    finally:
        if typist:
            os.killpg(typist.pid, signal.SIGTERM)
            typist.wait()
        try:
            os.killpg(proc.pid, signal.SIGTERM)
            proc.wait(timeout=10)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        shutil.rmtree(home, ignore_errors=True)

def ratio(a, b):
    return f"{a / b:.2f}x" if b > 0 else "-"

try:
    print(f"desktop footprint: {seconds:g} s per case after {settle:g} s settling, Xvfb {display}, software GL")
    base = run("floor: one GTK+WebKit window, empty page", [floor_exe], "webkit floor")
    cases = [run("fresh home, idle", [exe], "Kivo"),
             run("onboarding done, idle", [exe], "Kivo", onboarded=True),
             run("onboarding done, XTest typing", [exe], "Kivo", onboarded=True, typing=True)]
    for r in [base] + cases:
        if r is None:
            continue
        procs = ", ".join(f"{n}[{p}] {k / 1024:.0f}" for p, n, k in r["pss"] if k)
        print(f"== {r['label']}")
        print(f"   cpu {r['cpu']:.3f} % of a core | idle sleep {r['sleep_cpu']:.3f} % | "
              f"wake-ups {r['wake']:.1f}/s (sleep {r['sleep_wake']:.2f}/s) | exec -> window mapped {r['map_ms']:.0f} ms")
        print(f"   PSS {r['total'] / 1024:.1f} MB: {procs}")
        if base and r is not base:
            print(f"   vs floor: cpu {ratio(r['cpu'], base['cpu'])}, PSS {ratio(r['total'], base['total'])}, "
                  f"mapped {ratio(r['map_ms'], base['map_ms'])} | cpu vs goal 0.3 %: {ratio(r['cpu'], 0.3)}")
finally:
    os.killpg(xvfb.pid, signal.SIGTERM)
    xvfb.wait()
PY
