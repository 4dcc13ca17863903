#!/usr/bin/env bash
# Builds and tests Velmora as a distribution's build chroot would: only
# what building needs (scripts/setup.sh's run list and GoogleTest), no
# display, no sound server, no network, no Wine. The programs of every other
# package (the test list and what it brings) are left out of PATH, the
# display and sound variables are cleared, HOME and TMPDIR are folders of
# its own, and everything runs in a network namespace of its own where one
# can be had. A build folder without a build yet (by default
# obj-<triplet>/ in the source tree, where Debian builds) is configured and
# built first, with dpkg-buildflags' flags where that is there; then ctest
# runs in it. Each test whose program is missing must be skipped, every
# other one pass.
#   bash scripts/test-build-chroot.sh [BUILD_DIR] [ctest options...]
# Needs apt-get with the package lists (to tell the two lists' packages
# apart), and the test command's packages installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/.." && pwd)
build=${1:-$source_dir/obj-$(uname -m)-linux-gnu}
[ $# -eq 0 ] || shift
mkdir -p "$build"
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
in_chroot() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u PULSE_SERVER -u JACK_DEFAULT_SERVER -u PIPEWIRE_REMOTE \
      -u DBUS_SESSION_BUS_ADDRESS -u VELMORA_REQUIRE_TOOLS -u CMAKE_CXX_COMPILER_LAUNCHER \
      PATH="$bin" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp" \
      "${isolate[@]}" "$@"
}

if [ ! -f "$build/CMakeCache.txt" ]; then
  flags=()
  if command -v dpkg-buildflags >/dev/null; then
    flags=("CFLAGS=$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
           "CXXFLAGS=$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
           "LDFLAGS=$(dpkg-buildflags --get LDFLAGS)")
  fi
  echo "build chroot: configuring and building in $build"
  in_chroot env "${flags[@]}" cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMORA_BUILD_TESTS=ON >"$build/configure.log" 2>&1 || { tail -n 40 "$build/configure.log"; exit 1; }
  sed -n '/optional parts:/,/^-- $/p' "$build/configure.log"
  in_chroot cmake --build "$build" --parallel "$(nproc)" >"$build/build.log" 2>&1 ||
    { tail -n 60 "$build/build.log"; exit 1; }
fi
in_chroot ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$(nproc)" "$@"
