#!/usr/bin/env bash
# Whoever publishes Velmora sets who and where once, through the VELMORA_*
# variables (docs/packaging.md): a configure with other values puts them in
# every file that names them (the metainfo, the desktop entry's and the
# metainfo's installed names, the copyright file, the changelog, the manual
# page, the package's fields, the About text, the Wayland application ID)
# and leaves no trace of the defaults there.
# Usage: identity.sh SOURCE_DIR OUT_DIR
set -euo pipefail
source=$1 out=$2
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }

app=org.test.Keys
homepage=https://keys.test/velmora
contact='Keys Packagers <keys@packagers.test>'
source_url=https://git.keys.test/velmora
screenshot=https://media.keys.test/velmora.png

rm -rf "$out"
options=(-DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCHMARKS=OFF -DVELMORA_WINDOWS=OFF
         -DVELMORA_APP_ID="$app" -DVELMORA_HOMEPAGE_URL="$homepage" -DVELMORA_CONTACT="$contact"
         -DVELMORA_SOURCE_URL="$source_url" -DVELMORA_SCREENSHOT_URL="$screenshot")
! command -v ninja >/dev/null || options+=(-G Ninja)
cmake -S "$source" -B "$out" "${options[@]}" >"$out.log" 2>&1 || { tail -n 40 "$out.log"; exit 1; }

# file|what it must hold (fixed strings, one per line)
expect() {
  local file=$out/$1
  shift
  [ -f "$file" ] || { fail "$1: no such file"; return; }
  local needed
  for needed in "$@"; do
    grep -qF -- "$needed" "$file" || fail "$(basename "$file") lacks '$needed'"
  done
}
expect "data/$app.metainfo.xml" "<id>$app</id>" "<launchable type=\"desktop-id\">$app.desktop</launchable>" \
  "<url type=\"homepage\">$homepage</url>" ">$screenshot</image>"
expect data/copyright "Upstream-Contact: $contact" "Source: $source_url" "usr/share/metainfo/$app.metainfo.xml"
expect data/changelog " -- $contact  "
expect data/velmora.1 "$contact" "$homepage"
expect generated/Version.h "#define VELMORA_HOMEPAGE \"$homepage\""
expect CPackConfig.cmake "set(CPACK_PACKAGE_CONTACT \"$contact\")" "set(CPACK_DEBIAN_PACKAGE_HOMEPAGE \"$homepage\")"
expect data/cmake_install.cmake "$app.desktop" "$app.metainfo.xml"
# The Qt window's desktop file name and the installed-copy rule of the
# settings path, as compiled.
expect build.ninja "-DVELMORA_APP_ID=\\\"$app\\\"" "applications/$app.desktop"

# Nothing of the defaults is left in what names the publisher.
leftovers=$(cd "$out" && grep -lE 'example\.(org|velmora)|velmora@example' \
  data/*.xml data/copyright data/changelog data/velmora.1 generated/Version.h CPackConfig.cmake \
  data/cmake_install.cmake build.ninja 2>/dev/null || true)
[ -z "$leftovers" ] || fail "the default identity is still in: $leftovers"

[ "$failures" -eq 0 ] || exit 1
echo "every file names $app, $homepage and $contact"
