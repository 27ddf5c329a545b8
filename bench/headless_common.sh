# Sourced by the scripts that time `kivo-tovli --headless`: a throw-away home with no desktop,
# clean-up of every process they start, the host's ready line, and readings from /proc.
#   bench_prologue <name> <build-folder>   sets $exe and $work, or ends the script when not built
#   bench_start_headless                   starts the host; sets $app, $port, $token
#   bench_track <pid>                      killed when the script ends
#   ticks <pid>, switches <pid|task-dir>, pct_of_core <ticks> <seconds>, now_ns

bench_pids=()
bench_cleanup() {
  for p in "${bench_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "${work:-}" ] && rm -rf "$work"
}

bench_prologue() {
  local name=$1 build=$2
  exe="$build/kivo-tovli"
  [ -x "$exe" ] || { echo "$name: $exe not built"; exit 0; }
  work=$(mktemp -d)
  trap bench_cleanup EXIT
  export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  unset DISPLAY WAYLAND_DISPLAY
  hz=$(getconf CLK_TCK)
}

bench_track() { bench_pids+=("$1"); }

bench_start_headless() {
  "$exe" --headless >"$work/out" 2>"$work/err" &
  app=$!
  bench_track "$app"
  for _ in $(seq 200); do grep -q '^KIVO_HEADLESS_READY' "$work/out" 2>/dev/null && break; sleep 0.05; done
  port=$(sed -n 's/.*port=\([0-9]*\).*/\1/p' "$work/out")
  token=$(sed -n 's/.*token=\([0-9a-f]*\).*/\1/p' "$work/out")
  [ -n "$port" ] || { echo "no ready line from $exe --headless"; cat "$work/err"; exit 1; }
}

now_ns() { date +%s%N; }
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# Context switches of a process (all its threads) or of one task directory.
switches() {
  local where=$1 sum=0 v f
  [ -d "$where" ] || where="/proc/$where"
  if [ -d "$where/task" ]; then set -- "$where"/task/*/status; else set -- "$where/status"; fi
  for f in "$@"; do
    v=$(awk '/^(voluntary|nonvoluntary)_ctxt_switches/ { s += $2 } END { print s + 0 }' "$f" 2>/dev/null || echo 0)
    sum=$((sum + v))
  done
  echo "$sum"
}
pct_of_core() { awk -v t="$1" -v s="$2" -v hz="$hz" 'BEGIN { printf "%.3f", 100 * t / hz / s }'; }
