#!/usr/bin/env bash
# The .deb that CPack builds: its name, its files, its dependencies, its
# licence, and lintian's verdict on it.
# Usage: package.sh BUILD_DIR OUT_DIR SOURCE_DIR APP_ID
set -euo pipefail
build=$1 out=$2 source=$3 app=$4
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }
source "$(dirname "$0")/../support/need.sh"
need_programs cpack dpkg-deb dpkg-shlibdeps apt-get lintian readelf

rm -rf "$out"
mkdir -p "$out"
# The manifest of the user's own last install, which the README uninstalls
# with, must not become the package's list of /usr files.
manifest_before=$(cat "$build/install_manifest.txt" 2>/dev/null || echo none)
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log"; exit 1; }
[ "$(cat "$build/install_manifest.txt" 2>/dev/null || echo none)" = "$manifest_before" ] ||
  fail "cpack rewrote $build/install_manifest.txt"
deb=$out/velmora_1.0_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { ls "$out"; fail "no $(basename "$deb")"; exit 1; }

echo "--- contents"
dpkg-deb -c "$deb" | tee "$out/contents.txt"
files=$(awk '$1 !~ /^d/ {sub(/^\.\//, "", $6); print $6}' "$out/contents.txt" | sort)
expected=$(
  printf '%s\n' usr/bin/velmora "usr/share/applications/$app.desktop" \
    usr/share/doc/velmora/changelog.gz usr/share/doc/velmora/copyright usr/share/lintian/overrides/velmora \
    usr/share/icons/hicolor/scalable/apps/velmora.svg usr/share/man/man1/velmora.1.gz \
    "usr/share/metainfo/$app.metainfo.xml"
  for size in 16 22 24 32 48 64 128 256; do echo "usr/share/icons/hicolor/${size}x${size}/apps/velmora.png"; done
)
diff -u --label expected --label packaged <(sort <<<"$expected") <(echo "$files") || fail "the package's files"

echo "--- control"
dpkg-deb -f "$deb" | tee "$out/control.txt"
depends=$(dpkg-deb -f "$deb" Depends)
# From the libraries the executable links, and the SoundFont no library brings.
for needed in libqt6widgets6 libfluidsynth3 librtmidi6 libc6 "timgm6mb-soundfont | sf2-soundfont-gm"; do
  grep -qF "$needed" <<<"$depends" || fail "Depends lacks $needed"
done
[ "$(dpkg-deb -f "$deb" Package)" = velmora ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = 1.0 ] || fail "version"
# Stripped as a Debian build strips: no debug sections, no compiler notes.
dpkg-deb -x "$deb" "$out/root"
sections=$(readelf -S -W "$out/root/usr/bin/velmora")
if grep -q '\.debug_' <<<"$sections"; then fail "the executable is not stripped"; fi
if grep -qE '\.comment( |$)' <<<"$sections"; then fail "the executable keeps its .comment section"; fi

echo "--- copyright"
# Machine-readable, and its licence text is the LICENSE file's word for word.
copyright=$out/root/usr/share/doc/velmora/copyright
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
grep -qx 'Copyright: 2026 The Velmora developers' "$copyright" || fail "the copyright file names no copyright holder"
# The stand-alone licence paragraph, its lines unindented and "." made blank.
licence=$(awk '/^License: Expat$/ {n++; next} n == 2 && !/^ / {exit} n == 2 {sub(/^ /, ""); if ($0 == ".") $0 = ""; print}' "$copyright")
expected=$(sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE")
diff -u --label LICENSE --label copyright <(echo "$expected") <(echo "$licence") ||
  fail "the copyright file's Expat licence differs from LICENSE"
grep -q 'Copyright (c) 2026 The Velmora developers' "$source/LICENSE" || fail "LICENSE names no copyright holder"

echo "--- apt install, simulated"
# Every dependency resolves from the system's package lists.
apt-get install --simulate "$deb" >"$out/apt.txt" 2>&1 || { cat "$out/apt.txt"; fail "apt cannot install it"; }
grep -q '^Inst velmora ' "$out/apt.txt" || { cat "$out/apt.txt"; fail "apt would not install velmora"; }

echo "--- lintian"
# Every tag fails, down to the pedantic, informational and experimental ones.
status=0
lintian --pedantic --display-info --display-experimental "$deb" >"$out/lintian.log" 2>&1 || status=$?
grep -v 'running with root privileges' "$out/lintian.log" | tee "$out/lintian.txt" || true
# 1 means tags of error level, which the line below reports; anything else, no verdict.
[ "$status" -le 1 ] || fail "lintian did not run (exit status $status)"
if grep -qE '^[A-Z]: ' "$out/lintian.txt"; then fail "lintian reports tags"; fi

[ "$failures" -eq 0 ] || exit 1
echo "$(basename "$deb"): $(wc -l <<<"$files") files, lintian clean"
