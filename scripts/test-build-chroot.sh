#!/usr/bin/env bash
# Runs the tests of a build folder as a distribution's build chroot would
# see them: only what building needs (scripts/setup.sh's run list and
# GoogleTest), no display, no sound server, no network, no Wine. The
# programs of every other package (the test list and what it brings) are
# left out of PATH, the display and sound variables are cleared, HOME and
# TMPDIR are folders of its own, and ctest runs in a network namespace of its
# own when that can be had. Each test
# whose program is missing must be skipped, every other one pass.
#   bash scripts/test-build-chroot.sh [BUILD_DIR] [ctest options...]
# Needs apt-get with the package lists (to tell the two lists' packages
# apart), and the test command's packages installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
[ $# -eq 0 ] || shift
build=$(cd "$build" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What an empty system would install for each list; the difference is what
# the chroot lacks.
closure() {
  : >"$work/status"
  apt-get -s -o Dir::State::status="$work/status" install --no-install-recommends "$@" |
    sed -n 's/^Inst \([^ ]*\) .*/\1/p' | sort -u
}
mapfile -t run < <(bash "$here/setup.sh" --list run)
mapfile -t test < <(bash "$here/setup.sh" --list test)
# A chroot starts from the essential and required packages.
mapfile -t base < <(dpkg-query -W -f '${db:Status-Abbrev} ${Package} ${Essential} ${Priority}\n' |
  awk '$1 == "ii" && ($3 == "yes" || $4 == "required") {print $2}')
closure "${base[@]}" "${run[@]}" libgtest-dev libgmock-dev >"$work/build-closure"
closure "${run[@]}" "${test[@]}" >"$work/test-closure"
mapfile -t absent < <(comm -13 "$work/build-closure" "$work/test-closure")
# Their files, as the real paths that PATH entries lead to.
for package in "${absent[@]}"; do dpkg -L "$package" 2>/dev/null || true; done |
  xargs -r -d '\n' readlink -m | sort -u >"$work/absent-files"

# A PATH of links to every other program of the system (none of
# /usr/local, which a chroot has not).
bin=$work/bin
mkdir "$bin"
find /usr/sbin /usr/bin /sbin /bin -maxdepth 1 ! -type d -executable \
  2>/dev/null >"$work/programs" || true
xargs -r -d '\n' readlink -m <"$work/programs" | paste - "$work/programs" |
  awk -F '\t' 'NR == FNR {absent[$0] = 1; next} !($1 in absent) {print $2}' "$work/absent-files" - |
  while IFS= read -r f; do
    [ -e "$bin/${f##*/}" ] || ln -s "$f" "$bin/${f##*/}"
  done
echo "build chroot: ${#absent[@]} packages of the test list left out, $(ls "$bin" | wc -l) programs on PATH"

mkdir -m 700 "$work/runtime" "$work/home"
# As /tmp is: tests hand files in it to another user.
chmod 755 "$work"
mkdir -m 1777 "$work/tmp"
isolate=()
if unshare -n true 2>/dev/null; then
  isolate=(unshare -n)
elif unshare -rn true 2>/dev/null; then
  isolate=(unshare -rn)
else
  echo "no network namespace to be had: the network stays"
fi
env -u DISPLAY -u WAYLAND_DISPLAY -u PULSE_SERVER -u JACK_DEFAULT_SERVER -u PIPEWIRE_REMOTE \
    -u DBUS_SESSION_BUS_ADDRESS -u VELMORA_REQUIRE_TOOLS \
    PATH="$bin" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp" \
    "${isolate[@]}" ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$(nproc)" "$@"
