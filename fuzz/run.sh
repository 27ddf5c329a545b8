#!/usr/bin/env bash
# Runs each libFuzzer target for a short while over its seeds and prints, per target, the coverage
# it reached and how many inputs it ran. New finds and crash files go to the build directory
# (fuzz-corpus/<name>, fuzz-artifacts/), so the hand-made seeds here stay as they are; copy a small
# interesting find into fuzz/corpus/<name> by hand.
set -euo pipefail
build=${1:-build-fuzz}
here=$(cd "$(dirname "$0")" && pwd)
secs=${FUZZ_SECONDS:-60}
build=$(cd "$build" && pwd)
status=0
summary=()
for f in $(find "$build" -maxdepth 3 -type f -name 'fuzz_*' -perm -u+x | sort); do
  name=${f##*/fuzz_}
  found="$build/fuzz-corpus/$name"
  artifacts="$build/fuzz-artifacts/$name/"
  log="$build/fuzz-logs/$name.log"
  mkdir -p "$found" "$artifacts" "$here/corpus/$name" "$build/fuzz-logs"
  echo "== fuzz $name for ${secs}s (log: $log)"
  result=ok
  if ! "$f" -max_total_time="$secs" -print_final_stats=1 -artifact_prefix="$artifacts" \
      "$found" "$here/corpus/$name" >"$log" 2>&1; then
    echo "== fuzz $name failed; inputs in $artifacts" >&2
    tail -n 30 "$log" >&2
    result=FAILED
    status=1
  fi
  # The last status line carries the coverage; the final stats the number of runs and their rate.
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n 1 | awk '{print $2" edges, "$4" features"}')
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  summary+=("$(printf '%-20s %-8s coverage %-28s executions %-10s (%s/s)' "$name" "$result" "${cov:-?}" "${runs:-?}" "${rate:-?}")")
done
echo "== fuzz summary"
printf '%s\n' "${summary[@]}"
exit $status
