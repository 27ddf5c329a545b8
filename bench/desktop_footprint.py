#!/usr/bin/env python3
"""The side-by-side footprint of the desktop program and its floors (see desktop_footprint.sh)."""
import contextlib
import os
import re
import select
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.environ.get("KIVO_BENCH_DIR") or os.path.dirname(os.path.abspath(__file__)))
from desktop_probe import Home, Screen, TreeMeter, name, pss_kb, start, stop, tree  # noqa: E402

SLOW_TICK_S = 0.224
TYPIST = "while :; do xdotool type --delay 120 'the quick brown fox jumps over the lazy dog '; done"
# The pet greets, fidgets and walks about while the last input is recent (its walks end 82 s after
# it): the settled case measures it after that, what a desktop left alone costs the rest of the day.
SETTLED_AFTER_S = 95
# The pause around each launch of the start-up case, so that one start's exit is not the next's load.
LAUNCH_REST_S = 1.5
# The front cases: an accessible GTK text application (kivo_atspi_test_app, its text view focused)
# in front of the settled pet, with the session's accessibility bus switched on.
FRONT_APP_AT = ("600", "300")
FRONT_TITLE = "Kivo accessibility test"
FRONT_PREFERENCES = {"front": {}, "front-off": {"autoPerchEnabled": False},
                     "front-bare": {"autoPerchEnabled": False, "magicOptimize": {"enabled": False}}}


def env_number(key, default):
    value = os.environ.get(key, "")
    return float(value) if value else default


def role(pid, root):
    """A process's role, the same for ours and the floor's: the window process, or WebKit's name."""
    return "window" if pid == root else name(pid)


def anon_pss_kb(pid):
    """The anonymous part of a process's PSS: what it allocated itself, which does not shift with what
    else on the machine maps the same libraries (their pages' shares do)."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            found = re.search(r"^Pss_Anon:\s+(\d+)", f.read(), re.M)
    except OSError:
        return 0
    return int(found.group(1)) if found else 0


def largest_mappings(pid, count):
    """[(kB, what)] of the mappings holding the most PSS, grouped by file; anonymous memory by kind."""
    sums, current = {}, None
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                head = line.split(None, 5)
                if "-" in head[0] and not head[0].endswith(":"):
                    path = head[5].strip() if len(head) > 5 else ""
                    current = os.path.basename(path) if path.startswith("/") else (path or "[anon]")
                elif head[0] == "Pss:":
                    sums[current] = sums.get(current, 0) + int(head[1])
    except OSError:
        return []
    return sorted(((kb, what) for what, kb in sums.items() if kb), reverse=True)[:count]


class Bench:
    def __init__(self, exe, floor, sheet, front_app=None):
        self.exe, self.floor, self.sheet, self.front_app = exe, floor, sheet, front_app
        self.sprites = os.path.dirname(sheet)
        self.seconds = env_number("KIVO_FOOTPRINT_SECONDS", 60)
        self.settle = env_number("KIVO_FOOTPRINT_SETTLE", 10)
        self.batch = int(env_number("KIVO_FOOTPRINT_BATCH_BYTES", 256))
        self.smaps = int(env_number("KIVO_FOOTPRINT_SMAPS", 0))
        self.screen = Screen(compositor=os.environ.get("KIVO_FOOTPRINT_COMPOSITOR") or None)

    def floor_argv(self, kind):
        base = [self.floor, "--sheet", self.sheet, "--batch-bytes", str(self.batch)]
        if kind == "settled":
            return base + ["--fps", "15", "--tick-ms", "224"]
        if kind == "typing":
            return base + ["--fps", "60", "--tick-ms", "224", "--fast-ms", "8"]
        if kind == "memory-set":  # besides, the program's whole decoded set, as its preload holds it
            return base + ["--fps", "0", "--sprites", self.sprites]
        return base + ["--fps", "0"]  # memory: the sheet decoded and drawn once, nothing moving

    @contextlib.contextmanager
    def started(self, argv, title, onboarded=True, preferences=None, accessible=False):
        """Starts argv with a throw-away home and yields (process, home, ms from exec to its window
        titled `title` mapped, None when none mapped within 60 s); stops it and removes the home after.
        accessible: the session's accessibility bus is switched on first."""
        home = Home(self.screen.display, onboarded, preferences)
        if accessible and not home.enable_accessibility():
            print("   the accessibility bus could not be switched on")
        self.screen.forget_maps()
        began = time.monotonic()
        proc = start(argv, home.env)
        try:
            mapped, _ = self.screen.wait_for_map(title, began + 60)
            if mapped is None:
                print(f"   {argv[0]}: no window titled {title!r} within 60 s")
            yield proc, home, None if mapped is None else 1000 * (mapped - began)
        finally:
            stop(proc)
            home.remove()

    def run(self, argv, title, wait, typing=False, onboarded=True, front=None):
        """One measured span: {"cpu", "wake": {thread: /s}, "thread_cpu": {thread: %}, "pss": {role: kB},
        "sleep_cpu", "app_cpu"}. front: preferences of a front case, whose application is put in front
        once the window has mapped (its own CPU is measured apart, as app_cpu)."""
        with self.started(argv, title, onboarded, front, accessible=front is not None) as (proc, home, map_ms):
            if map_ms is None:
                return None
            if front is None:
                return self.measure(proc, home, wait, typing)
            with self.in_front(home) as app:
                return self.measure(proc, home, wait, typing, app) if app else None

    @contextlib.contextmanager
    def in_front(self, home):
        """The accessible text application started and focused; yields it (None when it did not start)."""
        app = subprocess.Popen([self.front_app, *FRONT_APP_AT], env=home.env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        try:
            ready = select.select([app.stdout], [], [], 60)[0] and app.stdout.readline().strip() == "ready"
            if not ready:
                print("   the front application did not start")
                yield None
                return
            # No window manager gives a new window the focus: xdotool is the user's click.
            subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", FRONT_TITLE, "windowfocus"],
                           env=home.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
            yield app
        finally:
            stop(app)

    def measure(self, proc, home, wait, typing, app=None):
        """The span of a program whose window has mapped: `wait` s, then `self.seconds` s measured."""
        typist = None
        try:
            time.sleep(wait)
            if typing:
                typist = start(["sh", "-c", TYPIST], home.env)
            idle = subprocess.Popen(["sleep", str(int(self.seconds) + 5)], start_new_session=True)
            meter, idle_meter = TreeMeter(proc.pid), TreeMeter(idle.pid)
            app_meter = TreeMeter(app.pid) if app else None
            end = time.monotonic() + self.seconds
            while time.monotonic() < end:
                time.sleep(min(1.0, max(0.0, end - time.monotonic())))
                meter.sample()
            r, idle_r = meter.finish(), idle_meter.finish()
            app_r = app_meter.finish() if app_meter else None
            idle.kill()
            idle.wait()
            pids = tree(proc.pid)
            pss, anon = {}, {}
            for p in pids:
                pss[role(p, proc.pid)] = pss.get(role(p, proc.pid), 0) + pss_kb(p)
                anon[role(p, proc.pid)] = anon.get(role(p, proc.pid), 0) + anon_pss_kb(p)
            tops = {role(p, proc.pid): largest_mappings(p, self.smaps) for p in pids} if self.smaps else {}
            # Thread names keyed by role, so that ours and the floor's line up.
            wake, thread_cpu = {}, {}
            for per, out, scale in ((r["wakeups"], wake, 1), (r["thread_cpu_s"], thread_cpu, 100)):
                for label, n in per.items():
                    proc_name, thread = label.split("/", 1)
                    key = f"{'window' if proc_name == name(proc.pid) else proc_name}/{thread}"
                    out[key] = out.get(key, 0) + scale * n / r["seconds"]
            return {"cpu": 100 * r["cpu_s"] / r["seconds"], "wake": wake, "thread_cpu": thread_cpu,
                    "pss": pss, "anon": anon, "tops": tops, "sleep_cpu": 100 * idle_r["cpu_s"] / idle_r["seconds"],
                    "app_cpu": 100 * app_r["cpu_s"] / app_r["seconds"] if app_r else None}
        finally:
            if typist:
                stop(typist)

    def launch(self, argv, title):
        """exec -> first window mapped, in ms (None when nothing mapped); the program is stopped after."""
        with self.started(argv, title) as (_, _, map_ms):
            time.sleep(LAUNCH_REST_S)  # a start that is stopped while its web process starts costs the next one
        time.sleep(LAUNCH_REST_S)
        return map_ms

    def launches(self, count, first):
        """[(ours ms, floor ms)] of `count` launch pairs, which of the two goes first alternating from
        `first` (0 ours), so neither always starts on a machine the other has just left."""
        ours = lambda: self.launch([self.exe], "Kivo")  # noqa: E731
        floor = lambda: self.launch(self.floor_argv("settled"), "webkit floor")  # noqa: E731
        pairs = []
        for i in range(count):
            if (i + first) % 2 == 0:
                o = ours()
                f = floor()
            else:
                f = floor()
                o = ours()
            if o is not None and f is not None:
                pairs.append((o, f))
        return pairs

    def ours(self, kind):
        if kind == "settled":
            return self.run([self.exe], "Kivo", SETTLED_AFTER_S)
        if kind in FRONT_PREFERENCES:
            return self.run([self.exe], "Kivo", SETTLED_AFTER_S, front=FRONT_PREFERENCES[kind])
        return self.run([self.exe], "Kivo", self.settle, typing=True)

    def floor_run(self, kind):
        if kind in FRONT_PREFERENCES:  # the settled floor, with the same application in front
            return self.run(self.floor_argv("settled"), "webkit floor", self.settle, front={})
        return self.run(self.floor_argv(kind), "webkit floor", self.settle, typing=kind == "typing")


def spread(values):
    """'median (min-max)'."""
    if not values:
        return "-"
    return f"{statistics.median(values):.3f} ({min(values):.3f}-{max(values):.3f})"


def ratios(ours, floors, key):
    return [o[key] / f[key] for o, f in zip(ours, floors) if f[key] > 0]


def own_thread(label):
    """The program's own threads: the window process's main thread and the threads it names kivo-*;
    not WebKit's (ReceiveQueue, VBlankMonitor, ...) nor GLib's."""
    process, thread = label.split("/", 1)
    return process == "window" and (thread == "main" or thread.startswith("kivo"))


def pss_table(label, ours, base):
    print(f"   PSS MB vs the {label} floor:")
    for who in sorted(set().union(*[r["pss"] for r in ours + base])):
        o = [r["pss"].get(who, 0) / 1024 for r in ours]
        f = [r["pss"].get(who, 0) / 1024 for r in base]
        rs = [a / b for a, b in zip(o, f) if b > 0]
        print(f"     {who:<24} ours {spread(o)} | floor {spread(f)} | ratio {spread(rs)}")
    total_o = [sum(r["pss"].values()) / 1024 for r in ours]
    total_f = [sum(r["pss"].values()) / 1024 for r in base]
    print(f"     {'total':<24} ours {spread(total_o)} | floor {spread(total_f)} | ratio "
          f"{spread([a / b for a, b in zip(total_o, total_f) if b > 0])}")
    print("   of which anonymous (steady whatever else maps the same libraries):")
    for who in sorted(set().union(*[r["anon"] for r in ours + base])):
        o = [r["anon"].get(who, 0) / 1024 for r in ours]
        f = [r["anon"].get(who, 0) / 1024 for r in base]
        print(f"     {who:<24} ours {spread(o)} | floor {spread(f)} | ours - floor {spread([a - b for a, b in zip(o, f)])}")


def report(kind, ours, floors, memory, settled=None):
    """memory: {floor label: runs} to compare PSS with, or None for the case's own floor. settled:
    the settled case's runs, which a front case is measured against too."""
    print(f"== {kind}: ours vs its floor, {len(ours)} runs (median (min-max))")
    print(f"   cpu % of a core: ours {spread([r['cpu'] for r in ours])} | floor {spread([r['cpu'] for r in floors])}"
          f" | ratio {spread(ratios(ours, floors, 'cpu'))} | idle sleep {spread([r['sleep_cpu'] for r in ours])}")
    if ours[0].get("app_cpu") is not None:
        # The application's own process is in neither tree; what it spends beside ours against beside
        # the floor is what ours makes it do (events it sends because someone listens, requests).
        print(f"   the application in front, its own cpu %: beside ours {spread([r['app_cpu'] for r in ours])} | "
              f"beside the floor {spread([r['app_cpu'] for r in floors])}")
    if settled:
        over = [o["cpu"] - s["cpu"] for o, s in zip(ours, settled)]
        print(f"   over the settled case (same round): {spread(over)} % of a core | ratio to the settled floor "
              f"{spread([o['cpu'] / f['cpu'] for o, f in zip(ours, floors) if f['cpu'] > 0])}")
    own = [sum(v for k, v in r["wake"].items() if own_thread(k)) for r in ours]
    print(f"   own-thread wake-ups: {spread(own)} /s = {spread([w * SLOW_TICK_S for w in own])} per 224 ms batch")
    # The main thread is GTK's and WebKit's as much as ours: what the floor's main thread does too
    # (frames, the batch it receives) is not ours to save.
    fair = [sum(v for k, v in o["wake"].items() if own_thread(k) and k != "window/main")
            + max(0.0, o["wake"].get("window/main", 0) - f["wake"].get("window/main", 0))
            for o, f in zip(ours, floors)]
    print(f"   ... the main thread counted above the floor's: {spread(fair)} /s = "
          f"{spread([w * SLOW_TICK_S for w in fair])} per 224 ms batch")
    threads = sorted(set().union(*[r["wake"] for r in ours + floors]),
                     key=lambda k: -statistics.median([r["wake"].get(k, 0) for r in ours]))
    print("   wake-ups /s by thread (median of runs):  ours | floor")
    for t in threads:
        o = statistics.median([r["wake"].get(t, 0) for r in ours])
        f = statistics.median([r["wake"].get(t, 0) for r in floors])
        if o >= 0.05 or f >= 0.05:
            print(f"     {t:<40} {o:8.2f} | {f:8.2f}")
    busy = sorted(set().union(*[r["thread_cpu"] for r in ours + floors]),
                  key=lambda k: -statistics.median([r["thread_cpu"].get(k, 0) for r in ours]))
    print("   cpu % of a core by thread (median of runs, the busiest):  ours | floor")
    for t in busy[:14]:
        o = statistics.median([r["thread_cpu"].get(t, 0) for r in ours])
        f = statistics.median([r["thread_cpu"].get(t, 0) for r in floors])
        if o >= 0.01 or f >= 0.01:
            print(f"     {t:<40} {o:8.3f} | {f:8.3f}")
    bases = memory or {kind: floors}
    for label, base in bases.items():
        pss_table(label, ours, base[:len(ours)])
    base = [r for runs in bases.values() for r in runs[-1:]]
    for r in ours[-1:] + base:
        for who, top in r["tops"].items():
            print(f"     {who}: " + ", ".join(f"{what} {kb / 1024:.1f}" for kb, what in top))


def report_launches(pairs):
    """The start-up case: a launch varies by tens of ms with what else the machine does, so it is
    told by its median over many launches, ours and the floor's interleaved."""
    ours, floors = [o for o, _ in pairs], [f for _, f in pairs]
    print(f"== mapped: exec -> first window mapped, {len(pairs)} launches each, interleaved (median (min-max))")
    if not pairs:
        print("   no launch mapped a window")
        return
    print(f"   ms: ours {spread(ours)} | floor {spread(floors)} | ratio of the medians "
          f"{statistics.median(ours) / statistics.median(floors):.3f} | per pair {spread([o / f for o, f in pairs])}")


def main(exe, floor, sheet, front_app=None):
    bench = Bench(exe, floor, sheet, front_app)
    runs = int(env_number("KIVO_FOOTPRINT_RUNS", 3))
    kinds = [k for k in os.environ.get("KIVO_FOOTPRINT_CASES", "settled,typing,mapped,front,front-off").split(",") if k]
    if not front_app or not os.access(front_app, os.X_OK):
        skipped = [k for k in kinds if k in FRONT_PREFERENCES]
        if skipped:
            print(f"desktop footprint: {', '.join(skipped)} skipped (the accessible test application is not built)")
        kinds = [k for k in kinds if k not in FRONT_PREFERENCES]
    launches = int(env_number("KIVO_FOOTPRINT_LAUNCHES", 4))
    results = {k: ([], []) for k in kinds}
    pairs = []
    memory = {"memory (one sheet)": [], "memory-set (the program's decoded set)": []}
    try:
        print(f"desktop footprint: {runs} runs of {bench.seconds:g} s spans, Xvfb {bench.screen.display}"
              f"{' under ' + bench.screen.compositor.args[0] if bench.screen.compositor else ' without a compositor'}, "
              f"floor batches of {bench.batch} bytes")
        for i in range(runs):
            for kind in kinds:
                if kind == "mapped":
                    pairs += bench.launches(launches, i)
                    continue
                f = bench.floor_run(kind)
                o = bench.ours(kind)
                if f and o:
                    results[kind][0].append(o)
                    results[kind][1].append(f)
            if "settled" in kinds:
                for label in memory:
                    m = bench.run(bench.floor_argv(label.split()[0]), "webkit floor", bench.settle)
                    if m:
                        memory[label].append(m)
            print(f"   round {i + 1} of {runs} done", flush=True)
        for kind in kinds:
            if kind == "mapped":
                report_launches(pairs)
                continue
            ours, floors = results[kind]
            if ours:
                settled = results["settled"][0] if kind in FRONT_PREFERENCES and "settled" in kinds else None
                report(kind, ours, floors, memory if kind == "settled" else None,
                       settled if settled and len(settled) == len(ours) else None)
    finally:
        bench.screen.close()


if __name__ == "__main__":
    main(*sys.argv[1:5])
