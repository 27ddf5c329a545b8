#!/bin/sh
# Runs the perch flight test on a full-HD virtual X server with its own session bus, so that the
# accessibility bus starts on demand for the test application and the program. Skips (77) where
# that cannot be had.
for tool in python3 xdotool xwininfo import; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
here=$(dirname "$0")
KIVO_XVFB_SCREEN=1920x1080x24 exec sh "$here/a11y_session.sh" python3 "$here/perch_flight_test.py" "$@"
