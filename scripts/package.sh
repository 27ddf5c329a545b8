#!/usr/bin/env bash
# The Linux application bundle: a self-contained directory the program updates in place.
#
#   package.sh install <prefix> [--program <exe>]
#       puts the bundle at <prefix>/KivoTovli (replacing an older one); run <prefix>/KivoTovli/bin/kivo-tovli
#   package.sh archive <outdir> [--program <exe>] [--version <v>] [--key <minisign secret key>] [--url-base <url>]
#                     [--rollback-from <v>[,<v>...]]
#       writes the release archive <outdir>/KivoTovli-<v>-<target>-<arch>.tar.gz (one top-level
#       directory, the bundle), its signature .minisig and a manifest latest.json offering it
#       (with --rollback-from: as a rollback for programs of exactly those versions)
#
# The bundle: bin/kivo-tovli (and bin/kivo-tovli-desktop and bin/web-process/ when they were built),
# without debug information, and kivo-bundle.json, the marker by which the program knows its own bundle.
# The signing key comes from --key or KIVO_SIGNING_KEY (see docs/self-update.md). The signature's
# trusted comment names the release, "KivoTovli <v> <target>-<arch>" (and "rollback-from <v>,..."):
# the program installs only the version signed there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)

mode=${1:-}
dest=${2:-}
[ -n "$mode" ] && [ -n "$dest" ] || { sed -n '4,11p' "$0" >&2; exit 2; }
shift 2
program="$repo/build/kivo-tovli"
version=""
key=${KIVO_SIGNING_KEY:-}
url_base=${KIVO_RELEASE_URL_BASE:-}
rollback_from=""
while [ $# -gt 0 ]; do
  case "$1" in
    --program) program=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    --key) key=$2; shift 2 ;;
    --url-base) url_base=$2; shift 2 ;;
    --rollback-from) rollback_from=$2; shift 2 ;;
    *) echo "package.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ -x "$program" ] || { echo "package.sh: $program is not built" >&2; exit 1; }
if [ -z "$version" ]; then
  version=$(sed -n 's/^project(KivoTovli VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
fi
target=$(uname -s | tr '[:upper:]' '[:lower:]')
arch=$(uname -m)
platform="$target-$arch"

# Builds the bundle as <parent>/KivoTovli.
make_bundle() {
  local bundle="$1/KivoTovli"
  mkdir -p "$bundle/bin"
  local desktop
  desktop="$(dirname "$program")/kivo-tovli-desktop"
  for pair in "$program:kivo-tovli" "$desktop:kivo-tovli-desktop"; do
    local from=${pair%%:*} name=${pair##*:}
    [ -x "$from" ] || continue
    if command -v strip >/dev/null; then
      strip --strip-debug -o "$bundle/bin/$name" "$from"
    else
      cp "$from" "$bundle/bin/$name"
    fi
    chmod 0755 "$bundle/bin/$name"
  done
  # Modules WebKit loads into the desktop's web process, from web-process/ beside the program.
  local modules
  modules="$(dirname "$program")/web-process"
  if [ -d "$modules" ]; then
    mkdir -p "$bundle/bin/web-process"
    chmod 0755 "$bundle/bin/web-process"
    for module in "$modules"/*.so; do
      [ -f "$module" ] || continue
      strip --strip-debug -o "$bundle/bin/web-process/$(basename "$module")" "$module" 2>/dev/null ||
        cp "$module" "$bundle/bin/web-process/"
      chmod 0644 "$bundle/bin/web-process/$(basename "$module")"
    done
  fi
  printf '{\n  "identifier": "com.kivotovli.kivo",\n  "version": "%s",\n  "platform": "%s"\n}\n' \
    "$version" "$platform" >"$bundle/kivo-bundle.json"
  chmod 0644 "$bundle/kivo-bundle.json"
}

work=$(mktemp -d "${TMPDIR:-/tmp}/kivo-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

case "$mode" in
  install)
    mkdir -p "$dest"
    dest=$(cd "$dest" && pwd)
    # Built beside its final place, then renamed in: a running copy never sees half a bundle.
    staging=$(mktemp -d "$dest/.kivo-install.XXXXXX")
    make_bundle "$staging"
    if [ -e "$dest/KivoTovli" ]; then
      mv "$dest/KivoTovli" "$staging/previous"
    fi
    mv "$staging/KivoTovli" "$dest/KivoTovli"
    rm -rf "$staging"
    echo "$dest/KivoTovli/bin/kivo-tovli"
    ;;
  archive)
    mkdir -p "$dest"
    dest=$(cd "$dest" && pwd)
    make_bundle "$work"
    name="KivoTovli-$version-$platform.tar.gz"
    tar --owner=0 --group=0 --numeric-owner --sort=name -czf "$dest/$name" -C "$work" KivoTovli
    if [ -z "$key" ]; then
      echo "package.sh: $dest/$name written but not signed: give --key or KIVO_SIGNING_KEY (a minisign secret key)" >&2
      exit 1
    fi
    command -v minisign >/dev/null || { echo "package.sh: minisign is missing (scripts/bootstrap.sh installs it)" >&2; exit 1; }
    rm -f "$dest/$name.minisig"
    comment="KivoTovli $version $platform"
    [ -z "$rollback_from" ] || comment="$comment rollback-from $rollback_from"
    minisign -S -s "$key" -m "$dest/$name" -x "$dest/$name.minisig" -t "$comment" >/dev/null
    url=${url_base:-https://github.com/kivotovli/kivo-tovli/releases/download/v$version}
    KIVO_VERSION="$version" KIVO_PLATFORM="$platform" KIVO_URL="${url%/}/$name" KIVO_SIG="$dest/$name.minisig" \
      KIVO_ROLLBACK="$rollback_from" node -e '
        const fs = require("fs");
        const e = process.env;
        const manifest = {
          version: e.KIVO_VERSION,
          pub_date: new Date().toISOString(),
          platforms: { [e.KIVO_PLATFORM]: { url: e.KIVO_URL, signature: fs.readFileSync(e.KIVO_SIG, "utf8") } },
        };
        if (e.KIVO_ROLLBACK) manifest.rollback = true;
        process.stdout.write(JSON.stringify(manifest, null, 2) + "\n");
      ' >"$dest/latest.json"
    echo "$dest/$name"
    ;;
  *)
    sed -n '4,11p' "$0" >&2
    exit 2
    ;;
esac
