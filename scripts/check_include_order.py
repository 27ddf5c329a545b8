#!/usr/bin/env python3
"""Fails when a file under the given source root includes a folder ranked above its own.

Usage: check_include_order.py <src-dir>
       check_include_order.py --self-test <fixture-dir>   (the fixture's expected.txt lists the
       violations the check must report there, no more and no fewer)
"""
import os
import re
import sys

# Bottom first. A folder takes the rank of its longest listed prefix; a file may include its own
# rank or any below it. The registration folders are the subsystems' page commands, which stand on
# the shell's dispatcher; "." is src/ itself (the program's entry).
LAYERS = [
    ["support"],
    ["platform"],
    ["app_config"],
    ["audio"],
    ["settings"],
    ["companion"],
    ["perch"],
    ["prompt"],
    ["magic"],
    ["updater"],
    ["shell"],
    ["companion/registration", "prompt/registration", "magic/registration", "updater/registration"],
    ["app", "."],
]
RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp")


def rank_of(folder):
    """The rank of folder (a path relative to the source root), or None when no prefix is listed."""
    parts = folder.split("/") if folder not in ("", ".") else ["."]
    for n in range(len(parts), 0, -1):
        rank = RANK.get("/".join(parts[:n]))
        if rank is not None:
            return rank
    return None


def violations(root):
    found = []
    for dirpath, _, files in os.walk(root):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            own = os.path.dirname(rel) or "."
            own_rank = rank_of(own)
            if own_rank is None:
                found.append(f"{rel}: its folder {own} is not in the ranking")
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if not m or "/" not in m.group(1):
                        continue  # a file beside it, or a relative include of its own folder
                    target = m.group(1)
                    if target.startswith("."):
                        target = os.path.normpath(os.path.join(own, target))
                    target_rank = rank_of(os.path.dirname(target))
                    if target_rank is None:
                        continue  # not a folder of this tree (a system or third-party header)
                    if target_rank > own_rank:
                        found.append(f'{rel}: includes "{m.group(1)}", a folder above {own}')
    return sorted(found)


def main(argv):
    if len(argv) == 3 and argv[1] == "--self-test":
        got = violations(argv[2])
        with open(os.path.join(argv[2], "expected.txt"), encoding="utf-8") as f:
            want = sorted(line.strip() for line in f if line.strip())
        if got != want:
            print("include order self-test: expected\n  " + "\n  ".join(want) + "\nbut got\n  " + "\n  ".join(got))
            return 1
        print(f"include order self-test: the {len(want)} planted violations are found, nothing else")
        return 0
    if len(argv) != 2 or not os.path.isdir(argv[1]):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = violations(argv[1])
    for v in found:
        print(v)
    if found:
        print(f"{len(found)} include(s) point upwards; the order is the LAYERS list in {argv[0]}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
