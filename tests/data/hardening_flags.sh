#!/usr/bin/env bash
# cmake/Hardening.cmake adds what the given flags (CXXFLAGS, a compiler's own
# defaults) lack and never lowers what they set: a distribution's
# -D_FORTIFY_SOURCE=3 stays 3, its -fno-stack-protector stays off. Each case
# builds a small program with only that file and the flags of the case, and
# the program prints what its compile line left in force.
# Usage: hardening_flags.sh SOURCE_DIR OUT_DIR
set -euo pipefail
source=$1 out=$2
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }

rm -rf "$out"
mkdir -p "$out"
compiler=$(command -v c++ || command -v g++)
# A compiler that fortifies at level 3 by itself, as Ubuntu's does.
cat >"$out/fortifying-c++" <<WRAPPER
#!/bin/sh
exec "$compiler" -D_FORTIFY_SOURCE=3 "\$@"
WRAPPER
chmod +x "$out/fortifying-c++"

# name|CXXFLAGS|compiler|expected output
cases=(
  "none given||$compiler|fortify=2 stack-protector=strong cet=3"
  "distribution's level 3|-O2 -D_FORTIFY_SOURCE=3|$compiler|fortify=3 stack-protector=strong cet=3"
  "fortify turned off|-O2 -U_FORTIFY_SOURCE|$compiler|fortify=0 stack-protector=strong cet=3"
  "compiler's own level 3||$out/fortifying-c++|fortify=3 stack-protector=strong cet=3"
  "stronger stack protector|-fstack-protector-all|$compiler|fortify=2 stack-protector=all cet=3"
  "no stack protector|-fno-stack-protector|$compiler|fortify=2 stack-protector=none cet=3"
  "return protection only|-fcf-protection=return|$compiler|fortify=2 stack-protector=strong cet=2"
)
[ "$(uname -m)" = x86_64 ] || cases=("${cases[@]/%cet=[0-9]/cet=0}")

i=0
for case in "${cases[@]}"; do
  IFS='|' read -r name flags cxx expected <<<"$case"
  i=$((i + 1))
  build=$out/$i
  if ! CXXFLAGS=$flags cmake -S "$(dirname "$0")/hardening_flags" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DCMAKE_CXX_COMPILER="$cxx" -DVELMORA_SOURCE_DIR="$source" >"$build.log" 2>&1 ||
     ! cmake --build "$build" --verbose >>"$build.log" 2>&1; then
    tail -n 30 "$build.log"; fail "$name: the build failed"; continue
  fi
  got=$("$build/flags_in_force")
  if [ "$got" = "$expected" ]; then
    echo "$name (CXXFLAGS='$flags'): $got"
  else
    grep -m 1 -o '[^ ]*flags_in_force.cpp.o -c .*' "$build.log" || true
    fail "$name (CXXFLAGS='$flags'): $got, expected $expected"
  fi
done

[ "$failures" -eq 0 ] || exit 1
