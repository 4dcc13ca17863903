#!/usr/bin/env bash
# Builds the program with one part taken out, so that a benchmark can
# measure what the part buys against the same build without it (each
# benchmark takes other builds as further arguments and runs them in turns).
#
#   benchmarks/variant.sh NAME DIR [COMMIT]
#
# NAME is a patch of benchmarks/variants/ without its .patch, or "as-is" for
# COMMIT unchanged (an older commit's build). The tree of COMMIT (HEAD when
# not given) is written to DIR/src, the patch applied, and the program and
# velmora_synth_probe built in DIR/build; the last line printed is the
# program's path. Nothing outside DIR is touched. A patch that no longer
# applies fails the build: the part has changed since it was written.
set -euo pipefail
usage="usage: variant.sh NAME DIR [COMMIT]"
name=${1:?$usage}
dir=${2:?$usage}
commit=${3:-HEAD}
here=$(cd "$(dirname "$0")" && pwd)
root=$(git -C "$here" rev-parse --show-toplevel)
patch_file="$here/variants/$name.patch"
if [ "$name" != as-is ] && [ ! -f "$patch_file" ]; then
  echo "no such variant: $name (see $here/variants)" >&2
  exit 2
fi

rm -rf "$dir/src"
mkdir -p "$dir/src" "$dir/build"
git -C "$root" archive "$commit" | tar -x -C "$dir/src"
[ "$name" = as-is ] || patch -s -d "$dir/src" -p1 --no-backup-if-mismatch <"$patch_file"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$dir/src" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_TESTS=OFF \
  -DVELMORA_BUILD_BENCHMARKS=ON -DVELMORA_WINDOWS=OFF "${launcher[@]}" >"$dir/configure.log"
cmake --build "$dir/build" --parallel "$(nproc)" --target velmora velmora_synth_probe >"$dir/build.log"
echo "$dir/build/velmora"
