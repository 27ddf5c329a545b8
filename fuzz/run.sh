#!/usr/bin/env bash
# Runs each libFuzzer target for a short while over its corpus (new finds are added to the corpus).
set -euo pipefail
build=${1:-build-fuzz}
here=$(cd "$(dirname "$0")" && pwd)
secs=${FUZZ_SECONDS:-60}
for f in $(find "$build" -maxdepth 3 -type f -name 'fuzz_*' -perm -u+x); do
  name=${f##*/fuzz_}
  mkdir -p "$here/corpus/$name"
  echo "== fuzz $name for ${secs}s"
  "$f" -max_total_time="$secs" "$here/corpus/$name"
done
