#!/usr/bin/env bash
# cmake --install into a fresh staging prefix puts exactly these files in
# place, under the GNU install directories.
set -euo pipefail
build=$1 stage=$2

rm -rf "$stage"
cmake --install "$build" --prefix "$stage" >/dev/null

expected=(
  bin/velmora
  share/applications/org.example.velmora.desktop
  share/doc/velmora/changelog.gz
  share/doc/velmora/copyright
  share/icons/hicolor/scalable/apps/velmora.svg
  share/man/man1/velmora.1.gz
  share/metainfo/org.example.velmora.metainfo.xml
)
for size in 16 22 24 32 48 64 128 256; do expected+=("share/icons/hicolor/${size}x${size}/apps/velmora.png"); done

status=0
diff -u --label expected --label installed \
  <(printf '%s\n' "${expected[@]}" | sort) <(cd "$stage" && find . -type f -printf '%P\n' | sort) || status=1
[ -x "$stage/bin/velmora" ] || { echo "FAIL: bin/velmora is not executable"; status=1; }
[ "$status" -eq 0 ] && echo "staged $(find "$stage" -type f | wc -l) files in $stage"
exit "$status"
