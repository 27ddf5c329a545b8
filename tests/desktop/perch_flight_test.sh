#!/bin/sh
# Runs the perch flight test on a virtual X server with its own session bus, so that the
# accessibility bus starts on demand for the test application and the program. Skips (77) where
# that cannot be had.
program=$1
test_app=$2
for tool in xvfb-run dbus-run-session python3 xdotool xwininfo import; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
if [ ! -x /usr/libexec/at-spi-bus-launcher ]; then
  echo "SKIP: at-spi2-core (the accessibility bus launcher) is not installed"
  exit 77
fi
here=$(dirname "$0")
exec xvfb-run -a -s "-screen 0 1920x1080x24 +extension Composite" dbus-run-session -- \
  python3 "$here/perch_flight_test.py" "$program" "$test_app"
