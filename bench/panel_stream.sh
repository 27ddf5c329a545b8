#!/usr/bin/env bash
# The optimizer page showing a 20,000-character streamed answer (see panel_stream.mjs).
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
exe=$(cd "$build" && pwd)/kivo-tovli
[ -x "$exe" ] || { echo "panel_stream: $exe not built"; exit 0; }
[ -x "${KIVO_CHROMIUM:-/usr/bin/chromium}" ] || { echo "panel_stream: no chromium"; exit 0; }
KIVO_TEST_LOOPBACK_ONLY=1 KIVO_E2E_WEB_DIST="$(dirname "$exe")/web-dist" node "$here/panel_stream.mjs" "$exe"
