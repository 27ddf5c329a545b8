#!/bin/sh
# Runs the magic shortcut's desktop test on a virtual X server with its own session bus (the
# accessibility bus launcher starts on demand from it). Skips (77) where that cannot be had.
program=$1
field_app=$2
for tool in xvfb-run dbus-run-session xdotool gdbus; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
if [ ! -x /usr/libexec/at-spi-bus-launcher ]; then
  echo "SKIP: at-spi2-core (the accessibility bus launcher) is not installed"
  exit 77
fi
unset NO_AT_BRIDGE
here=$(dirname "$0")
exec xvfb-run -a -s "-screen 0 1280x800x24 +extension Composite" dbus-run-session -- \
  python3 "$here/magic_test.py" "$program" "$field_app"
