#!/usr/bin/env python3
"""The process-tree meter of the desktop benchmarks, on a process whose threads and children come
and go: CPU spent by threads and processes that ended within the span still counts, and so do the
wake-ups of a thread that ended after the meter had seen it."""
import os
import subprocess
import sys
import textwrap
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_probe import TreeMeter  # noqa: E402

# Commands on stdin, one answer line each. "burn": threads and a child process spend CPU one after
# the other and end; the answer is the CPU this process and its reaped children spent meanwhile.
# "nap N": a thread named kivo-napper sleeps N times and waits; "release": that thread ends.
WORKER = textwrap.dedent(r"""
    import ctypes, os, resource, subprocess, sys, threading, time
    libc = ctypes.CDLL(None)
    def name_thread(name):
        libc.prctl(15, name.encode(), 0, 0, 0)  # PR_SET_NAME
    def burn(seconds):
        end = time.thread_time() + seconds
        while time.thread_time() < end:
            pass
    def spent():
        me, kids = resource.getrusage(resource.RUSAGE_SELF), resource.getrusage(resource.RUSAGE_CHILDREN)
        return me.ru_utime + me.ru_stime + kids.ru_utime + kids.ru_stime
    release = threading.Event()
    def napper(count, ready):
        name_thread("kivo-napper")
        for _ in range(count):
            time.sleep(0.001)
        ready.set()
        release.wait()
    napping = None
    print("ready", flush=True)
    for line in sys.stdin:
        cmd = line.split()
        if cmd[0] == "burn":
            before = spent()
            for _ in range(4):
                t = threading.Thread(target=burn, args=(0.12,))
                t.start()
                t.join()
            subprocess.run([sys.executable, "-c",
                            "import time\nend = time.process_time() + 0.12\nwhile time.process_time() < end: pass"])
            print(spent() - before, flush=True)
        elif cmd[0] == "nap":
            ready = threading.Event()
            napping = threading.Thread(target=napper, args=(int(cmd[1]), ready))
            napping.start()
            ready.wait()
            print("napped", flush=True)
        elif cmd[0] == "release":
            release.set()
            napping.join()
            print("released", flush=True)
""")


class TreeMeterTest(unittest.TestCase):
    def setUp(self):
        self.worker = subprocess.Popen([sys.executable, "-c", WORKER], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       text=True)
        self.assertEqual(self.worker.stdout.readline().strip(), "ready")

    def tearDown(self):
        self.worker.stdin.close()
        self.worker.wait()
        self.worker.stdout.close()

    def ask(self, command):
        self.worker.stdin.write(command + "\n")
        self.worker.stdin.flush()
        return self.worker.stdout.readline().strip()

    def test_cpu_of_threads_and_children_that_ended_counts(self):
        meter = TreeMeter(self.worker.pid)
        spent = float(self.ask("burn"))
        measured = meter.finish()["cpu_s"]
        # Four threads and a child burned 0.6 s between two readings in which none of them was alive:
        # a meter that sums live threads only sees almost nothing.
        self.assertGreaterEqual(spent, 0.55)
        # Tick-sampled times of ended threads: a few ticks either way.
        self.assertAlmostEqual(measured, spent, delta=0.05 + 0.1 * spent)

    def test_wakeups_of_a_thread_that_ended_are_kept_under_its_name(self):
        meter = TreeMeter(self.worker.pid)
        self.assertEqual(self.ask("nap 40"), "napped")
        meter.sample()
        self.assertEqual(self.ask("release"), "released")
        wakeups = meter.finish()["wakeups"]
        napper = {k: v for k, v in wakeups.items() if k.endswith("/kivo-napper")}
        self.assertEqual(len(napper), 1, wakeups)
        self.assertGreaterEqual(next(iter(napper.values())), 40)

    def test_a_process_gone_within_the_span_counts_only_its_time_in_it(self):
        # The child burns 0.3 s before the span and ends within it, reaped by this process: its
        # lifetime lands in this process's cutime, of which only the part in the span counts.
        child = subprocess.Popen([sys.executable, "-c", "import sys, time\nend = time.process_time() + 0.3\n"
                                  "while time.process_time() < end: pass\nprint(flush=True)\nsys.stdin.read()"],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        child.stdout.readline()
        meter = TreeMeter(os.getpid())
        child.stdin.close()
        child.wait()
        child.stdout.close()
        cpu = meter.finish()["cpu_s"]
        self.assertGreaterEqual(cpu, 0.0)
        self.assertLess(cpu, 0.2)

if __name__ == "__main__":
    unittest.main()
