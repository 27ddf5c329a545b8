#!/usr/bin/env python3
"""A long run of the desktop build (never part of `make test`; `bash bench/desktop_footprint.sh
--soak MINUTES [build-folder]`): under an Xvfb of its own with a throw-away, onboarded home, XTest
typing and pointer bursts alternate with idle stretches for MINUTES (default 30) while the PSS of
every process of the tree is read every KIVO_SOAK_SAMPLE_S seconds (default 30). Prints PSS per
process and in total at the start and the end, the peak, and the slope of a least-squares line
through the samples (MB per hour), which a single noisy end point cannot fake.
The start is read after KIVO_SOAK_WARMUP seconds (default 60) of input, once the pages have loaded
what typing needs. Holds /tmp/kivo-xvfb.lock only while the X server and the program start, so
other runs under Xvfb are not held up for the whole soak. KIVO_FOOTPRINT_EXE measures another build."""
import fcntl, os, sys, time

sys.path.insert(0, os.environ.get("KIVO_BENCH_DIR") or os.path.dirname(os.path.abspath(__file__)))
from desktop_probe import Home, Screen, name, pss_kb, start, stop, tree  # noqa: E402

# Words, then the pointer to a new place on every round, so both input paths stay busy.
BURST = """i=0
while :; do
  xdotool type --delay 90 'the quick brown fox jumps over the lazy dog '
  xdotool mousemove $((100 + i * 37 % 1700)) $((100 + i * 53 % 850))
  xdotool mousemove_relative -- 40 -25
  i=$((i + 1))
done"""


def number(key, default):
    value = os.environ.get(key, "")
    return float(value) if value else default


def slope_per_hour(points):
    """The least-squares slope of [(seconds, MB)] in MB per hour (0 with fewer than two points)."""
    if len(points) < 2:
        return 0.0
    n = len(points)
    mx = sum(t for t, _ in points) / n
    my = sum(v for _, v in points) / n
    var = sum((t - mx) ** 2 for t, _ in points)
    if var == 0:
        return 0.0
    return 3600 * sum((t - mx) * (v - my) for t, v in points) / var


def roles(root):
    """{role: MB}: the window process, and WebKit's processes by name."""
    out = {}
    for p in tree(root):
        who = "window" if p == root else name(p)
        out[who] = out.get(who, 0) + pss_kb(p) / 1024
    out["total"] = sum(out.values())
    return out


class Workload:
    """Typing bursts of `burst_s` seconds, each followed by `idle_s` seconds of no input."""

    def __init__(self, env, burst_s, idle_s):
        self.env, self.burst_s, self.idle_s = env, burst_s, idle_s
        self.typist, self.next_switch = None, 0.0

    def step(self, now):
        if now < self.next_switch:
            return
        if self.typist:
            stop(self.typist)
            self.typist, self.next_switch = None, now + self.idle_s
        else:
            self.typist, self.next_switch = start(["sh", "-c", BURST], self.env), now + self.burst_s

    def stop(self):
        if self.typist:
            stop(self.typist)
            self.typist = None


def main():
    args = sys.argv[1:]
    minutes = float(args[0]) if args else number("KIVO_SOAK_MINUTES", 30)
    build = args[1] if len(args) > 1 else "build"
    exe = os.environ.get("KIVO_FOOTPRINT_EXE") or os.path.join(build, "kivo-tovli")
    every = number("KIVO_SOAK_SAMPLE_S", 30)
    warmup = number("KIVO_SOAK_WARMUP", 60)
    burst_s, idle_s = number("KIVO_SOAK_BURST_S", 90), number("KIVO_SOAK_IDLE_S", 150)
    if not os.access(exe, os.X_OK):
        sys.exit(f"desktop soak: {exe} not built")
    with open("/tmp/kivo-xvfb.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        screen = Screen()
        home = Home(screen.display, onboarded=True)
        begun = time.monotonic()
        proc = start([exe], home.env)
        mapped, _ = screen.wait_for_map("Kivo", begun + 60)
        fcntl.flock(lock, fcntl.LOCK_UN)
    work = Workload(home.env, burst_s, idle_s)
    try:
        if mapped is None:
            sys.exit("desktop soak: the pet window did not map within 60 s")
        work.step(time.monotonic())
        time.sleep(warmup)
        print(f"desktop soak: {minutes:g} min on {screen.display} of {burst_s:g} s typing bursts and {idle_s:g} s "
              f"idle stretches, PSS read every {every:g} s after {warmup:g} s of warm-up", flush=True)
        t0 = time.monotonic()
        first = roles(proc.pid)
        series = {who: [(0.0, mb)] for who, mb in first.items()}
        peak = dict(first)
        last = first
        while time.monotonic() - t0 < minutes * 60:
            wake = min(time.monotonic() + every, t0 + minutes * 60)
            while time.monotonic() < wake:
                work.step(time.monotonic())
                time.sleep(max(0.0, min(1.0, wake - time.monotonic())))
            if proc.poll() is not None:
                sys.exit(f"desktop soak: the program ended with status {proc.returncode}")
            at, last = time.monotonic() - t0, roles(proc.pid)
            for who, mb in last.items():
                series.setdefault(who, []).append((at, mb))
                peak[who] = max(peak.get(who, 0), mb)
            print(f"  {at / 60:5.1f} min " + ", ".join(f"{w} {v:.1f}" for w, v in sorted(last.items())), flush=True)
        print("PSS MB per process: start | end | peak | slope MB/h")
        for who in sorted(series, key=lambda w: (w == "total", w)):
            print(f"  {who:<22} {first.get(who, 0):8.1f} | {last.get(who, 0):8.1f} | {peak.get(who, 0):8.1f} | "
                  f"{slope_per_hour(series[who]):+7.1f}")
    finally:
        work.stop()
        stop(proc)
        home.remove()
        screen.close()


if __name__ == "__main__":
    main()
