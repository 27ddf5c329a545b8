#!/usr/bin/env bash
# Installs everything the build, the app and the tests need on Debian 12. Idempotent: when every
# package is present and web/node_modules matches the lock file it returns in about a second.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake ninja-build pkg-config git python3
  nlohmann-json3-dev libasio-dev libcurl4-openssl-dev zlib1g-dev libicu-dev libbrotli-dev brotli
  libcairo2-dev libwebp-dev webp
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  libx11-dev libxext-dev libxi-dev libxfixes-dev libxtst-dev libxrandr-dev libxcb-damage0-dev libxcb-xfixes0-dev libxcb-shape0-dev
  libsdl2-dev libsecret-1-dev libatspi2.0-dev libdbus-1-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev libsodium-dev openssl clang libclang-rt-14-dev
  chromium xvfb xauth xdotool x11-utils at-spi2-core
  # A terminal's link click opens an address through xdg-open (an end-to-end test does so).
  xdg-utils
  # The screen-lock test runs a message bus of its own.
  dbus-daemon
  # The screen tests: a compositing manager, a window manager, and a tiled background to see
  # through the pet.
  picom metacity hsetroot
  sox imagemagick ca-certificates curl tar gzip
  # Keeps the machine busy for scripts/stress-tests.sh.
  stress-ng
  # Signs release archives (make package) and the end-to-end update test's archive.
  minisign
  # The pages speak Chinese by default and mark tones, skins and personas with emoji; without these
  # fonts their labels are rows of boxes.
  fonts-noto-cjk fonts-noto-color-emoji
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "bootstrap: missing packages (${missing[*]}); run as root" >&2
    exit 1
  fi
  echo "bootstrap: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The machine's own Node.js (20+, with npm) is used when present; otherwise Debian's.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "bootstrap: installing nodejs and npm"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
fi

if [ -f "$here/web/package-lock.json" ]; then
  stamp="$here/web/node_modules/.kivo-lock-stamp"
  want=$(sha256sum "$here/web/package-lock.json" | cut -d' ' -f1)
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
    echo "bootstrap: npm ci in web/"
    (cd "$here/web" && npm ci --no-audit --no-fund --loglevel=error)
    echo "$want" > "$stamp"
  fi
fi
