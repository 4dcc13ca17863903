#!/usr/bin/env bash
# scripts/setup.sh's two lists: the run list (what `bash scripts/run.sh`
# installs) and the test list (what the test command adds) share no
# package, every package of both is one apt knows, and what a fresh system
# would install for the run list holds no package of the test list. Prints
# the count and sizes of each.
# Usage: setup_lists.sh SOURCE_DIR OUT_DIR
set -euo pipefail
source=$1 out=$2
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }
source "$(dirname "$0")/../support/need.sh"
need_programs apt-get apt-cache
apt-cache show cmake >/dev/null 2>&1 || need_missing "apt's package lists (apt-get update)"

rm -rf "$out"
mkdir -p "$out"
mapfile -t run < <(bash "$source/scripts/setup.sh" --list run)
mapfile -t test < <(bash "$source/scripts/setup.sh" --list test)
[ "${#run[@]}" -gt 0 ] && [ "${#test[@]}" -gt 0 ] || { fail "an empty list"; exit 1; }
both=$(comm -12 <(printf '%s\n' "${run[@]}" | sort) <(printf '%s\n' "${test[@]}" | sort))
[ -z "$both" ] || fail "in both lists: $(echo $both)"

# What apt would install on a fresh system: all it installs on an empty one
# less what the essential and required packages bring there.
: >"$out/status"
simulate() {
  apt-get -s -o Dir::State::status="$out/status" install --no-install-recommends "$@" 2>&1
}
packages() { sed -n 's/^Inst \([^ ]*\) .*/\1/p' "$1" | sort -u; }
mapfile -t base < <(dpkg-query -W -f '${db:Status-Abbrev} ${Package} ${Essential} ${Priority}\n' |
  awk '$1 == "ii" && ($3 == "yes" || $4 == "required") {print $2}')
simulate "${base[@]}" >"$out/base.txt" || { tail -n 20 "$out/base.txt"; fail "apt cannot install the base system"; }
simulate "${base[@]}" "${run[@]}" >"$out/run.txt" || { tail -n 20 "$out/run.txt"; fail "apt cannot install the run list"; }
simulate "${base[@]}" "${run[@]}" "${test[@]}" >"$out/all.txt" ||
  { tail -n 20 "$out/all.txt"; fail "apt cannot install both lists"; }
packages "$out/base.txt" >"$out/base-packages"
comm -13 "$out/base-packages" <(packages "$out/run.txt") >"$out/run-packages"
comm -13 "$out/base-packages" <(packages "$out/all.txt") >"$out/all-packages"

pulled=$(comm -12 "$out/run-packages" <(printf '%s\n' "${test[@]}" | sort))
[ -z "$pulled" ] || fail "the run list brings test packages: $(echo $pulled)"
for p in "${run[@]}"; do grep -qx -- "$p" "$out/run-packages" || fail "the run list's $p is not installed by it"; done

# Download and installed sizes, in MB.
sizes() {
  xargs -r apt-cache show --no-all-versions <"$1" 2>/dev/null |
    awk '/^Size:/ {d += $2} /^Installed-Size:/ {i += $2} END {printf "%d MB to download, %d MB installed", d / 1e6, i / 1e3}'
}
echo "run list: ${#run[@]} packages, $(wc -l <"$out/run-packages") with what they bring ($(sizes "$out/run-packages"))"
echo "with the test list: $(wc -l <"$out/all-packages") ($(sizes "$out/all-packages"))"

[ "$failures" -eq 0 ] || exit 1
