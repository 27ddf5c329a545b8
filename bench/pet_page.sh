#!/usr/bin/env bash
# The pet page's drawing cost in Chromium: starts `kivo-tovli --headless` in a throw-away home and
# runs bench/pet_page_bench.mjs against it (idle and typing, 10 s each).
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
exe="$build/kivo-tovli"
[ -x "$exe" ] || { echo "pet_page: $exe not built"; exit 0; }
[ -x "${KIVO_CHROMIUM:-/usr/bin/chromium}" ] || { echo "pet_page: no chromium"; exit 0; }
work=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$pid" ] && wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/config" "$work/cache"
HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" KIVO_TEST_LOOPBACK_ONLY=1 \
  "$exe" --headless >"$work/out" 2>/dev/null &
pid=$!
for _ in $(seq 100); do grep -q '^KIVO_HEADLESS_READY ' "$work/out" && break; sleep 0.1; done
read -r port token < <(sed -nE 's/^KIVO_HEADLESS_READY port=([0-9]+) token=([0-9a-f]+)$/\1 \2/p' "$work/out")
[ -n "${port:-}" ] || { echo "pet_page: the host did not become ready"; exit 1; }
node "$here/pet_page_bench.mjs" "http://127.0.0.1:$port" "$token"
