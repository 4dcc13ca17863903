#!/usr/bin/env bash
# Start-up benchmark of the real binary on a private Xvfb. Prints figures and
# asserts nothing.
#
#   benchmarks/startup.sh VELMORA PROBE MINIMAL [RUNS [OTHER_VELMORA...]]
#   cmake --build build --target benchmark_startup     (builds all three first)
#
# MINIMAL is velmora_minimal_window (minimal_window.cpp): a Qt window of
# Velmora's shape and nothing else, the floor of a Qt program's first paint.
# It takes its turn in every variant's runs like one more build, and each
# Velmora line ends with its painted median over the minimal window's of the
# same runs.
# With OTHER_VELMORAs (builds of other commits) each variant is measured for
# every binary in the same run, in turns: run i starts each binary once, the
# first of them rotating from run to run, so that a slow spell of a shared
# machine falls on all of them alike. Each binary gets a line per variant,
# named by its position (this, other1, other2, ...; the paths are printed
# above the table). STARTUP_VARIANTS picks some of the variants below (all
# by default).
#
# PROBE is velmora_startup_probe (startup_probe.cpp, beside this script). It
# forks and execs the program and polls the X server every millisecond, so
# the times below are from the process's start, to within about 1 ms:
#   mapped   the main window becomes viewable;
#   painted  the window shows key C white inside its black outline: the
#            first paint of the keys, which is when a user sees it started.
# After that the program idles 1 s and its resident memory (VmRSS) is read.
# Every run starts a fresh copy of the binary in a folder of its own, with
# the variant's settings file beside it, and ends it with Ctrl+Q.
#
# Variants:
#   synth       the default output: FluidSynth with the system's GM SoundFont
#   none        [MIDI] Output=none: no synthesizer at all
#   stuck-font  FluidSynth told to load a SoundFont that never arrives (a FIFO
#               nobody writes to): the slowest SoundFont there can be. The
#               window must come up as fast as with the real one.
# Baselines from the same run, to compare figures across machines: fork, exec
# and exit of /bin/true, and the time until xmessage, a minimal X client
# without Qt, maps its window.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

usage="usage: startup.sh VELMORA PROBE MINIMAL [RUNS [OTHER_VELMORA...]]"
velmora=${1:?$usage}
probe=${2:?$usage}
minimal=${3:?$usage}
runs=${4:-10}
binaries=("$velmora" "${@:5}")
labels=(this)
for ((b = 1; b < ${#binaries[@]}; b++)); do labels+=("other$b"); done
# The minimal window goes last: it is no build of Velmora.
binaries+=("$minimal")
labels+=(minimal)
variants=" ${STARTUP_VARIANTS:-synth none stuck-font} "
for tool in Xvfb xdotool xmessage; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/velmora-bench.XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -m 700 "$tmp/xdg"
export XDG_RUNTIME_DIR="$tmp/xdg" QT_QPA_PLATFORM=xcb JACK_NO_START_SERVER=1
unset LANG LANGUAGE LC_ALL LC_MESSAGES QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS WAYLAND_DISPLAY

mkfifo "$tmp/displayfd"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$tmp/displayfd" >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
disown  # no "Killed" notice at the end
read -r -t 15 display <"$tmp/displayfd" || { echo "Xvfb did not start" >&2; exit 2; }
export DISPLAY=":$display"

# The white inside key C, and the black corner of its outline, counted from
# the window's bottom edge: the client area is the bottom 241 rows.
# shellcheck disable=SC2054 # the commas are part of each argument
paint_pixels=(--pixel 40,-127,ffffff --pixel 24,-217,000000)

# start_one VARIANT INI BINARY LABEL DIR RUN: one start of BINARY from a
# copy in DIR, measured and ended; its figures go to run_variant's tables
# under LABEL.
start_one() {
  local variant=$1 ini=$2 binary=$3 label=$4 dir=$5 i=$6
  local out pid wid kb
  mkdir "$dir"
  cp "$binary" "$dir/velmora"
  [ -z "$ini" ] || printf '%s\n' "$ini" >"$dir/velmora.INI"
  if [ "$variant" = stuck-font ] && [ "$label" != minimal ]; then
    mkfifo "$dir/stuck.sf2"
    printf '[MIDI]\nSoundFont=%s\n' "$dir/stuck.sf2" >"$dir/velmora.INI"
  fi
  out=$("$probe" --timeout 20000 --log "$dir/out.log" "${paint_pixels[@]}" -- "$dir/velmora" </dev/null) || true
  pid=$(field pid "$out")
  pids+=("$pid")
  if [ -z "$(field painted_ms "$out")" ]; then
    notes[$label]+="run $i: $out"$'\n'
    kill -KILL "$pid" 2>/dev/null || true
    return
  fi
  mapped[$label]+="$(field mapped_ms "$out")"$'\n'
  painted[$label]+="$(field painted_ms "$out")"$'\n'
  sleep 1
  kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
  rss[$label]+="$(awk -v kb="$kb" 'BEGIN { printf "%.1f", kb / 1024 }')"$'\n'
  wid=$(xdotool search --onlyvisible --pid "$pid" | head -n 1)
  timeout 10 xdotool windowfocus --sync "$wid" key ctrl+q || true
  if [ "$variant" = stuck-font ] && [ "$label" != minimal ]; then
    # Quitting waits for the load to end: let it fail now.
    # shellcheck disable=SC2016 # expanded by that sh
    timeout 5 sh -c ': >"$1"' sh "$dir/stuck.sf2" || true
  fi
  if ! wait_gone "$pid" 100; then
    notes[$label]+="run $i: still running 10 s after Ctrl+Q, killed"$'\n'
    kill -KILL "$pid" 2>/dev/null || true
  fi
}

run_variant() {
  local variant=$1 ini=$2
  [[ $variants == *" $variant "* ]] || return 0
  local -A mapped=() painted=() rss=() notes=()
  local i k b count name note floor ratio
  for ((i = 1; i <= runs; i++)); do
    for ((k = 0; k < ${#binaries[@]}; k++)); do
      b=$(((i - 1 + k) % ${#binaries[@]}))
      start_one "$variant" "$ini" "${binaries[b]}" "${labels[b]}" "$tmp/$variant-${labels[b]}-$i" "$i"
    done
  done
  floor=$(printf '%s' "${painted[minimal]:-}" | grep . | summary 1 | awk '{ print $2 }')
  for ((b = 0; b < ${#binaries[@]}; b++)); do
    name=${labels[b]}
    count=$(printf '%s' "${painted[$name]:-}" | grep -c . || true)
    ratio=
    if [ "$name" != minimal ] && [ -n "$floor" ] && [ "$count" -gt 0 ]; then
      ratio=$(printf '%s' "${painted[$name]}" | grep . | summary 1 |
        awk -v floor="$floor" '{ printf "%6.2fx", $2 / floor }')
    fi
    printf '%-18s %5d   %s   %s   %s%s\n' "$variant $name" "$count" \
      "$(printf '%s' "${mapped[$name]:-}" | grep . | summary 7)" \
      "$(printf '%s' "${painted[$name]:-}" | grep . | summary 7)" \
      "$(printf '%s' "${rss[$name]:-}" | grep . | summary 7)" "${ratio:+   $ratio}"
    while IFS= read -r note; do
      [ -z "$note" ] || printf '                  ! %s\n' "$note"
    done <<<"${notes[$name]:-}"
  done
}

baseline() {
  local what=$1
  shift
  local times=() out i pid key
  key=exited_ms
  [ "$what" = xmessage ] && key=mapped_ms
  for ((i = 1; i <= runs; i++)); do
    out=$("$probe" --timeout 10000 "$@" </dev/null) || true
    pid=$(field pid "$out")
    if [ "$what" = xmessage ]; then
      pids+=("$pid")
      kill -TERM "$pid" 2>/dev/null || true
      wait_gone "$pid" 50 || kill -KILL "$pid" 2>/dev/null || true
    fi
    [ -z "$(field "$key" "$out")" ] || times+=("$(field "$key" "$out")")
  done
  printf '%-24s %5d   %s\n' "$what" "${#times[@]}" "$(printf '%s\n' "${times[@]}" | summary 7)"
}

font=/usr/share/sounds/sf2/default-GM.sf2
echo "velmora start-up on Xvfb $DISPLAY (1024x768x24), $runs runs per line"
for ((b = 1; b < ${#binaries[@]}; b++)); do echo "${labels[b]}: ${binaries[b]}"; done
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -e "$font" ]; then
  echo "default SoundFont: $font -> $(readlink -f "$font") ($(du -Lh "$font" | cut -f1))"
else
  echo "default SoundFont: $font is missing (the synth variant runs silent)"
fi
echo "SoundFonts installed: $(find /usr/share/sounds/sf2 /usr/share/soundfonts -name '*.sf[23]' -printf '%f\n' 2>/dev/null | sort -u | xargs)"
echo
echo "ms from process start to: the window mapped, the keys painted; resident memory after 1 s idle;"
echo "the painted median over the minimal Qt window's in the same runs"
printf '%-18s %5s   %-23s   %-23s   %-23s   %s\n' "" "" "mapped ms" "painted ms" "VmRSS MiB" "painted"
printf '%-18s %5s   %s   %s   %s   %s\n' variant runs "    min  median     max" "    min  median     max" \
  "    min  median     max" "/minimal"
run_variant synth ""
run_variant none $'[MIDI]\nOutput=none'
run_variant stuck-font ""
echo
echo "baselines, ms from process start"
printf '%-24s %5s   %s\n' "" runs "    min  median     max"
baseline "/bin/true (exit)" --exit -- /bin/true
baseline xmessage --any-window -- xmessage -timeout 30 velmora
