#!/usr/bin/env bash
# Time from process start to the headless host's ready line, averaged over N runs.
set -euo pipefail
build=${1:-build}
runs=${KIVO_STARTUP_RUNS:-10}
exe="$build/kivo-tovli"
[ -x "$exe" ] || { echo "startup: $exe not built"; exit 0; }
export XDG_CONFIG_HOME=$(mktemp -d) XDG_CACHE_HOME=$(mktemp -d)
trap 'rm -rf "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"' EXIT
total=0
for i in $(seq "$runs"); do
  start=$(date +%s%N)
  coproc KIVO { exec "$exe" --headless 2>/dev/null; }
  read -r line <&"${KIVO[0]}"
  end=$(date +%s%N)
  kill "$KIVO_PID" 2>/dev/null || true
  wait "$KIVO_PID" 2>/dev/null || true
  case "$line" in KIVO_HEADLESS_READY*) ;; *) echo "startup: unexpected first line: $line"; exit 1 ;; esac
  total=$((total + end - start))
done
mean_us=$((total / runs / 1000))
echo "startup to ready line: mean ${mean_us} us over ${runs} runs"
