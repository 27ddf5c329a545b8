#!/usr/bin/env bash
# The activity loop at rest: CPU of `kivo-tovli --headless` idling with the loop running (no
# input), next to an idle `sleep` (the floor); and wake-ups per second of the loop's thread while
# the companion is on and while it is switched off.
set -euo pipefail
. "$(dirname "$0")/headless_common.sh"
bench_prologue loop_idle "${1:-build}"
secs=${KIVO_IDLE_SECONDS:-60}
bench_start_headless
invoke() {
  curl -s -X POST -H "X-Kivo-Token: $token" -H "Content-Type: application/json" \
    "http://127.0.0.1:$port/__kivo/invoke" -d "$1" >/dev/null
}
# A fresh home opens the onboarding panel, which pauses the companion: close it.
sleep 1
invoke '{"window":"optimizer","command":"toggle_optimizer_window","args":{"forceOpen":false}}'
sleep 1

loop_thread() {
  for t in /proc/$app/task/*; do
    [ "$(cat "$t/comm")" = kivo-activity ] && { echo "$t"; return; }
  done
}
thread=$(loop_thread)

# CPU over the run, against sleep's own (which is the scheduler's floor for a sleeping process).
sleep $((secs + 30)) &
floor=$!
bench_track $floor
c0=$(ticks $app); f0=$(ticks $floor); w0=$(switches "$thread"); t0=$(now_ns)
sleep "$secs"
c1=$(ticks $app); f1=$(ticks $floor); w1=$(switches "$thread"); t1=$(now_ns)
elapsed=$(awk -v a="$t0" -v b="$t1" 'BEGIN {print (b - a) / 1e9}')
ours=$(pct_of_core $((c1 - c0)) "$elapsed")
theirs=$(pct_of_core $((f1 - f0)) "$elapsed")
wake_on=$(awk -v w=$((w1 - w0)) -v e="$elapsed" 'BEGIN {printf "%.1f", w / e}')

invoke '{"window":"pet","command":"set_companion_enabled","args":{"enabled":false}}'
sleep 1
w0=$(switches "$thread"); t0=$(now_ns)
sleep 10
w1=$(switches "$thread"); t1=$(now_ns)
wake_off=$(awk -v w=$((w1 - w0)) -v a="$t0" -v b="$t1" 'BEGIN {printf "%.1f", w / ((b - a) / 1e9)}')

echo "idle ${secs}s, loop running: kivo-tovli --headless ${ours}% of one core; sleep ${theirs}% (floor)"
awk -v a="$ours" -v b="$theirs" 'BEGIN { if (b > 0) printf "ratio to the floor: %.1fx\n", a / b; else print "ratio to the floor: (floor measured 0 ticks)" }'
echo "loop wake-ups per second: ${wake_on} with the companion on, ${wake_off} with it off (an 8 ms loop: 125)"
