#!/bin/sh
# Runs the AT-SPI backend test on a virtual X server with its own session bus (the accessibility
# bus launcher starts on demand from it). Skips (77) where that cannot be had.
test_program=$1
test_app=$2
for tool in xvfb-run dbus-run-session; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
if [ ! -x /usr/libexec/at-spi-bus-launcher ]; then
  echo "SKIP: at-spi2-core (the accessibility bus launcher) is not installed"
  exit 77
fi
unset NO_AT_BRIDGE
# A scaled run needs a screen twice as large for the same logical layout.
screen=${KIVO_ATSPI_SCREEN:-1280x800}
exec xvfb-run -a -s "-screen 0 ${screen}x24" dbus-run-session -- "$test_program" "$test_app"
