#!/usr/bin/env bash
# The whole desktop program idling and typing under Xvfb (bench/pet_desktop.py).
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
exe="$build/kivo-tovli"
[ -x "$exe" ] || { echo "pet_desktop: $exe not built"; exit 0; }
command -v xvfb-run >/dev/null || { echo "pet_desktop: xvfb-run missing"; exit 0; }
xvfb-run -a -s "-screen 0 1920x1080x24 +extension Composite" python3 "$here/pet_desktop.py" "$(cd "$build" && pwd)/kivo-tovli"
