#!/usr/bin/env python3
"""A long run of the desktop build by hand (never part of `make test` or `make bench`): under an Xvfb of
its own with a throw-away, onboarded home, XTest types and moves the pointer for KIVO_SOAK_MINUTES
(default 30) while the PSS of the whole process tree is read every minute; prints PSS at start and end,
the growth, and the peak. The start is read after KIVO_SOAK_WARMUP seconds (default 60) of input, once
the pages have loaded what typing needs. Holds /tmp/kivo-xvfb.lock only while the X server and the program start, so
other runs under Xvfb are not held up for the whole soak.

    python3 bench/desktop_soak.py [build-folder]"""
import fcntl, os, sys, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_probe import Home, Screen, pss_line, start, stop, tree

build = sys.argv[1] if len(sys.argv) > 1 else "build"
exe = os.path.join(build, "kivo-tovli")
minutes = float(os.environ.get("KIVO_SOAK_MINUTES", "30"))
settle = float(os.environ.get("KIVO_SOAK_SETTLE", "15"))
warmup = float(os.environ.get("KIVO_SOAK_WARMUP", "60"))
if not os.access(exe, os.X_OK):
    sys.exit(f"desktop soak: {exe} not built")

# Words, then the pointer to a new place on every round, so both input paths stay busy.
WORKLOAD = """i=0
while :; do
  xdotool type --delay 90 'the quick brown fox jumps over the lazy dog '
  xdotool mousemove $((100 + i * 37 % 1700)) $((100 + i * 53 % 850))
  xdotool mousemove_relative -- 40 -25
  i=$((i + 1))
done"""

with open("/tmp/kivo-xvfb.lock", "w") as lock:
    fcntl.flock(lock, fcntl.LOCK_EX)
    screen = Screen()
    home = Home(screen.display, onboarded=True)
    begun = time.monotonic()
    proc = start([exe], home.env)
    mapped, _ = screen.wait_for_map("Kivo", begun + 60)
    fcntl.flock(lock, fcntl.LOCK_UN)

typist = None
try:
    if mapped is None:
        sys.exit("desktop soak: the pet window did not map within 60 s")
    time.sleep(settle)
    typist = start(["sh", "-c", WORKLOAD], home.env)
    time.sleep(warmup)
    first, detail = pss_line(tree(proc.pid))
    print(f"desktop soak: {minutes:g} min of XTest typing and pointer moves on {screen.display}, "
          f"after {warmup:g} s of the same", flush=True)
    print(f"start  PSS {first / 1024:7.1f} MB: {detail}", flush=True)
    peak, last, t0 = first, first, time.monotonic()
    while time.monotonic() - t0 < minutes * 60:
        time.sleep(min(60, max(0, minutes * 60 - (time.monotonic() - t0))))
        if proc.poll() is not None:
            sys.exit(f"desktop soak: the program ended with status {proc.returncode}")
        last, detail = pss_line(tree(proc.pid))
        peak = max(peak, last)
        print(f"{(time.monotonic() - t0) / 60:5.1f} min PSS {last / 1024:7.1f} MB", flush=True)
    print(f"end    PSS {last / 1024:7.1f} MB: {detail}")
    print(f"growth {(last - first) / 1024:+.1f} MB ({100 * (last - first) / first:+.1f} %), peak {peak / 1024:.1f} MB")
finally:
    if typist:
        stop(typist)
    stop(proc)
    home.remove()
    screen.close()
