#!/usr/bin/env bash
# Start-up cost: exec of `kivo-tovli --headless` to its ready line, next to a minimal HTTP server
# (Python's http.server) to its own; and exec to exit of the commands that never show a desktop
# (--version, --has-desktop), next to /bin/true (also the ready line's floor when there is no python3).
set -euo pipefail
. "$(dirname "$0")/headless_common.sh"
bench_prologue startup "${1:-build}"
runs=${KIVO_STARTUP_RUNS:-10}

# Mean microseconds from exec to the first line on standard output.
to_first_line() {
  local total=0 start end line
  for _ in $(seq "$runs"); do
    start=$(now_ns)
    coproc PROG { exec "$@" 2>/dev/null; }
    read -r line <&"${PROG[0]}"
    end=$(now_ns)
    kill "$PROG_PID" 2>/dev/null || true
    wait "$PROG_PID" 2>/dev/null || true
    [ -n "$line" ] || { echo "startup: $1 printed nothing" >&2; exit 1; }
    total=$((total + end - start))
  done
  echo $((total / runs / 1000))
}

# Mean microseconds from exec to exit.
to_exit() {
  local total=0 start end
  for _ in $(seq "$runs"); do
    start=$(now_ns)
    "$@" >/dev/null 2>&1 || true
    end=$(now_ns)
    total=$((total + end - start))
  done
  echo $((total / runs / 1000))
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

floor=$(to_exit /bin/true)
ready=$(to_first_line "$exe" --headless)
if command -v python3 >/dev/null; then
  peer=$(to_first_line python3 -u -m http.server 0 --bind 127.0.0.1)
  echo "exec -> ready line: kivo-tovli --headless ${ready} us | python3 http.server ${peer} us | ratio $(ratio "$ready" "$peer")x (${runs} runs)"
else
  echo "exec -> ready line: kivo-tovli --headless ${ready} us | /bin/true ${floor} us | ratio $(ratio "$ready" "$floor")x (no python3 to compare with)"
fi
for flag in --version --has-desktop; do
  took=$(to_exit "$exe" "$flag")
  echo "exec -> exit: kivo-tovli ${flag} ${took} us | /bin/true ${floor} us | ratio $(ratio "$took" "$floor")x"
done
