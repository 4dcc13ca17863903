#!/usr/bin/env bash
# velmora.exe is one self-contained program: it imports only DLLs that
# come with Windows, and carries its manifest, version information with the
# copyright line and (when the artwork exists) its icon. It is hardened as
# far as mingw-w64 goes: address-space randomisation with high entropy, no
# executable data, the stack protector.
# Usage: exe_check.sh VELMORA_EXE SOURCE_DIR [HARDENING_PROBE_EXE]
set -euo pipefail
exe=$1
source_dir=$2
probe=${3:-}
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }
source "$(dirname "$0")/../support/need.sh"
need_programs x86_64-w64-mingw32-objdump wrestool nm python3

echo "velmora.exe: $(stat -c %s "$exe") bytes"

# DLLs of Windows itself; anything else would have to ship beside the exe.
# ole32, oleaut32 and oleacc: Active Accessibility, part of every Windows.
system_dlls=" advapi32.dll comctl32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll oleacc.dll oleaut32.dll shell32.dll user32.dll winmm.dll "
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ {print tolower($3)}')
[ -n "$imports" ] || fail "no imports found in $exe"
for dll in $imports; do
  [[ $system_dlls == *" $dll "* ]] || fail "imports $dll, which does not come with Windows"
done
echo "imports: $(echo $imports)"

resources=$(wrestool -l "$exe")
grep -q -- '--type=16 ' <<<"$resources" || fail "no version information"
grep -q -- '--type=24 --name=1 ' <<<"$resources" || fail "no application manifest"
manifest=$(wrestool -x --raw --type=24 --name=1 "$exe")
# Common controls 6, no elevation, Windows 7, 8, 8.1 and 10/11, and
# per-monitor DPI awareness (version 2, else 1; 8.1's own spelling).
for needle in 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' 'level="asInvoker"' \
  'supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"' 'supportedOS Id="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"' \
  'supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"' 'supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"' \
  '>PerMonitorV2, PerMonitor</dpiAwareness>' '>true/pm</dpiAware>'; do
  grep -qF "$needle" <<<"$manifest" || fail "the manifest lacks $needle"
done
python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parseString(sys.stdin.buffer.read())' <<<"$manifest" ||
  fail "the manifest is not well-formed XML"

# The Windows version in the PE header is what the program needs: Vista
# (6.0) for GetTickCount64, which it imports.
header=$(x86_64-w64-mingw32-objdump -p "$exe")
for field in "MajorSubsystemVersion 6" "MinorSubsystemVersion 0" "MajorOSystemVersion 6" "MinorOSystemVersion 0"; do
  read -r name value <<<"$field"
  got=$(awk -v name="$name" '$1 == name {print $2}' <<<"$header")
  [ "$got" = "$value" ] || fail "$name is '$got' in the PE header, expected $value"
done
version=$(wrestool -x --raw --type=16 "$exe" | tr -d '\0')
grep -q 'velmora.exe' <<<"$version" || fail "the version information names no velmora.exe"
# The strings are UTF-16: with the zero bytes gone, each key runs into its value.
grep -q 'LegalCopyright.*Copyright (C) 2026 The Velmora developers, MIT licence' <<<"$version" ||
  fail "the version information has no copyright line naming the MIT licence"

# Hardening: the PE header's flags, and libssp linked in, whose failure
# messages are the only trace of the stack protector in a stripped static exe.
characteristics=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n '/^DllCharacteristics/,/^SizeOf/p')
for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
  grep -qw "$flag" <<<"$characteristics" || fail "the PE header lacks $flag"
done
grep -qa 'stack smashing detected' "$exe" || fail "no stack protector runtime (libssp) in the exe"
# The probe, built with the same flags and not stripped, shows the fortified
# call and the stack protector, both from libssp linked in.
if [ -n "$probe" ]; then
  symbols=$(x86_64-w64-mingw32-nm "$probe")
  for symbol in __memset_chk __stack_chk_fail; do
    grep -qE " T $symbol\$" <<<"$symbols" || fail "the hardening probe has no $symbol: built without its flag or libssp"
  done
  ! x86_64-w64-mingw32-objdump -p "$probe" | grep -qi 'DLL Name: libssp' || fail "libssp is not linked in"
fi
echo "hardening: $(grep -oE '[A-Z_]{6,}' <<<"$characteristics" | paste -sd ' '), stack protector, fortified calls"
if [ -f "$source_dir/data/icons/velmora.svg" ]; then
  grep -q -- '--type=14 --name=1 ' <<<"$resources" || fail "no application icon"
  icons=$(grep -c -- '--type=3 ' <<<"$resources")
  echo "icon: $icons sizes"
else
  echo "icon: none (no data/icons/velmora.svg)"
fi
echo "passed"
