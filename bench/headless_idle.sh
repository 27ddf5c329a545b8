#!/usr/bin/env bash
# What `kivo-tovli --headless` costs while nobody uses it: one page polling an invoke every 3 s over
# a kept-alive connection, with its event stream open. Prints the process's CPU as % of one core
# and its wake-ups per second over KIVO_IDLE_SECONDS (default 30), next to an idle `sleep`.
set -euo pipefail
. "$(dirname "$0")/headless_common.sh"
bench_prologue "headless idle" "${1:-build}"
seconds=${KIVO_IDLE_SECONDS:-30}
command -v python3 >/dev/null || { echo "headless idle: python3 is needed for the polling page"; exit 0; }
bench_start_headless

python3 - "$port" "$token" <<'PY' &
import http.client, json, socket, sys, threading, time
port, token = int(sys.argv[1]), sys.argv[2]
def stream():
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(f"GET /__kivo/events?window=pet&token={token} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
    while s.recv(65536):
        pass
threading.Thread(target=stream, daemon=True).start()
c = http.client.HTTPConnection("127.0.0.1", port)
body = json.dumps({"window": "pet", "command": "get_companion_enabled", "args": {}})
while True:
    c.request("POST", "/__kivo/invoke", body, {"X-Kivo-Token": token, "Content-Type": "application/json", "Host": f"127.0.0.1:{port}"})
    c.getresponse().read()
    time.sleep(3)
PY
bench_track $!
sleep "${seconds}" &
floor=$!
bench_track $floor

sleep 2  # past start-up and the first poll
t0=$(ticks "$app"); w0=$(switches "$app"); f0=$(ticks "$floor"); s0=$(now_ns)
sleep $((seconds - 4))
t1=$(ticks "$app"); w1=$(switches "$app"); f1=$(ticks "$floor"); s1=$(now_ns)
awk -v t=$((t1 - t0)) -v f=$((f1 - f0)) -v w=$((w1 - w0)) -v ns=$((s1 - s0)) -v hz="$hz" 'BEGIN {
  s = ns / 1e9
  printf "idle with one polling page: %.3f %% of a core, %.1f wake-ups/s | idle sleep %.3f %% | goal 0.3 %% | ratio to goal %.2fx\n",
         100 * t / hz / s, w / s, 100 * f / hz / s, (100 * t / hz / s) / 0.3
}'
