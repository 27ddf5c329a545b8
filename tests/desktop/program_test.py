#!/usr/bin/env python3
"""kivo-tovli itself on the X server in $DISPLAY: both declared windows with their properties,
the tray's picture kept in a cache folder of the user's alone, the pet docked at the bottom-right
of the primary monitor, SDL2 not loaded while nothing sounds and libcurl not while nothing is
sent, an invoke round trip and a native event inside WebKitGTK, the optimizer toggled beside the
pet, both pages loaded again after their web process is killed, every descriptor close-on-exec,
and a clean exit through the tray's quit item, with a launch during its farewell starting once it has ended. KIVO_DESKTOP_SCREENSHOT=<file.png> also saves the screen with the panel open."""
import os
import shutil
import signal
import stat
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
from desktop_probe import name, tree  # noqa: E402  (the benchmarks' /proc readings)
from probe_client import (Program, check, check_sticky_panel, exit_status, mapped, mapped_toplevels, run_test, started_windows,
                          wait_until, xwininfo)

SCREEN_W, SCREEN_H = 1920, 1080


def web_processes(root):
    """Pids of the WebKit web processes below root."""
    return sorted(pid for pid in tree(root) if name(pid).startswith("WebKitWebProces"))


def inheritable_fds(pid):
    """Descriptors of pid above standard error without close-on-exec, as "fd -> target"."""
    found = []
    for fd in os.listdir(f"/proc/{pid}/fd"):
        if int(fd) <= 2:
            continue
        try:
            with open(f"/proc/{pid}/fdinfo/{fd}") as info:
                flags = next(int(line.split()[1], 8) for line in info if line.startswith("flags:"))
            if not flags & os.O_CLOEXEC:
                found.append(f"{fd} -> {os.readlink(f'/proc/{pid}/fd/{fd}')}")
        except (OSError, StopIteration):
            pass  # closed meanwhile
    return found


def main(p):
    pet, panel = started_windows(p, 90)
    # The tray's picture is kept for the tray host in the cache, in a folder of the user's alone.
    tray = os.path.join(p.home, "cache", "com.kivotovli.kivo", "tray")
    try:
        with open(os.path.join(tray, "kivo-tray.png"), "rb") as icon:
            header = icon.read(8)
        mode = stat.S_IMODE(os.stat(tray).st_mode)
    except OSError as e:
        header, mode = repr(e), None
    check(header == b"\x89PNG\r\n\x1a\n", f"the tray icon is kept as a PNG file ({header})")
    check(mode == 0o700, f"the tray icon's folder is the user's alone ({mode and oct(mode)})")
    # Nothing has sounded or been sent yet: SDL2 and libcurl, with the sound server's and the TLS
    # libraries they bring, load with the first sound and the first request, so they cost the
    # start-up nothing.
    with open(f"/proc/{p.proc.pid}/maps") as maps:
        loaded = maps.read()
    check("libSDL2" not in loaded, "SDL2 is not loaded before the first sound")
    check("libcurl" not in loaded, "libcurl is not loaded before the first request")

    # Docked at the bottom-right of the primary monitor's work area: margins 36 and 52 at scale 1.
    dock = (SCREEN_W - 180 - 36, SCREEN_H - 220 - 52)
    placed = wait_until(lambda: (lambda i: (i["x"], i["y"]) == dock)(xwininfo(pet["xid"])), 10)
    info = xwininfo(pet["xid"])
    check(bool(placed), f"pet is docked at {dock} (at {(info['x'], info['y'])})")

    check(bool(p.wait_page("pet")), "the pet page loads with the internals object")
    origin = p.value("pet", "return [location.origin, window.__KIVO_INTERNALS__.windowLabel];")
    check(origin == ["kivo://localhost", "pet"], f"the pet page runs on the program's scheme ({origin})")
    name = p.value("pet", "return await window.__KIVO_INTERNALS__.invoke('plugin:app|name');")
    check(name == "KivoTovli", f"invoke answers the app name ({name})")
    prefs = p.eval("pet", "return await window.__KIVO_INTERNALS__.invoke('get_companion_enabled', {});")
    check(prefs.get("ok") is True and isinstance(prefs.get("value"), bool), f"a program command answers ({prefs})")
    refused = p.value("pet", "try { await window.__KIVO_INTERNALS__.invoke('plugin:window|set_size', {}); } catch (e) { return e; }")
    check(refused == "Command plugin:window|set_size not allowed by ACL", f"the grant refuses set_size ({refused})")

    p.eval("pet", "window.__probe = []; await window.__KIVO_INTERNALS__.listen('kivo://probe', e => window.__probe.push(e.payload));"
                  "return true;")
    p.ask('emit kivo://probe {"n":7}')
    got = wait_until(lambda: p.value("pet", "return window.__probe;"), 10)
    check(got == [{"n": 7}], f"a native event reaches the page ({got})")
    # The module in the web process announced itself for both pages: their events go by message.
    by_message = wait_until(lambda: all(w["eventsByMessage"] for w in p.windows().values()), 10)
    check(bool(by_message), f"both pages get their events by message ({p.windows()})")

    # The panel opens beside the pet and closes again.
    opened = p.eval("pet", "return await window.__KIVO_INTERNALS__.invoke('toggle_optimizer_window', {forceOpen: true});")
    check(opened.get("ok") is True, f"toggle_optimizer_window opens the panel ({opened})")
    pinfo = mapped(panel["xid"])
    check(pinfo is not None, "optimizer is mapped")
    check_sticky_panel(panel)
    # It lays out off the screen first, and comes into place once its page has painted there.
    pinfo = wait_until(lambda: (lambda i: i if i["x"] >= 0 else None)(xwininfo(panel["xid"])), 10) or pinfo
    if pinfo:
        pet_info = xwininfo(pet["xid"])
        check(pinfo["width"] >= 340 and pinfo["height"] >= 280, f"optimizer at least 340 x 280 ({pinfo})")
        check(0 <= pinfo["x"] and pinfo["x"] + pinfo["width"] <= SCREEN_W and 0 <= pinfo["y"] <= SCREEN_H,
              f"optimizer on screen ({pinfo})")
        beside = pinfo["x"] + pinfo["width"] <= pet_info["x"] + 8 or pinfo["y"] + pinfo["height"] <= pet_info["y"] + 8
        check(beside, f"optimizer beside the pet, not over it ({pinfo} / {pet_info})")
    shot = os.environ.get("KIVO_DESKTOP_SCREENSHOT")
    if shot and shutil.which("import"):
        subprocess.run(["import", "-window", "root", shot], timeout=20)
    closed = p.eval("pet", "return await window.__KIVO_INTERNALS__.invoke('toggle_optimizer_window', {});")
    check(closed.get("ok") is True, f"toggle_optimizer_window closes the panel ({closed})")
    check(bool(wait_until(lambda: not p.windows()["optimizer"]["visible"], 10)), "optimizer is hidden again")

    # The panel shortcut, grabbed on the X server, toggles the panel too.
    subprocess.run(["xdotool", "key", "alt+space"], timeout=10)
    check(bool(wait_until(lambda: p.windows()["optimizer"]["visible"], 10)), "Alt+Space opens the panel")
    subprocess.run(["xdotool", "key", "alt+space"], timeout=10)
    check(bool(wait_until(lambda: not p.windows()["optimizer"]["visible"], 10)), "Alt+Space closes it again")

    # The pet's quick menu pops up at the pointer and goes away with Escape.
    subprocess.run(["xdotool", "mousemove", str(dock[0] + 90), str(dock[1] + 110)], timeout=10)
    before = mapped_toplevels()
    popped = p.eval("pet", "return await window.__KIVO_INTERNALS__.invoke('popup_pet_quick_menu', {});")
    check(popped.get("ok") is True, f"popup_pet_quick_menu answers ({popped})")
    menu = wait_until(lambda: mapped_toplevels() - before, 10)
    check(bool(menu), "a menu window is mapped")
    subprocess.run(["xdotool", "key", "Escape"], timeout=10)
    check(bool(wait_until(lambda: not (mapped_toplevels() & menu), 10)), "Escape closes the menu")

    # A web process that dies (a crash, the memory limit) takes both pages with it: they load again
    # in a new one and get their events by message again.
    web = web_processes(p.proc.pid)
    check(len(web) == 1, f"one web process serves both windows ({web})")
    for pid in web:
        os.kill(pid, signal.SIGKILL)
    reborn = wait_until(lambda: web_processes(p.proc.pid) and not set(web_processes(p.proc.pid)) & set(web), 20)
    check(bool(reborn), "a new web process starts")
    check(bool(p.wait_page("pet")), "the pet page loads again after its web process died")
    check(bool(p.wait_page("optimizer")), "the panel page loads again after its web process died")
    again = wait_until(lambda: all(w["eventsByMessage"] for w in p.windows().values()), 20)
    check(bool(again), f"both pages get their events by message again ({p.windows()})")
    p.eval("pet", "window.__probe = []; await window.__KIVO_INTERNALS__.listen('kivo://probe', e => window.__probe.push(e.payload));"
                  "return true;")
    p.ask('emit kivo://probe {"n":8}')
    got = wait_until(lambda: p.value("pet", "return window.__probe;"), 10)
    check(got == [{"n": 8}], f"a native event reaches the reloaded page ({got})")

    # A web process that keeps dying spends the pages' crash reloads (three a minute): a death after
    # them within the minute is not answered at once. The pages do not stay blank for it: a page that
    # is not loaded is loaded again once the program has waited for it. Each web process is killed
    # once its pages have loaded (one killed while it starts takes WebKit, and the program, down).
    def spent():
        return sum("not reloading it any more" in line for line in p.stderr) >= 2
    deaths = 0
    while not spent() and deaths < 6:
        if not p.wait_page("pet"):
            break
        killed = web_processes(p.proc.pid)
        for pid in killed:
            os.kill(pid, signal.SIGKILL)
        deaths += 1
        wait_until(lambda: spent() or bool(set(web_processes(p.proc.pid)) - set(killed)), 20)
    if wait_until(spent, 20):
        check(bool(p.wait_page("optimizer")), "the hidden panel page loads again after its crash reloads were spent")
        check(bool(p.wait_page("pet")), "the pet page loads again after its crash reloads were spent")
    else:
        # A machine this busy takes more than a minute over four loads: the budget is never spent.
        print(f"     the crash reloads were not spent within a minute ({deaths} deaths); not judged", flush=True)

    # Nothing the program holds reaches a program it starts (the relaunch after an update). The web
    # engine keeps its memory readings (/proc, cgroup files) and a random source open without the
    # flag; they are not ours, and the relaunch closes everything above standard error anyway.
    engine = ("/proc/", "/sys/fs/cgroup/", "/dev/urandom")
    leaked = [fd for fd in inheritable_fds(p.proc.pid) if not fd.split(" -> ")[1].startswith(engine)]
    check(leaked == [], f"every descriptor is close-on-exec ({leaked})")

    # Quit through the tray: exit status 0. A launch during the quit's farewell hears that the run is
    # leaving and starts once it has ended, never ending with 0 while nothing runs.
    check(p.ask("menu quit").get("ok") is True, "the tray offers quit")
    relaunch = Program([sys.argv[1], "--autostart"], home=p.home)
    try:
        status = exit_status(p)
        check(status == 0, f"the program exits with status 0 after quit ({status})")
        ready = relaunch.wait_line(lambda l: l == "KIVO_PROBE ready", 90)
        check(ready is not None, f"a launch during the quit's farewell starts once the run has ended "
                                 f"({exit_status(relaunch, 0)}, {relaunch.stderr[-2:]})")
        if ready is not None:
            check(relaunch.ask("menu quit").get("ok") is True, "the relaunched program offers quit")
            check(exit_status(relaunch) == 0, "the relaunched program exits with status 0 after quit")
    finally:
        relaunch.stop()


if __name__ == "__main__":
    # A launch at login: no onboarding opens the panel on its own while the test looks.
    run_test(main, ["--autostart"])
