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

# A throw-away certificate authority for tests that serve update manifests over HTTPS on loopback:
# the program trusts it through its test-only CA bundle variable, the tests serve with its server key.
tls="$work_root/tls"
mkdir -p "$tls"
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' >"$tls/ext.cnf"
if openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=kivo-e2e-ca \
     -keyout "$tls/ca.key" -out "$tls/ca.pem" 2>/dev/null &&
   openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1 \
     -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null &&
   openssl x509 -req -days 2 -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial \
     -extfile "$tls/ext.cnf" -out "$tls/server.pem" 2>/dev/null; then
  export KIVO_TEST_CA_BUNDLE="$tls/ca.pem" KIVO_E2E_TLS_CERT="$tls/server.pem" KIVO_E2E_TLS_KEY="$tls/server.key"
fi

failed=0
# A second argument picks the files to run by name (`run.sh build pet-events`).
for test_file in "$here"/${2:-*}.test.mjs; do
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
  token=$(sed -n 's/.*token=\([0-9a-f]*\).*/\1/p' <<<"$ready")
  # The pages' address: a host name of their own (<random>.localhost:<port>).
  base=$(sed -n 's/.* url=\(http:[^ ]*\).*/\1/p' <<<"$ready")

  KIVO_E2E_BASE="$base" KIVO_E2E_TOKEN="$token" KIVO_E2E_WEB_DIST="$build/web-dist" \
    KIVO_CHROMIUM="$chromium" node --test --test-concurrency=1 "$test_file" || failed=1
  stop_app
done
exit $failed
