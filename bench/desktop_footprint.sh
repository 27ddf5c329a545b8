#!/usr/bin/env bash
# What the desktop build costs on screen, under Xvfb with a throw-away home: idle on a fresh home
# (onboarding), idle with onboarding done, and XTest typing. For each: CPU of the whole process tree
# as % of one core, PSS per process and in total, wake-ups per second of the process that owns the
# windows, and exec -> pet window mapped; next to an idle `sleep`, a bare GTK+WebKit window with an
# empty page (kivo_webkit_floor) and the same window told something every slow tick (224 ms), the
# least the program's idle cadence of one event batch per slow tick can cost. KIVO_FOOTPRINT_SECONDS (default 60) sets each measured span,
# KIVO_FOOTPRINT_SETTLE (default 10) the wait after the window maps, for the pages to load;
# KIVO_FOOTPRINT_CASES (default floor,cadence,fresh,onboarded,settled,typing) picks the cases; KIVO_FOOTPRINT_SMAPS=N
# also lists each process's N largest mappings by PSS (grouped by file, anonymous memory by kind).
set -euo pipefail
build=${1:-build}
exe="$build/kivo-tovli"
floor=$(ls "$build"/bench/kivo_webkit_floor "$build"/kivo_webkit_floor 2>/dev/null | head -n1 || true)
[ -x "$exe" ] || { echo "desktop footprint: $exe not built"; exit 0; }
[ -n "$floor" ] || { echo "desktop footprint: kivo_webkit_floor not built"; exit 0; }
for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "desktop footprint: $tool is needed"; exit 0; }
done
here=$(cd "$(dirname "$0")" && pwd)
KIVO_BENCH_DIR=$here exec python3 - "$exe" "$floor" "${KIVO_FOOTPRINT_SECONDS:-60}" "${KIVO_FOOTPRINT_SETTLE:-10}" <<'PY'
import os, subprocess, sys, time
sys.path.insert(0, os.environ["KIVO_BENCH_DIR"])
from desktop_probe import HZ, Home, Screen, pss_kb, name, start, stop, switched, switches, ticks, tree

exe, floor_exe, seconds, settle = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
screen = Screen()

# --- one measured run ----------------------------------------------------------------------------
def run(label, argv, title, onboarded=False, typing=False, wait=None):
    home = Home(screen.display, onboarded)
    screen.forget_maps()
    started = time.monotonic()
    proc = start(argv, home.env)
    typist = None
    try:
        mapped, main_pid = screen.wait_for_map(title, started + 60)
        if mapped is None:
            print(f"{label}: no window titled {title!r} within 60 s")
            return None
        time.sleep(settle if wait is None else wait)
        main_pid = main_pid or proc.pid
        idle = subprocess.Popen(["sleep", str(int(seconds) + 5)], start_new_session=True)
        if typing:
            typist = start(["sh", "-c", "while :; do xdotool type --delay 120 'the quick brown fox jumps over "
                            "the lazy dog '; done"], home.env)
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
        top = {p: largest_mappings(p, show_maps) for p in pids} if show_maps else {}
        return {"top": top, "label": label, "map_ms": 1000 * (mapped - started), "cpu": 100 * cpu / HZ / span,
                "wake": wake / span, "pss": pss, "total": sum(k for _, _, k in pss),
                "sleep_cpu": 100 * idle_cpu / HZ / span, "sleep_wake": idle_wake / span}
    finally:
        if typist:
            stop(typist)
        stop(proc)
        home.remove()

def largest_mappings(pid, count):
    """[(kB, what)] of the mappings holding the most PSS, grouped by file; anonymous memory is split
    into the heap, the stacks and the rest."""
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

def ratio(a, b):
    return f"{a / b:.2f}x" if b > 0 else "-"

show_maps = int(os.environ.get("KIVO_FOOTPRINT_SMAPS", "0") or 0)
only = os.environ.get("KIVO_FOOTPRINT_CASES", "floor,cadence,fresh,onboarded,settled,typing").split(",")
# The pet greets, fidgets and walks about while the last input is recent (its walks end 82 s after
# it): the settled case measures it after that, what a desktop left alone costs the rest of the day.
settled_after = 95
try:
    print(f"desktop footprint: {seconds:g} s per case after {settle:g} s settling, Xvfb {screen.display}, software GL")
    base = run("floor: one GTK+WebKit window, empty page", [floor_exe], "webkit floor") if "floor" in only else None
    cadence = (run("cadence floor: the same window, one message to its page every 224 ms",
                   [floor_exe, "--tick-ms", "224"], "webkit floor") if "cadence" in only else None)
    cases = [run("fresh home, idle", [exe], "Kivo") if "fresh" in only else None,
             run("onboarding done, idle", [exe], "Kivo", onboarded=True) if "onboarded" in only else None,
             run(f"onboarding done, idle from {settled_after} s on (dozing)", [exe], "Kivo", onboarded=True,
                 wait=settled_after) if "settled" in only else None,
             run("onboarding done, XTest typing", [exe], "Kivo", onboarded=True, typing=True)
             if "typing" in only else None]
    for r in [base, cadence] + cases:
        if r is None:
            continue
        procs = ", ".join(f"{n}[{p}] {k / 1024:.0f}" for p, n, k in r["pss"] if k)
        print(f"== {r['label']}")
        print(f"   cpu {r['cpu']:.3f} % of a core | idle sleep {r['sleep_cpu']:.3f} % | "
              f"wake-ups {r['wake']:.1f}/s (sleep {r['sleep_wake']:.2f}/s) | exec -> window mapped {r['map_ms']:.0f} ms")
        print(f"   PSS {r['total'] / 1024:.1f} MB: {procs}")
        for p, n, k in r["pss"]:
            if k and r["top"].get(p):
                print(f"     {n}[{p}]: " + ", ".join(f"{what} {kb / 1024:.1f}" for kb, what in r["top"][p]))
        if base and r is not base and r is not cadence:
            print(f"   vs floor: cpu {ratio(r['cpu'], base['cpu'])}, PSS {ratio(r['total'], base['total'])}, "
                  f"mapped {ratio(r['map_ms'], base['map_ms'])} | cpu vs goal 0.3 %: {ratio(r['cpu'], 0.3)}")
        if cadence and r is not base and r is not cadence:
            print(f"   vs cadence floor: cpu {ratio(r['cpu'], cadence['cpu'])}")
finally:
    screen.close()
PY
