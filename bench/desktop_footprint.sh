#!/usr/bin/env bash
# What the desktop build costs on screen, next to floors that do the same work: under Xvfb with a
# throw-away home, each case of ours runs beside a bare GTK+WebKit program set up like ours
# (kivo_webkit_floor: same rendering environment, web context, module and process model, two views):
#   settled  the pet dozing/idling after its walks (onboarding done, 95 s after start)
#            vs two views, one drawing a 180 x 220 sheet frame at 15 fps, a batch to each every 224 ms
#   typing   XTest typing vs the same at 60 fps with a batch to the drawing view every 8 ms
#   memory   PSS of the settled case vs two views with the program's fonts and one sheet decoded
#   mapped   exec -> pet window mapped vs exec -> the settled floor's first window mapped, over
#            KIVO_FOOTPRINT_LAUNCHES (4) launch pairs a round, ours and the floor's interleaved
#   front    the settled pet with an accessible GTK text application in front (its text view
#            focused; the session's accessibility bus switched on) vs the settled floor with the
#            same application in front; the application's own CPU is measured apart (beside ours
#            and beside the floor) and the case is also given over the settled case of its round
#   front-off  the same with auto-perch switched off
#   front-bare the same with auto-perch and the magic optimizer's offer switched off (not run unless
#            named in KIVO_FOOTPRINT_CASES)
# For each: CPU of the whole process tree (threads and processes that ended in the span included)
# as % of one core, PSS per process and in total, wake-ups per second of every thread grouped by
# process and name; ratios ours / floor with their spread over the runs.
# Rerun: `make bench`, or just this: `bash bench/desktop_footprint.sh build`.
# KIVO_FOOTPRINT_RUNS (3) rounds, each running every case once, floors and ours interleaved;
# KIVO_FOOTPRINT_SECONDS (60) each measured span; KIVO_FOOTPRINT_SETTLE (10) the wait after the
# window maps; KIVO_FOOTPRINT_CASES (settled,typing,mapped,front,front-off) which cases; KIVO_FOOTPRINT_BATCH_BYTES the
# floors' batch size (the program's per-tick batch); KIVO_FOOTPRINT_SMAPS=N lists each process's
# N largest mappings by PSS; KIVO_FOOTPRINT_COMPOSITOR=picom runs both under a compositing manager,
# as most desktops are (without one the pet shapes its window to its painted pixels after every
# paint, work the floors do not do); KIVO_FOOTPRINT_EXE measures another build of the program against this
# build's floors (before/after comparisons).
# `--soak MINUTES [build]` instead: the long run of bench/desktop_soak.py (PSS per process over
# typing bursts and idle stretches: start, end, peak, slope).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" = "--soak" ]; then
  KIVO_BENCH_DIR=$here exec python3 "$here/desktop_soak.py" "${2:-30}" "${3:-build}"
fi
build=${1:-build}
exe=${KIVO_FOOTPRINT_EXE:-$build/kivo-tovli}
floor="$build/kivo_webkit_floor"
sheet="$build/generated/web/sprites/idle_loop.webp"
front_app="$build/tests/desktop/kivo_atspi_test_app"
[ -x "$exe" ] || { echo "desktop footprint: $exe not built"; exit 0; }
[ -x "$floor" ] || { echo "desktop footprint: kivo_webkit_floor not built"; exit 0; }
[ -f "$sheet" ] || { echo "desktop footprint: $sheet not generated"; exit 0; }
for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "desktop footprint: $tool is needed"; exit 0; }
done
KIVO_BENCH_DIR=$here exec python3 "$here/desktop_footprint.py" "$exe" "$floor" "$sheet" "$front_app"
