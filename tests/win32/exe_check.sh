#!/usr/bin/env bash
# velmora.exe is one self-contained program: it imports only DLLs that
# come with Windows, and carries its manifest, version information and
# (when the artwork exists) its icon.
# Usage: exe_check.sh VELMORA_EXE SOURCE_DIR
set -euo pipefail
exe=$1
source_dir=$2
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

echo "velmora.exe: $(stat -c %s "$exe") bytes"

# DLLs of Windows itself; anything else would have to ship beside the exe.
system_dlls=" advapi32.dll comctl32.dll gdi32.dll kernel32.dll msvcrt.dll shell32.dll user32.dll winmm.dll "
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
for needle in 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' 'level="asInvoker"'; do
  grep -qF "$needle" <<<"$manifest" || fail "the manifest lacks $needle"
done
version=$(wrestool -x --raw --type=16 "$exe" | tr -d '\0')
grep -q 'velmora.exe' <<<"$version" || fail "the version information names no velmora.exe"
if [ -f "$source_dir/data/icons/velmora.svg" ]; then
  grep -q -- '--type=14 --name=1 ' <<<"$resources" || fail "no application icon"
  icons=$(grep -c -- '--type=3 ' <<<"$resources")
  echo "icon: $icons sizes"
else
  echo "icon: none (no data/icons/velmora.svg)"
fi
echo "passed"
