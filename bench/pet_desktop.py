#!/usr/bin/env python3
"""The desktop program under Xvfb with the pet shown: CPU of the program and its web processes
together over an idle minute, next to an idle `sleep`; resident memory of the whole process tree;
then a typing run with XTest (xdotool) and the tree's memory at its start and end.
KIVO_BENCH_IDLE_SECONDS (60) and KIVO_BENCH_TYPING_SECONDS (60; 600 for the 10-minute run)."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_probe import TreeMeter, tree  # noqa: E402


def rss_mb(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024


def measure_cpu(pid, seconds):
    meter = TreeMeter(pid)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        time.sleep(min(1.0, max(0.0, end - time.monotonic())))
        meter.sample()
    r = meter.finish()
    return 100 * r["cpu_s"] / r["seconds"]


def main(exe):
    idle_s = float(os.environ.get("KIVO_BENCH_IDLE_SECONDS", 60))
    typing_s = float(os.environ.get("KIVO_BENCH_TYPING_SECONDS", 60))
    home = tempfile.mkdtemp(prefix="kivo-bench-")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/config", XDG_CACHE_HOME=f"{home}/cache",
               XDG_DATA_HOME=f"{home}/data", SDL_AUDIODRIVER="dummy", NO_AT_BRIDGE="1", LIBGL_ALWAYS_SOFTWARE="1",
               WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS="1", KIVO_TEST_LOOPBACK_ONLY="1")
    # --autostart: a launch at login opens no onboarding, so only the pet is on screen.
    proc = subprocess.Popen([exe, "--autostart"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(15)  # windows mapped, page loaded, sheets decoded, greeting over
        if proc.poll() is not None:
            print(f"pet_desktop: the program exited with {proc.returncode}")
            return 1
        sleeper = subprocess.Popen(["sleep", str(idle_s + 5)])
        sleep_meter = TreeMeter(sleeper.pid)
        idle = measure_cpu(proc.pid, idle_s)
        floor = 100 * sleep_meter.finish()["cpu_s"] / idle_s
        sleeper.kill()
        pids = tree(proc.pid)
        rss = rss_mb(pids)
        print(f"pet desktop idle {idle_s:.0f} s: {idle:.2f} % of a core over {len(pids)} processes "
              f"(idle sleep {floor:.3f} %; aim 0.5 %); RSS of the tree {rss:.0f} MB (aim 150 MB)")
        if shutil.which("xdotool") and typing_s > 0:
            start = rss_mb(tree(proc.pid))
            typist = subprocess.Popen(["bash", "-c", f"end=$((SECONDS+{int(typing_s)})); "
                                       "while [ $SECONDS -lt $end ]; do xdotool type --delay 120 'kivo types along '; done"])
            cpu = measure_cpu(proc.pid, typing_s)
            typist.kill()
            typist.wait()
            end = rss_mb(tree(proc.pid))
            print(f"pet desktop typing {typing_s:.0f} s: {cpu:.2f} % of a core; RSS {start:.0f} MB → {end:.0f} MB "
                  f"({end - start:+.0f} MB)")
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
        shutil.rmtree(home, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
