"""Holding a process still for a test.

kill() only queues SIGSTOP: the target's threads go on until the kernel schedules it and it takes
the signal, so on a loaded machine a test that meant to act beside a stopped process would act
beside a running one. stop() returns once /proc shows every thread stopped (or the process gone).
"""

import os
import signal

from probe_client import wait_until


def _held(pid):
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return True  # gone: nothing of it runs
    for tid in tasks:
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                stat = f.read()
        except OSError:
            continue  # the thread ended meanwhile
        # The state follows the command name, which is in parentheses and may hold any character.
        if stat[stat.rindex(")") + 2] not in "TtZX":
            return False
    return True


def stop(pids, patience=20):
    """Stops each of pids; True once all are held, False when one still ran after patience seconds."""
    for pid in pids:
        try:
            os.kill(pid, signal.SIGSTOP)
        except ProcessLookupError:
            pass
    return wait_until(lambda: all(_held(pid) for pid in pids), patience, 0.002)


def resume(pids):
    for pid in pids:
        try:
            os.kill(pid, signal.SIGCONT)
        except ProcessLookupError:
            pass
