#!/usr/bin/env bash
# Runs each libFuzzer target for a short while over its seeds. New finds and crash files go to the
# build directory (fuzz-corpus/<name>, fuzz-artifacts/), so the hand-made seeds here stay as they are;
# copy a small interesting find into fuzz/corpus/<name> by hand.
set -euo pipefail
build=${1:-build-fuzz}
here=$(cd "$(dirname "$0")" && pwd)
secs=${FUZZ_SECONDS:-60}
build=$(cd "$build" && pwd)
status=0
for f in $(find "$build" -maxdepth 3 -type f -name 'fuzz_*' -perm -u+x | sort); do
  name=${f##*/fuzz_}
  found="$build/fuzz-corpus/$name"
  artifacts="$build/fuzz-artifacts/$name/"
  mkdir -p "$found" "$artifacts" "$here/corpus/$name"
  echo "== fuzz $name for ${secs}s"
  if ! "$f" -max_total_time="$secs" -artifact_prefix="$artifacts" "$found" "$here/corpus/$name"; then
    echo "== fuzz $name failed; inputs in $artifacts" >&2
    status=1
  fi
done
exit $status
