#!/usr/bin/env bash
# The AT-SPI focus probe (atspi_focus_probe) on a virtual X server with its own session and
# accessibility bus.
set -euo pipefail
build=${1:-build}
probe="$build/bench/atspi_focus_probe"
app="$build/tests/desktop/kivo_atspi_test_app"
[ -x "$probe" ] && [ -x "$app" ] || { echo "atspi_focus: not built"; exit 0; }
for tool in xvfb-run dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "atspi_focus: $tool missing; skipped"; exit 0; }
done
unset NO_AT_BRIDGE
# The registry daemon announces itself on standard output.
xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$probe" "$app" 2>/dev/null | grep -v "^SpiRegistry"
