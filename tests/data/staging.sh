#!/usr/bin/env bash
# The README's per-user install, `cmake --install --strip`, into a fresh
# staging prefix: exactly these files under the GNU install directories, the
# executable stripped as a Debian build strips it, and the install manifest
# listing them all, so that `xargs rm < install_manifest.txt` uninstalls.
set -euo pipefail
build=$1 stage=$2 app=$3
status=0
fail() { printf 'FAIL: %s\n' "$*"; status=1; }

# The manifest of the user's own last install stays as it was.
manifest=$build/install_manifest.txt
saved=$(mktemp)
had_manifest=false
if [ -f "$manifest" ]; then cp "$manifest" "$saved"; had_manifest=true; fi
restore() {
  if $had_manifest; then cp "$saved" "$manifest"; else rm -f "$manifest"; fi
  rm -f "$saved"
}
trap restore EXIT

rm -rf "$stage"
cmake --install "$build" --strip --prefix "$stage" >/dev/null
cp "$manifest" "$stage.manifest"

expected=(
  bin/velmora
  "share/applications/$app.desktop"
  share/doc/velmora/changelog.gz
  share/doc/velmora/copyright
  share/doc/velmora/LICENSE
  share/doc/velmora/NEWS.md
  share/doc/velmora/README.md
  share/icons/hicolor/scalable/apps/velmora.svg
  share/man/man1/velmora.1.gz
  "share/metainfo/$app.metainfo.xml"
)
for size in 16 22 24 32 48 64 128 256; do expected+=("share/icons/hicolor/${size}x${size}/apps/velmora.png"); done

installed=$(cd "$stage" && find . -type f -printf '%P\n' | sort)
diff -u --label expected --label installed <(printf '%s\n' "${expected[@]}" | sort) <(echo "$installed") ||
  fail "the installed files"
[ -x "$stage/bin/velmora" ] || fail "bin/velmora is not executable"
sections=$(readelf -S -W "$stage/bin/velmora")
if grep -q '\.debug_' <<<"$sections"; then fail "bin/velmora keeps its debug information"; fi
if grep -qE '\.comment( |$)' <<<"$sections"; then fail "bin/velmora keeps its .comment section"; fi
diff -u --label installed --label install_manifest.txt <(echo "$installed") \
  <(sed "s|^$stage/||" "$stage.manifest" | sort) || fail "the install manifest"

# The README's uninstall, on a copy of the stage (the other tests use it).
copy=$stage.uninstall
rm -rf "$copy"
cp -a "$stage" "$copy"
sed "s|^$stage/|$copy/|" "$stage.manifest" | xargs rm
left=$(find "$copy" -type f -printf '%P\n')
[ -z "$left" ] || fail "files left after the uninstall: $left"
rm -rf "$copy"

[ "$status" -eq 0 ] && echo "staged $(find "$stage" -type f | wc -l) files in $stage ($(stat -c %s "$stage/bin/velmora") bytes of executable)"
exit "$status"
