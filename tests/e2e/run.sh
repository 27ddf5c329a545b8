#!/usr/bin/env bash
# End-to-end tests: starts `<builddir>/kivo-tovli --headless` with its files in a temporary home,
# waits for its ready line, runs the Playwright tests in Chromium against it and stops it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" 2>/dev/null && pwd || true)
bin="$build/kivo-tovli"

if [ -z "$build" ] || [ ! -x "$bin" ]; then
  echo "e2e: skipped: ${1:-build}/kivo-tovli is not built, so there is no headless host to test against"
  exit 0
fi
if [ ! -f "$build/web-dist/pet.html" ]; then
  echo "e2e: $build/web-dist has no built pages (build the target kivo_web_dist)" >&2
  exit 1
fi
chromium=${KIVO_CHROMIUM:-/usr/bin/chromium}
if [ ! -x "$chromium" ]; then
  echo "e2e: $chromium is missing (scripts/bootstrap.sh installs it)" >&2
  exit 1
fi

# Each test file gets a host of its own with fresh files: a file that customises the panel or
# changes preferences must not decide what the next one sees.
work_root=$(mktemp -d "${TMPDIR:-/tmp}/kivo-e2e.XXXXXX")
app_pid=""
stop_app() {
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
    kill "$app_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$app_pid" 2>/dev/null || true
  fi
  app_pid=""
}
cleanup() {
  stop_app
  rm -rf "$work_root"
}
trap cleanup EXIT

# The program's own update check must never leave this machine during the tests.
export KIVO_TEST_LOOPBACK_ONLY=1

failed=0
for test_file in "$here"/*.test.mjs; do
  work="$work_root/$(basename "$test_file" .test.mjs)"
  mkdir -p "$work/home" "$work/config" "$work/cache"
  HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
    "$bin" --headless >"$work/stdout" 2>"$work/stderr" &
  app_pid=$!

  ready=""
  for _ in $(seq 200); do
    ready=$(grep -m1 '^KIVO_HEADLESS_READY ' "$work/stdout" 2>/dev/null || true)
    [ -n "$ready" ] && break
    if ! kill -0 "$app_pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [ -z "$ready" ]; then
    echo "e2e: kivo-tovli --headless printed no ready line within 20 s" >&2
    cat "$work/stderr" >&2 || true
    exit 1
  fi
  port=$(sed -n 's/.*port=\([0-9]*\).*/\1/p' <<<"$ready")
  token=$(sed -n 's/.*token=\([0-9a-f]*\).*/\1/p' <<<"$ready")

  KIVO_E2E_BASE="http://127.0.0.1:$port" KIVO_E2E_TOKEN="$token" KIVO_E2E_WEB_DIST="$build/web-dist" \
    KIVO_CHROMIUM="$chromium" node --test --test-concurrency=1 "$test_file" || failed=1
  stop_app
done
exit $failed
