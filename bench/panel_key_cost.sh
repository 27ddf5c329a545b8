#!/usr/bin/env bash
# CPU per key typed into the panel against its floor (a bare WebKit text field beside the pet's
# sheet animating in the same web process, faster while keys come, as the pet answers typing; and
# the still floor, whose sheet keeps its pace), quiet and under stress-ng, in one run under Xvfb
# (bench/panel_key_cost.py).
#   panel_key_cost.sh [build] [rounds]
# KIVO_KEY_COST_EXE measures another build of the program against this build's floor.
set -euo pipefail
build=${1:-build}
rounds=${2:-2}
here=$(cd "$(dirname "$0")" && pwd)
exe=$(cd "$(dirname "${KIVO_KEY_COST_EXE:-$build/kivo-tovli}")" && pwd)/$(basename "${KIVO_KEY_COST_EXE:-kivo-tovli}")
floor="$(cd "$build" && pwd)/kivo_webkit_floor"
sheet="$(cd "$build" && pwd)/generated/web/sprites/idle_loop.webp"
[ -x "$exe" ] || { echo "panel_key_cost: $exe not built"; exit 0; }
[ -x "$floor" ] || { echo "panel_key_cost: kivo_webkit_floor not built"; exit 0; }
for tool in Xvfb xdotool stress-ng; do
  command -v "$tool" >/dev/null || { echo "panel_key_cost: $tool missing"; exit 0; }
done
KIVO_TEST_LOOPBACK_ONLY=1 sh "$here/../tests/desktop/xvfb_run.sh" -s "-screen 0 1920x1080x24 +extension Composite" \
  python3 "$here/panel_key_cost.py" "$exe" "$floor" "$sheet" "$rounds"
