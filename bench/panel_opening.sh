#!/usr/bin/env bash
# Key -> whole card of the panel under Xvfb (bench/panel_opening.py), quiet or with stress-ng at
# three runnable tasks per core, so that the program and the X server are starved too.
#   panel_opening.sh [build] [plain|managed] [quiet|stress] [rounds]
set -euo pipefail
build=${1:-build}
mode=${2:-plain}
load=${3:-quiet}
rounds=${4:-3}
here=$(cd "$(dirname "$0")" && pwd)
exe="$(cd "$build" && pwd)/kivo-tovli"
[ -x "$exe" ] || { echo "panel_opening: $exe not built"; exit 0; }
for tool in Xvfb xdotool hsetroot convert; do
  command -v "$tool" >/dev/null || { echo "panel_opening: $tool missing"; exit 0; }
done
stressor=""
trap '[ -n "$stressor" ] && kill "$stressor" 2>/dev/null; wait' EXIT
if [ "$load" = stress ]; then
  command -v stress-ng >/dev/null || { echo "panel_opening: stress-ng missing"; exit 0; }
  stress-ng --cpu $((3 * $(nproc))) --quiet &
  stressor=$!
fi
KIVO_TEST_LOOPBACK_ONLY=1 sh "$here/../tests/desktop/xvfb_run.sh" -s "-screen 0 1920x1080x24 +extension Composite -noreset" \
  python3 "$here/panel_opening.py" "$exe" "$mode" "$rounds"
