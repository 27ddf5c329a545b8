#!/bin/sh
# Runs a command on a virtual X server with its own session bus (the accessibility bus launcher
# starts on demand from it), for the tests that read other programs through AT-SPI. Skips (77)
# where that cannot be had.
for tool in Xvfb xauth xdpyinfo dbus-run-session; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
if [ ! -x /usr/libexec/at-spi-bus-launcher ]; then
  echo "SKIP: at-spi2-core (the accessibility bus launcher) is not installed"
  exit 77
fi
unset NO_AT_BRIDGE
# The session's desktop settings live in memory: turning accessibility on in a test never reaches the
# settings of the user running it, and every session starts with it off.
export GSETTINGS_BACKEND=memory
# KIVO_XVFB_SCREEN sets the screen (default 1280x800x24).
exec sh "$(dirname "$0")/xvfb_run.sh" -s "-screen 0 ${KIVO_XVFB_SCREEN:-1280x800x24} +extension Composite" \
  dbus-run-session -- "$@"
