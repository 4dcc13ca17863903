#!/usr/bin/env bash
# What configure says of the dependencies: with a pkg-config module of an
# optional part missing it succeeds and its summary says the part is off and
# which Debian package turns it on; with a required one missing it stops and
# names the Debian package to install. Each case hides one module from
# pkg-config, the rest of the system's modules staying in view.
# Usage: configure.sh SOURCE_DIR OUT_DIR
set -euo pipefail
source=$1 out=$2
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }
source "$(dirname "$0")/../support/need.sh"
need_programs pkg-config

rm -rf "$out"
mkdir -p "$out"
IFS=: read -ra pc_dirs <<<"$(pkg-config --variable pc_path pkg-config)"
options=(-DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCHMARKS=OFF -DVELMORA_WINDOWS=OFF)
! command -v ninja >/dev/null || options+=(-G Ninja)

# configure_without NAME MODULE: configures in $out/NAME with pkg-config's
# MODULE.pc out of view; its output in $out/NAME.log, its status returned.
configure_without() {
  local name=$1 module=$2 dir
  local pc=$out/$name-pc
  mkdir -p "$pc"
  for dir in "${pc_dirs[@]}"; do
    [ -d "$dir" ] || continue
    find "$dir" -maxdepth 1 -name '*.pc' ! -name "$module.pc" -exec ln -sf {} "$pc/" \;
  done
  PKG_CONFIG_LIBDIR=$pc PKG_CONFIG_PATH='' cmake -S "$source" -B "$out/$name" "${options[@]}" >"$out/$name.log" 2>&1
}

# An optional part: the configure goes on, the summary says so.
if configure_without no-pipewire libpipewire-0.3; then
  line=$(grep -E "^-- +PipeWire's own stream" "$out/no-pipewire.log" || true)
  [[ $line == *"off (install libpipewire-0.3-dev)"* ]] || fail "the summary without libpipewire-0.3: '$line'"
  for part in "JACK sound and MIDI ports" "ALSA sequencer connections" tests benchmarks "Windows tree"; do
    grep -qE "^-- +$part" "$out/no-pipewire.log" || fail "the summary has no line for $part"
  done
  if grep -q VELMORA_HAVE_PIPEWIRE "$out/no-pipewire/build.ninja"; then fail "built with PipeWire all the same"; fi
  sed -n '/optional parts:/,/^-- $/p' "$out/no-pipewire.log"
else
  tail -n 30 "$out/no-pipewire.log"; fail "configure failed without libpipewire-0.3"
fi

# Required ones: the configure stops and names the package.
for case in rtmidi:librtmidi-dev libpulse:libpulse-dev glib-2.0:libglib2.0-dev; do
  module=${case%%:*} package=${case#*:}
  if configure_without "no-$module" "$module"; then
    fail "configure succeeded without $module"
  elif grep -q "install the Debian package $package" "$out/no-$module.log"; then
    echo "without $module: $(grep -m 1 -o "$module.*install the Debian package $package" "$out/no-$module.log")"
  else
    tail -n 20 "$out/no-$module.log"; fail "configure without $module does not name $package"
  fi
done

[ "$failures" -eq 0 ] || exit 1
