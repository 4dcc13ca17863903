#!/usr/bin/env bash
# The built executable carries the hardening of a Debian build: a
# position-independent executable, the stack protector, read-only
# relocations bound at start, control-flow protection; and the build's
# flags fortify C library calls, which a probe built with them shows.
# Usage: hardening.sh EXECUTABLE PROBE BUILD_TYPE
# (the unoptimized Debug build has no fortified calls: nothing to check).
set -euo pipefail
bin=$1 probe=$2 build_type=$3
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }
source "$(dirname "$0")/../support/need.sh"
need_programs hardening-check nm readelf objdump
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# hardening-check fails on any property it misses, and prints them all. Two
# it cannot see here: fortified calls (the compiler proves all of the
# program's safe, so none is left to check at run time: the probe below
# covers it), and the CET note, which the C library's start files of this
# Debian release lack, so no program linked with them has it.
hardening-check --nofortify --nocfprotection "$bin" || fail "hardening-check"

# The same properties seen directly, so that a failure names its cause.
grep -q ' U __stack_chk_fail' <(nm -D "$bin") || fail "no __stack_chk_fail: built without the stack protector"
header=$(readelf -h -d -l "$bin")
grep -q 'Type: *DYN' <<<"$header" || fail "not a position-independent executable"
grep -q 'GNU_RELRO' <<<"$header" || fail "no RELRO segment"
grep -qE 'FLAGS_1.*NOW' <<<"$header" || fail "relocations are not bound at start (BIND_NOW)"
if [ "$(uname -m)" = x86_64 ]; then
  # -fcf-protection starts every function with an end-branch marker.
  objdump -d --no-show-raw-insn --disassemble=main "$bin" | grep -A1 '<main>:' | grep -q endbr64 ||
    fail "main does not begin with endbr64: built without -fcf-protection"
fi

# The probe: a fortified call that stops an overflow at run time.
if [ "$build_type" != Debug ]; then
  hardening-check --nocfprotection "$probe" >"$tmp/probe.txt" || { cat "$tmp/probe.txt"; fail "hardening-check of the probe"; }
  "$probe" 8 || fail "the probe failed within its buffer"
  # In a shell of its own, whose report of the abort goes to the same file.
  status=0
  bash -c '"$0" 32; exit $?' "$probe" 2>"$tmp/stderr" || status=$?
  grep -q 'buffer overflow detected' "$tmp/stderr" ||
    fail "an overflow through memset was not stopped as such (exit status $status): $(cat "$tmp/stderr")"
fi

[ "$failures" -eq 0 ] || exit 1
echo "$(basename "$bin"): hardened"
