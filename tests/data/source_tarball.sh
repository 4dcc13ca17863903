#!/usr/bin/env bash
# The source tarball that `cpack --config CPackSourceConfig.cmake` makes:
# velmora-VERSION.tar.gz holds the repository's files (in a git checkout,
# exactly those git tracks) and nothing of a build folder, and the program
# builds from it alone, in a build folder inside the unpacked tree as a
# Debian build makes it (obj-<triplet>/). A tarball made from there holds the
# same files again. Only the executable is built, tests, benchmarks and
# Windows left out, through ccache where there is one.
# Usage: source_tarball.sh BUILD_DIR SOURCE_DIR VERSION OUT_DIR
set -euo pipefail
build=$1 source=$2 version=$3 out=$4
name=velmora-$version
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }

rm -rf "$out"
mkdir -p "$out"
cpack --config "$build/CPackSourceConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log"; exit 1; }
tarball=$out/$name.tar.gz
[ -f "$tarball" ] || { ls "$out"; echo "FAIL: no $name.tar.gz"; exit 1; }

# Every entry under one top folder; the files' list.
entries=$(tar -tzf "$tarball")
outside=$(grep -v "^$name/" <<<"$entries" || true)
[ -z "$outside" ] || fail "entries outside $name/: $outside"
files=$(tar -tvzf "$tarball" | awk '$1 !~ /^d/ {print $6}' | sed "s|^$name/||" | sort)
echo "$(wc -l <<<"$files") files, $(stat -c %s "$tarball") bytes"

for needed in CMakeLists.txt LICENSE NEWS.md README.md data/copyright.in scripts/test.sh .ci/run; do
  grep -qx -- "$needed" <<<"$files" || fail "the tarball lacks $needed"
done
junk=$(grep -E '(^|/)build[^/]*/|(^|/)\.git(/|$)|\.INI$|CMakeCache\.txt$' <<<"$files" || true)
[ -z "$junk" ] || fail "build or git files in the tarball: $junk"
if [ "$(git -C "$source" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$source" && pwd -P)" ]; then
  # What git tracks, as it stands in the tree.
  project=$(cd "$source" && git ls-files | while IFS= read -r f; do [ -f "$f" ] && echo "$f"; done | sort)
  diff -u --label project --label tarball <(echo "$project") <(echo "$files") ||
    fail "the tarball's files are not the project's"
  untracked=$(cd "$source" && git ls-files --others --exclude-standard)
  [ -z "$untracked" ] || echo "not in the tarball until git tracks them (git add): $(echo $untracked)"
else
  echo "not a git checkout: the file list is not compared with git's"
fi

# Built alone: configured afresh in a folder of its own inside the unpacked
# tree, named as Debian names it, with a file of a test run beside the build.
tar -xzf "$tarball" -C "$out"
tree=$out/$name
obj=$tree/obj-$(uname -m)-linux-gnu
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCHMARKS=OFF
         -DVELMORA_WINDOWS=OFF)
! command -v ninja >/dev/null || options+=(-G Ninja)
if command -v ccache >/dev/null; then
  options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
if ! cmake -S "$tree" -B "$obj" "${options[@]}" >"$out/configure.log" 2>&1; then
  tail -n 40 "$out/configure.log"; fail "configuring the unpacked tree"; exit 1
fi
if ! cmake --build "$obj" --target velmora --parallel "$(nproc)" >"$out/build.log" 2>&1; then
  tail -n 60 "$out/build.log"; fail "building velmora from the tarball"; exit 1
fi
got=$("$obj/velmora" --version 2>&1) || fail "velmora --version failed: $got"
[ "$got" = "Velmora $version" ] || fail "velmora --version: '$got'"
mkdir -p "$obj/Testing/Temporary"
echo "a test run's log" >"$obj/Testing/Temporary/LastTest.log"

# From the build inside the unpacked tree: the same files, none of the build's.
cpack --config "$obj/CPackSourceConfig.cmake" -B "$out/again" >"$out/cpack-again.log" 2>&1 ||
  { cat "$out/cpack-again.log"; exit 1; }
again=$(tar -tvzf "$out/again/$name.tar.gz" | awk '$1 !~ /^d/ {print $6}' | sed "s|^$name/||" | sort)
diff -u --label tarball --label "tarball of the unpacked tree" <(echo "$files") <(echo "$again") ||
  fail "the tarball made in the unpacked tree with a build folder $(basename "$obj") differs"

[ "$failures" -eq 0 ] || exit 1
echo "$name.tar.gz builds velmora; its tree with a build folder packs the same files"
