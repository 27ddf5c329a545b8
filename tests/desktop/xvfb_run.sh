#!/bin/sh
# Runs a command on an Xvfb of its own: xvfb_run.sh [-s "server arguments"] command [args...].
# The server picks a free display number itself (-displayfd, which binds the display's socket
# atomically): xvfb-run -a probes lock files first, so two runs starting together could both pick
# one number and one test found no display. A server that still dies after naming its number is
# started again. Only clients holding the cookie in our own directory may connect.
server_args=""
if [ "$1" = "-s" ]; then
  server_args=$2
  shift 2
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/kivo-xvfb.XXXXXX") || exit 1
server=""
stop_server() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  server=""
}
trap 'stop_server; rm -rf "$dir"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# The server takes every cookie in its file, whatever display the entry names.
cookie=$(mcookie)
: > "$dir/server-auth"
xauth -q -f "$dir/server-auth" add :0 . "$cookie" || exit 1
answers() {
  kill -0 "$server" 2>/dev/null && XAUTHORITY="$dir/auth" xdpyinfo -display ":$display" >/dev/null 2>&1
}
attempt=0
while :; do
  attempt=$((attempt + 1))
  if [ "$attempt" -gt 5 ]; then
    echo "xvfb_run: Xvfb did not start:" >&2
    cat "$dir/log" >&2
    exit 1
  fi
  rm -f "$dir/display"
  mkfifo "$dir/display" || exit 1
  # shellcheck disable=SC2086
  # -noreset: without it the server resets when its last client leaves (the readiness probe below), and
  # a program connecting during that reset on a busy machine finds no display.
  Xvfb -displayfd 3 -nolisten tcp -noreset -auth "$dir/server-auth" $server_args 3>"$dir/display" 2>"$dir/log" &
  server=$!
  display=$(head -n 1 < "$dir/display")
  if [ -n "$display" ]; then
    : > "$dir/auth"
    xauth -q -f "$dir/auth" add ":$display" . "$cookie"
    tries=0
    while [ "$tries" -lt 50 ] && ! answers; do
      tries=$((tries + 1))
      sleep 0.1
    done
    # Alive a moment later too: a server that lost its number exits right after naming it.
    if answers; then
      sleep 0.1
      kill -0 "$server" 2>/dev/null && break
    fi
  fi
  stop_server
done

# The agent bridge of the programs under test listens where no other test's does: display numbers
# are unique among the running servers, and the port lies below the kernel's ephemeral range.
: "${KIVO_AGENT_BRIDGE_SOCKET:=$dir/agent-bridge.sock}" "${KIVO_AGENT_BRIDGE_PORT:=$((20000 + display))}"
export KIVO_AGENT_BRIDGE_SOCKET KIVO_AGENT_BRIDGE_PORT
DISPLAY=":$display" XAUTHORITY="$dir/auth" "$@"
status=$?
exit "$status"
