#!/usr/bin/env bash
# The playing logic's test program links nothing but the C and C++ runtime:
# no toolkit, synthesizer, sound server or MIDI library may creep into the
# logic by way of a dependency. A sanitizer build adds its runtime.
# Usage: links_only_the_logic.sh EXECUTABLE
set -euo pipefail
source "$(dirname "$0")/../support/need.sh"
need_programs readelf
allowed='^(libstdc\+\+\.so\.6|libm\.so\.6|libgcc_s\.so\.1|libc\.so\.6|ld-linux-[^ ]*\.so\.[0-9]+|lib(a|ub|t)san\.so\.[0-9]+)$'
needed=$(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
[ -n "$needed" ] || { echo "FAIL: readelf lists no shared library of $1"; exit 1; }
extra=$(grep -vE "$allowed" <<<"$needed" || true)
if [ -n "$extra" ]; then
  echo "FAIL: $1 links more than the runtime:"
  echo "$extra"
  exit 1
fi
echo "links only: $(paste -sd ' ' <<<"$needed")"
