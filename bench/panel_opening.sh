#!/usr/bin/env bash
# Key -> whole card of the panel under Xvfb (bench/panel_opening.py), quiet, with stress-ng at
# three runnable tasks per core (so that the program and the X server are starved too), or both
# one after the other; each prints the first/later opening ratio. The first opening comes as soon
# as the panel's priming has ended, or ("settled") once the program's start-up work has settled.
#   panel_opening.sh [build] [plain|managed] [quiet|stress|both] [rounds] [primed|settled]
set -euo pipefail
build=${1:-build}
mode=${2:-plain}
loads=${3:-both}
rounds=${4:-3}
first_at=${5:-primed}
here=$(cd "$(dirname "$0")" && pwd)
exe="$(cd "$build" && pwd)/kivo-tovli"
[ -x "$exe" ] || { echo "panel_opening: $exe not built"; exit 0; }
for tool in Xvfb xdotool hsetroot convert; do
  command -v "$tool" >/dev/null || { echo "panel_opening: $tool missing"; exit 0; }
done
[ "$loads" = both ] && loads="quiet stress"
stressor=""
trap '[ -n "$stressor" ] && kill "$stressor" 2>/dev/null; wait' EXIT
summary=""
for load in $loads; do
  echo "== $mode, $load"
  if [ "$load" = stress ]; then
    command -v stress-ng >/dev/null || { echo "panel_opening: stress-ng missing"; continue; }
    stress-ng --cpu $((3 * $(nproc))) --timeout 1200s --quiet &
    stressor=$!
  fi
  out=$(mktemp)
  KIVO_TEST_LOOPBACK_ONLY=1 sh "$here/../tests/desktop/xvfb_run.sh" -s "-screen 0 1920x1080x24 +extension Composite -noreset" \
    python3 "$here/panel_opening.py" "$exe" "$mode" "$rounds" "$first_at" | tee "$out"
  summary="$summary$mode, $load: $(grep '^first/later opening' "$out" || echo 'first/later opening: -')"$'\n'
  rm -f "$out"
  if [ -n "$stressor" ]; then
    kill "$stressor" 2>/dev/null || true
    wait "$stressor" 2>/dev/null || true
    stressor=""
  fi
done
printf '%s' "$summary"
