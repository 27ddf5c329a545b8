#!/usr/bin/env bash
# The panel's and the pet page's ready time with 7 MiB of custom art kept against none (see
# kept_art_pages.mjs).
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
exe=$(cd "$build" && pwd)/kivo-tovli
[ -x "$exe" ] || { echo "kept_art_pages: $exe not built"; exit 0; }
[ -x "${KIVO_CHROMIUM:-/usr/bin/chromium}" ] || { echo "kept_art_pages: no chromium"; exit 0; }
KIVO_E2E_WEB_DIST="$(dirname "$exe")/web-dist" exec node "$here/kept_art_pages.mjs" "$(dirname "$exe")"
