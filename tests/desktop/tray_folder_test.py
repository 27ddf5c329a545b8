#!/usr/bin/env python3
"""The tray comes up whatever the cache allows, with the program run as local users of its own:
with no home at all (a uid the password database does not name, HOME unset), with a home where no
folder can be made (0500), and with the cache in a shared sticky folder where another user planted
the icon's name as a link to a file of the user's (the file stays as it was). The pages' storage
folders are the program's too: made 0700 under umask 002 in a home others may enter, and not used
when others could swap the folder above them; what another user put inside one an older start left
open is set aside, the user's own link to her folder elsewhere is used and her file with a hard link
there keeps its mode, and under umask 0277 what WebKit makes there is still the user's to write. Each run reaches the ready line, offers the tray's
quit and ends with status 0 through it. Needs root (skips otherwise)."""
import os
import pwd
import shutil
import sys
import tempfile

from probe_client import PROBE_SETTINGS, Program, check, exit_status, failures, wait_until

APP = "com.kivotovli.kivo"
OWN_WORDS = "the user's own words\n"


def unused_uids(count):
    """Uids the password database does not name."""
    found = []
    for uid in range(4200, 60000):
        try:
            pwd.getpwuid(uid)
        except KeyError:
            found.append(uid)
            if len(found) == count:
                return found
    raise RuntimeError("no free uids")


def folder(path, owner, mode):
    os.makedirs(path, exist_ok=True)
    os.chown(path, owner, owner)
    os.chmod(path, mode)
    return path


def own_file(path, owner, text):
    with open(path, "w") as f:
        f.write(text)
    os.chown(path, owner, owner)
    os.chmod(path, 0o600)
    return path


def plant_icon_link(tray, target, other):
    """The icon's name in `tray` made a link to `target` by `other`."""
    link = os.path.join(tray, "kivo-tray.png")
    os.symlink(target, link)
    os.lchown(link, other, other)


class Case:
    def __init__(self, what, user, env, stock_line, kept_file=None, after=None, umask=0o002):
        self.what, self.user, self.env, self.stock_line, self.kept_file = what, user, env, stock_line, kept_file
        self.after = after  # checks once the program has ended, given the case's name and standard error
        self.umask = umask  # the program is started under it
        self.program = None


def owner_only(*paths):
    """Checks that each folder is there with mode 0700."""
    def checked(what, _said):
        for path in paths:
            mode = os.stat(path).st_mode & 0o7777 if os.path.isdir(path) else None
            check(mode == 0o700, f"{what}: {path} is 0700 ({mode and oct(mode)})")
    return checked


def make_cases(root, xauthority):
    lone, closed, shared_user, open_user, other, pages_user, swap_user, planted_user, strict_user, linked_user = \
        unused_uids(10)

    def env_for(user, **extra):
        # Each user reaches the display through a copy of the cookie of its own.
        cookie = os.path.join(root, f"xauth-{user}")
        shutil.copyfile(xauthority, cookie)
        os.chown(cookie, user, user)
        os.chmod(cookie, 0o600)
        env = {k: os.environ[k] for k in ("PATH", "DISPLAY", "LANG", "KIVO_TEST_LOOPBACK_ONLY") if k in os.environ}
        env.update(PROBE_SETTINGS, XAUTHORITY=cookie, **extra)
        return env

    cases = [Case("no home (uid without an entry, HOME unset)", lone, env_for(lone),
                  "no home folder: the tray shows a stock icon")]

    home = folder(os.path.join(root, "home-0500"), closed, 0o500)
    closed_word = f"{home} is 0500, so no folder can be made in it"
    cases.append(Case("a 0500 home", closed, env_for(closed, HOME=home),
                      f"the tray icon is not kept in {home}/.cache/{APP}/tray",
                      after=lambda what, said: check(said.count(closed_word) == 1,
                                                     f"{what}: standard error says once {closed_word!r}")))

    # The cache in a shared sticky folder: the application's folder is the other user's, left open
    # to all (a planter with umask 0).
    home = folder(os.path.join(root, "home-shared"), shared_user, 0o700)
    shared = folder(os.path.join(root, "shared-cache"), 0, 0o1777)
    notes = own_file(os.path.join(home, "notes.txt"), shared_user, OWN_WORDS)
    tray = folder(os.path.join(folder(os.path.join(shared, APP), other, 0o777), "tray"), other, 0o777)
    plant_icon_link(tray, notes, other)
    cases.append(Case("a link planted in a shared cache", shared_user, env_for(shared_user, HOME=home, XDG_CACHE_HOME=shared),
                      f"belongs to another user (uid {other})", notes))

    # The application's cache folder is the user's but was left open: the other user made tray/ in it.
    home = folder(os.path.join(root, "home-open"), open_user, 0o700)
    notes = own_file(os.path.join(home, "notes.txt"), open_user, OWN_WORDS)
    app_cache = folder(os.path.join(folder(os.path.join(home, ".cache"), open_user, 0o700), APP), open_user, 0o777)
    tray = folder(os.path.join(app_cache, "tray"), other, 0o777)
    plant_icon_link(tray, notes, other)
    cases.append(Case("a link planted in the user's cache left open", open_user, env_for(open_user, HOME=home),
                      "the tray shows a stock icon", notes))

    # WebKit left to itself makes the pages' storage with the umask's modes (main runs them all under 002).
    home = folder(os.path.join(root, "home-pages"), pages_user, 0o755)
    storage = "kivo-tovli-desktop"
    cases.append(Case("the pages' storage in a home others may enter", pages_user, env_for(pages_user, HOME=home), "",
                      after=owner_only(f"{home}/.local", f"{home}/.local/share", f"{home}/.local/share/{storage}",
                                       f"{home}/.cache", f"{home}/.cache/{storage}")))
    home = folder(os.path.join(root, "home-swap"), swap_user, 0o755)
    shared = folder(os.path.join(folder(os.path.join(home, ".local"), swap_user, 0o755), "share"), swap_user, 0o777)
    cases.append(Case("the pages' storage below a folder others can change", swap_user, env_for(swap_user, HOME=home),
                      f"the pages' storage is kept for this run only (refusing {shared}/{storage}: {shared} can be "
                      "changed by other users)",
                      after=lambda what, _said: check(not os.listdir(shared), f"{what}: nothing is made in {shared}")))

    # An older start left the storage open to all: the other user replaced localstorage/ with a folder
    # of theirs, to read what the pages keep and plant what they read.
    home = folder(os.path.join(root, "home-planted"), planted_user, 0o755)
    data = folder(os.path.join(folder(os.path.join(folder(os.path.join(home, ".local"), planted_user, 0o700), "share"),
                                      planted_user, 0o700), storage), planted_user, 0o777)
    theirs = folder(os.path.join(data, "localstorage"), other, 0o777)
    own_file(os.path.join(theirs, "planted.localstorage"), other, OWN_WORDS)

    def planted_set_aside(what, _said):
        aside = os.path.join(data, "localstorage.not-own.bak")
        check(os.path.isdir(aside) and os.stat(aside).st_uid == other, f"{what}: the other user's folder is set aside")
        with open(os.path.join(aside, "planted.localstorage"), "rb") as f:
            check(f.read() == OWN_WORDS.encode(), f"{what}: what was set aside is left as it was")
        mine = os.path.join(data, "localstorage")
        check(not os.path.lexists(mine) or os.lstat(mine).st_uid == planted_user,
              f"{what}: localstorage is the user's own, if WebKit made it again")
        owner_only(data)(what, _said)
    cases.append(Case("another user's folder inside the pages' storage an older start left open", planted_user,
                      env_for(planted_user, HOME=home),
                      f"{data}/localstorage belongs to another user (uid {other}): it is not used, and was moved "
                      "aside to localstorage.not-own.bak", after=planted_set_aside))

    # The user keeps the pages' storage on another disk: her own link at localstorage/ to a folder only
    # she can change is hers, and used; her script with a hard link in the storage keeps its mode.
    home = folder(os.path.join(root, "home-linked"), linked_user, 0o755)
    her_data = folder(os.path.join(folder(os.path.join(folder(os.path.join(home, ".local"), linked_user, 0o700), "share"),
                                      linked_user, 0o700), storage), linked_user, 0o700)
    disk = folder(os.path.join(folder(os.path.join(root, "disk"), 0, 0o755), "roles"), linked_user, 0o700)
    roles = own_file(os.path.join(disk, "roles.localstorage"), linked_user, OWN_WORDS)
    her_link = os.path.join(her_data, "localstorage")
    os.symlink(disk, her_link)
    os.lchown(her_link, linked_user, linked_user)
    script = own_file(os.path.join(home, "tool.sh"), linked_user, OWN_WORDS)
    os.chmod(script, 0o755)
    os.link(script, os.path.join(her_data, "tool-link"))

    def linked_storage_used(what, said):
        check(os.path.islink(her_link) and os.readlink(her_link) == disk, f"{what}: her link at localstorage is kept")
        check("moved aside" not in said, f"{what}: nothing is moved aside")
        with open(roles) as f:
            check(f.read() == OWN_WORDS, f"{what}: what she stored there is as it was")
        mode = os.stat(script).st_mode & 0o7777
        check(mode == 0o755, f"{what}: her script keeps its mode 0755 ({oct(mode)})")
    cases.append(Case("the user's own localstorage on another disk and her script linked into the storage", linked_user,
                      env_for(linked_user, HOME=home), "", after=linked_storage_used))

    # Under umask 0277 WebKit would make its folders 0500, where not even their owner may write.
    home = folder(os.path.join(root, "home-strict"), strict_user, 0o755)

    def writable_inside(what, _said):
        made = []
        for top in (f"{home}/.local/share/{storage}", f"{home}/.cache/{storage}"):
            for where, folders, _files in os.walk(top):
                made += [os.path.join(where, name) for name in folders]
        check(bool(made), f"{what}: WebKit made folders in the pages' storage")
        # GTK's start may make ~/.cache 0500 first: the caches then go in the data folder (said once).
        owner_only(f"{home}/.local/share/{storage}", *made)(what, _said)
    cases.append(Case("the pages' storage under umask 0277", strict_user, env_for(strict_user, HOME=home), "",
                      after=writable_inside, umask=0o277))
    return cases


def check_case(case):
    p = case.program
    what = case.what
    try:
        started = p.wait_line(lambda l: l == "KIVO_PROBE ready", 120) is not None
        check(started, f"{what}: the program starts and runs on")
        if started:
            check(p.ask("menu quit").get("ok") is True, f"{what}: the tray is built (it offers quit)")
            status = exit_status(p, 30)
            check(status == 0, f"{what}: the tray's quit ends the program with status 0 ({status})")
    except Exception as e:  # a time-out or a closed pipe: the program is gone
        check(False, f"{what}: {e!r}")
    finally:
        p.stop()
    said = lambda: "".join(p.stderr)  # noqa: E731
    check(bool(wait_until(lambda: case.stock_line in said(), 10)), f"{what}: standard error says {case.stock_line!r}")
    check("fatal" not in said(), f"{what}: nothing is fatal")
    if case.after:
        case.after(what, said())
    if case.kept_file:
        with open(case.kept_file, "rb") as f:
            check(f.read() == OWN_WORDS.encode(), f"{what}: the user's file behind the planted link is untouched")
    if failures:
        print(f"---- {what}: program stderr (last lines) ----")
        print("".join(p.stderr[-30:]))


def main():
    if os.geteuid() != 0:
        print("skipped: the program runs as test users, which needs root")
        return 77
    program = sys.argv[1]
    root = tempfile.mkdtemp(prefix="kivo-tray-folder-")
    os.chmod(root, 0o755)
    try:
        cases = make_cases(root, os.environ["XAUTHORITY"])
        # Each case is a user of its own, so the runs share nothing and start together, under a umask
        # that would leave what WebKit makes open to a shared group.
        previous = os.umask(0o002)
        for case in cases:
            os.umask(case.umask)
            case.program = Program([program, "--autostart"], home=root, env=case.env, user=case.user)
        os.umask(previous)
        for case in cases:
            check_case(case)
    finally:
        for case in cases if "cases" in locals() else []:
            if case.program:
                case.program.stop()
        if failures:
            print(f"the cases' folders are kept: {root}")
        else:
            shutil.rmtree(root, ignore_errors=True)
    print(f"{len(failures)} failure(s)", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
