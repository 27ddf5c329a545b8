#!/usr/bin/env bash
# The pet page's drawing cost in Chromium, idle and typing (bench/pet_page_bench.mjs starts its own
# `kivo-tovli --headless` in a throw-away home).
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
[ -x "$build/kivo-tovli" ] || { echo "pet_page: $build/kivo-tovli not built"; exit 0; }
[ -x "${KIVO_CHROMIUM:-/usr/bin/chromium}" ] || { echo "pet_page: no chromium"; exit 0; }
exec node "$here/pet_page_bench.mjs" "$build"
