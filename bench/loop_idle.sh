#!/usr/bin/env bash
# The activity loop at rest: CPU of `kivo-tovli --headless` idling with the loop running (no
# input), next to an idle `sleep` (the floor); and wake-ups per second of the loop's thread while
# the companion is on and while it is switched off.
set -euo pipefail
build=${1:-build}
secs=${KIVO_IDLE_SECONDS:-60}
exe="$build/kivo-tovli"
[ -x "$exe" ] || { echo "loop_idle: $exe not built"; exit 0; }
work=$(mktemp -d)
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
hz=$(getconf CLK_TCK)

"$exe" --headless > "$work/out" 2>/dev/null &
pid=$!
sleep 60 &
floor=$!
trap 'kill $pid $floor 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do grep -q READY "$work/out" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/.*port=\([0-9]*\).*/\1/p' "$work/out")
token=$(sed -n 's/.*token=\([0-9a-f]*\).*/\1/p' "$work/out")
invoke() {
  curl -s -X POST -H "X-Kivo-Token: $token" -H "Content-Type: application/json" \
    "http://127.0.0.1:$port/__kivo/invoke" -d "$1" >/dev/null
}
# A fresh home opens the onboarding panel, which pauses the companion: close it.
sleep 1
invoke '{"window":"optimizer","command":"toggle_optimizer_window","args":{"forceOpen":false}}'
sleep 1

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
loop_thread() {
  for t in /proc/$pid/task/*; do
    [ "$(cat "$t/comm")" = kivo-activity ] && { echo "$t"; return; }
  done
}
switches() { awk '/ctxt_switches/ {s += $2} END {print s}' "$1/status"; }
thread=$(loop_thread)

# CPU over the run, against sleep's own (which is the scheduler's floor for a sleeping process).
kill $floor 2>/dev/null || true
sleep $((secs + 30)) &
floor=$!
c0=$(ticks $pid); f0=$(ticks $floor); w0=$(switches "$thread"); t0=$(date +%s%N)
sleep "$secs"
c1=$(ticks $pid); f1=$(ticks $floor); w1=$(switches "$thread"); t1=$(date +%s%N)
elapsed=$(awk -v a="$t0" -v b="$t1" 'BEGIN {print (b - a) / 1e9}')
ours=$(awk -v c=$((c1 - c0)) -v hz="$hz" -v e="$elapsed" 'BEGIN {printf "%.3f", 100 * c / hz / e}')
theirs=$(awk -v c=$((f1 - f0)) -v hz="$hz" -v e="$elapsed" 'BEGIN {printf "%.3f", 100 * c / hz / e}')
wake_on=$(awk -v w=$((w1 - w0)) -v e="$elapsed" 'BEGIN {printf "%.1f", w / e}')

invoke '{"window":"pet","command":"set_companion_enabled","args":{"enabled":false}}'
sleep 1
w0=$(switches "$thread"); t0=$(date +%s%N)
sleep 10
w1=$(switches "$thread"); t1=$(date +%s%N)
wake_off=$(awk -v w=$((w1 - w0)) -v a="$t0" -v b="$t1" 'BEGIN {printf "%.1f", w / ((b - a) / 1e9)}')

echo "idle ${secs}s, loop running: kivo-tovli --headless ${ours}% of one core; sleep ${theirs}% (floor)"
awk -v a="$ours" -v b="$theirs" 'BEGIN { if (b > 0) printf "ratio to the floor: %.1fx\n", a / b; else print "ratio to the floor: (floor measured 0 ticks)" }'
echo "loop wake-ups per second: ${wake_on} with the companion on, ${wake_off} with it off (an 8 ms loop: 125)"
