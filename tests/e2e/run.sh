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
  local pid
  for pid in $(jobs -p); do kill "$pid" 2>/dev/null || true; done
  for pid in $(cat "$work_root"/*/host.pid 2>/dev/null); do
    app_pid=$pid
    stop_app
  done
  wait 2>/dev/null || true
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

# The files run side by side, each on a host of its own (its home, its port, its agent bridge),
# KIVO_E2E_JOBS at once (by default three in four cores, at least two: the files mostly wait on
# their pages and timers, and half the cores left the run twice as long as its longest file).
jobs=${KIVO_E2E_JOBS:-$(( $(nproc) * 3 / 4 > 2 ? $(nproc) * 3 / 4 : 2 ))}
[ "$jobs" -ge 1 ] 2>/dev/null || jobs=1

# Loopback ports no one listens on right now, distinct from one another.
free_ports() {
  node "$here/ports.mjs" "$1"
}

# How long one file may run (seconds, KIVO_E2E_FILE_LIMIT) before it fails by name, with the test it
# was in, and everything it started is stopped: one hang must not run the whole suite into CI's limit.
file_limit=${KIVO_E2E_FILE_LIMIT:-900}

# The pids of process $1 and of everything it started, its browsers' process groups included.
tree_of() {
  ps -e -o pid=,ppid= | awk -v root="$1" '
    { kids[$2] = kids[$2] " " $1 }
    END {
      queue = root
      while (queue != "") {
        n = split(queue, level, " ")
        queue = ""
        for (i = 1; i <= n; i++) { print level[i]; queue = queue kids[level[i]] }
      }
    }'
}

# Ends process $1 and everything it started: asked first, killed after 5 s.
stop_tree() {
  local pids pid
  [ -n "$1" ] || return 0
  pids=$(tree_of "$1")
  # shellcheck disable=SC2086
  kill $pids 2>/dev/null || true
  for _ in $(seq 50); do
    for pid in $pids; do kill -0 "$pid" 2>/dev/null && break; pid=""; done
    [ -n "$pid" ] || return 0
    sleep 0.1
  done
  # shellcheck disable=SC2086
  kill -9 $pids $(tree_of "$1") 2>/dev/null || true
}

# Waits at most $2 seconds for the background process $1; false if it still runs then.
wait_within() {
  local end=$((SECONDS + $2))
  while kill -0 "$1" 2>/dev/null; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.5
  done
}

# One test file against its own host; its output goes to standard output, its host's pid to
# <work>/host.pid (so that an interrupted run can stop it).
run_file() {
  local test_file=$1 ready="" token base host_port own_port
  # Not local: the exit trap below runs after this function, in the same background shell.
  work="$work_root/$(basename "$test_file" .test.mjs)"
  mkdir -p "$work/home" "$work/config" "$work/cache"
  read -r host_port own_port < <(free_ports 2)
  # The well-known agent bridge address is one per machine: the shared host and the hosts a test
  # starts itself (which inherit the test's environment) each get one of their own.
  HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
    KIVO_AGENT_BRIDGE_PORT="$host_port" KIVO_AGENT_BRIDGE_SOCKET="$work/host-bridge.sock" \
    "$bin" --headless >"$work/stdout" 2>"$work/stderr" &
  app_pid=$!
  echo "$app_pid" >"$work/host.pid"
  trap 'stop_app; rm -f "$work/host.pid"' EXIT

  for _ in $(seq 200); do
    ready=$(grep -m1 '^KIVO_HEADLESS_READY ' "$work/stdout" 2>/dev/null || true)
    [ -n "$ready" ] && break
    if ! kill -0 "$app_pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [ -z "$ready" ]; then
    echo "e2e: kivo-tovli --headless printed no ready line within 20 s"
    cat "$work/stderr" || true
    return 1
  fi
  token=$(sed -n 's/.*token=\([0-9a-f]*\).*/\1/p' <<<"$ready")
  # The pages' address: a host name of their own (<random>.localhost:<port>).
  base=$(sed -n 's/.* url=\(http:[^ ]*\).*/\1/p' <<<"$ready")

  local status=0 stuck
  KIVO_E2E_BASE="$base" KIVO_E2E_TOKEN="$token" KIVO_E2E_WEB_DIST="$build/web-dist" KIVO_CHROMIUM="$chromium" \
    KIVO_AGENT_BRIDGE_PORT="$own_port" KIVO_AGENT_BRIDGE_SOCKET="$work/bridge.sock" \
    node --test --test-concurrency=1 --test-reporter=tap --test-reporter-destination=stdout \
      --test-reporter="$here/running-test.mjs" --test-reporter-destination="$work/running" "$test_file" &
  # Not local either, for the same trap.
  tests_pid=$!
  trap 'stop_tree "$tests_pid"; stop_app; rm -f "$work/host.pid"' EXIT
  if ! wait_within "$tests_pid" "$file_limit"; then
    stuck=$(tail -n 1 "$work/running" 2>/dev/null || true)
    if [ -n "$stuck" ]; then stuck="in the test \"$stuck\""
    elif [ -s "$work/running" ]; then stuck="after its tests ended (something they started kept it running)"
    else stuck="before its first test"; fi
    echo "e2e: $(basename "$test_file" .test.mjs) ran out of its $file_limit s $stuck: stopped with its host and browsers"
    return 1
  fi
  wait "$tests_pid" || status=$?
  tests_pid=""
  return $status
}

# Prints a finished file's output in one piece and counts it.
declare -A name_of started_at
running=0 files=0 failed_files=()
reap() {
  local pid="" status=0 name log
  wait -n -p pid || status=$?
  [ -n "$pid" ] || return 0
  name=${name_of[$pid]}
  log="$work_root/$name.log"
  running=$((running - 1))
  cat "$log"
  if [ "$status" -ne 0 ]; then failed_files+=("$name"); fi
  echo "e2e: $name $([ "$status" -eq 0 ] && echo passed || echo FAILED) in $(( $(date +%s) - ${started_at[$pid]} )) s"
}

# The files that take longest start first, so that none of them is left to run alone at the end
# (pet-page waits out the desktop's 90 s idle time); the rest follow by name.
long_first=(pet-page page-storage ended-run-storage full-hub panel host-isolation update-replay another-user self-update
  locale-and-frame earlier-port-holder pet-2x tabs-without-shared-workers call-on-its-way many-tabs page-storage-long-tab
  outage-port-holder)
ordered=()
for name in "${long_first[@]}"; do ordered+=("$here/$name.test.mjs"); done
for test_file in "$here"/*.test.mjs; do
  [[ " ${long_first[*]} " == *" $(basename "$test_file" .test.mjs) "* ]] || ordered+=("$test_file")
done

for test_file in "${ordered[@]}"; do
  [ -f "$test_file" ] || continue
  # A second argument picks the files to run by name (`run.sh build pet-events`).
  # shellcheck disable=SC2053
  [[ $(basename "$test_file" .test.mjs) == ${2:-*} ]] || continue
  while [ "$running" -ge "$jobs" ]; do reap; done
  name=$(basename "$test_file" .test.mjs)
  run_file "$test_file" >"$work_root/$name.log" 2>&1 &
  name_of[$!]=$name
  started_at[$!]=$(date +%s)
  running=$((running + 1)) files=$((files + 1))
done
while [ "$running" -gt 0 ]; do reap; done

echo "e2e: $((files - ${#failed_files[@]})) passed, ${#failed_files[@]} failed (test files)${failed_files:+: ${failed_files[*]}}"
[ "${#failed_files[@]}" -eq 0 ]
