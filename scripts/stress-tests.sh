#!/usr/bin/env bash
# Runs one test suite many times while the machine is kept busy, and prints every failure with its
# test name and how many runs it failed in. A test that fails here depends on timing: make it wait
# for the condition it checks instead of re-running it.
#
#   scripts/stress-tests.sh [--runs N] [--load cpu|copies|none] [--build DIR] web|native|e2e [filter]
#
# --load cpu     stress-ng keeps every core busy (the default)
# --load copies  as many copies of the suite as there are cores run at once instead
# filter         web: Vitest file filter; native: ctest -R regex; e2e: test file name
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=10 load=cpu build="$here/build"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --load) load=$2; shift 2 ;;
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    -h|--help) sed -n 2,12p "$0"; exit 0 ;;
    *) break ;;
  esac
done
suite=${1:-}
filter=${2:-}
case "$suite" in web|native|e2e) ;; *) echo "usage: $0 [--runs N] [--load cpu|copies|none] [--build DIR] web|native|e2e [filter]" >&2; exit 2 ;; esac
case "$load" in cpu|copies|none) ;; *) echo "stress-tests: --load is cpu, copies or none" >&2; exit 2 ;; esac

logs=$(mktemp -d "${TMPDIR:-/tmp}/kivo-stress.XXXXXX")
stressor=""
cleanup() {
  [ -n "$stressor" ] && kill "$stressor" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT

if [ "$load" = cpu ]; then
  if ! command -v stress-ng >/dev/null; then
    echo "stress-tests: stress-ng is missing (scripts/bootstrap.sh installs it)" >&2
    exit 1
  fi
  stress-ng --cpu "$(nproc)" --quiet &
  stressor=$!
fi

# One run of the suite; its output goes to the given log, its failed test names to <log>.failed.
run_suite() {
  local log=$1 status=0
  case "$suite" in
    web)
      (cd "$here/web" && npx vitest run --reporter=verbose $filter) >"$log" 2>&1 || status=$?
      grep -E '^ *(×|✗|FAIL) ' "$log" | sed -E 's/^ *(×|✗|FAIL) +//; s/ [0-9]+ms$//' | sort -u >"$log.failed" ;;
    native)
      (cd "$build" && ctest --output-on-failure -j "$(nproc)" ${filter:+-R "$filter"}) >"$log" 2>&1 || status=$?
      grep -E '^\s+[0-9]+ - .* \((Failed|Timeout|SEGFAULT|Subprocess aborted|Child aborted)\)' "$log" |
        sed -E 's/^\s+[0-9]+ - //' | sort -u >"$log.failed" ;;
    e2e)
      bash "$here/tests/e2e/run.sh" "$build" $filter >"$log" 2>&1 || status=$?
      grep -E '^(not ok|✖) ' "$log" | sed -E 's/^(not ok [0-9]+ -|✖) //' | sort -u >"$log.failed" ;;
  esac
  # A run that failed without naming a test (a crash, a hook) still counts, under its log's name.
  if [ $status -ne 0 ] && [ ! -s "$log.failed" ]; then echo "(no test named: see $log)" >"$log.failed"; fi
  return $status
}

copies=1
[ "$load" = copies ] && copies=$(nproc)
failed_runs=0
for i in $(seq "$runs"); do
  pids=()
  for c in $(seq "$copies"); do
    run_suite "$logs/run-$i-$c.log" &
    pids+=($!)
  done
  status=0
  for p in "${pids[@]}"; do wait "$p" || status=1; done
  if [ $status -ne 0 ]; then
    failed_runs=$((failed_runs + 1))
    echo "run $i: FAILED (logs: $logs/run-$i-*.log)"
  else
    echo "run $i: passed"
  fi
done

echo
echo "$suite: $((runs - failed_runs)) of $runs runs passed (load: $load)"
if cat "$logs"/*.failed 2>/dev/null | grep -q .; then
  echo "failures (test, runs it failed in):"
  cat "$logs"/*.failed | sort | uniq -c | sort -rn | awk '{n=$1; $1=""; printf "  %s  x%d\n", substr($0, 2), n}'
fi
[ $failed_runs -eq 0 ]
