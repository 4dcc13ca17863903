#!/usr/bin/env bash
# The embedded synthesizer's sound, measured through a private PulseAudio
# server (or, with AUDIO_SERVER=pipewire, a private PipeWire with
# pipewire-pulse and WirePlumber) with a null sink whose monitor is
# recorded. Prints figures and asserts nothing. One script, though long:
# every section shares the server, the recording and the pairing of two
# builds.
#
#   benchmarks/audio.sh VELMORA AUDIO_PROBE SYNTH_PROBE [OTHER_VELMORA]
#   cmake --build build --target benchmark_audio     (builds all three)
#
# With OTHER_VELMORA (for example a build of an older commit) every figure
# is measured for both binaries in the same run and printed side by side.
# PROBEs: velmora_audio_probe and velmora_synth_probe, beside this script.
#
# Measured, per binary:
#   key to onset   30 presses of C into the window (XTest), woodblock
#                  (program 115), from the moment each was sent to the first
#                  frame of its attack in the
#                  recording: 20 presses 0.3-0.7 s apart, then 10 after 4-5 s
#                  of silence (where the stream pauses when quiet, these count
#                  its restart). A frame's time is when the null sink
#                  rendered it: the earliest arrival at the recorder, over the
#                  run, of a frame count.
#   gaps           runs of exact silence (16 frames or more on both channels)
#                  inside a held 20 s organ note (program 19), on a quiet
#                  machine and with two busy loops started here on the cores;
#                  beside each, how late a real-time thread sleeping 5 ms at
#                  a time is woken (a server woken later than its buffers
#                  last leaves a gap whatever its clients do), and the
#                  machine's stalls: times when, on any processor, a fixed
#                  piece of work done after each wake ran 20 times slower
#                  than usual (as every thread of a virtual machine does
#                  while its host holds it back) or the wake came over 5 ms
#                  late; a gap within 30 ms of a stall counts "in stalls"
#   idle           CPU of the program and of the server (PipeWire: pipewire
#                  and pipewire-pulse) in 10 s with the window open and
#                  nothing played for 5 s (recorder and silent stream
#                  stopped), and the underruns the server logged then
#   control        the same gaps in 20 s of a sine played by a plain pacat
#                  stream at 5 and at 15 ms of latency (the program's
#                  shortest buffer, and the fixed one of older builds), quiet
#                  and beside two busy loops: what the machine and the server
#                  do to any stream that short; on PipeWire also a plain
#                  pw-cat stream asking a node latency of 5 ms, as the
#                  program's own stream does there
#   first note     exec to the attack of a C pressed as soon as the window is
#                  viewable, and resident memory 1.5 s later, with TimGM6mb
#                  and with FluidR3_GM (fluid-soundfont-gm), median of 10 runs
#                  taken in turns with OTHER_VELMORA's; and exec to the
#                  window viewable in the same runs
#   instrument     what a program change costs the sending thread (the
#                  window's or a song's), from velmora_synth_probe, with
#                  FluidR3_GM (only for the library built with this tree)
# AUDIO_SECTIONS picks some of: keys (key to onset and idle), gaps, control,
# first (first note and memory), synth (the synthesizer alone); all by
# default.
# FIRST_RUNS sets the number of first-note runs (10: a median of 5 moved by
# 10-20 ms between runs).
# Underruns are the server's ("Implicit underrun"/"Underrun on" in its debug
# log) for the program's stream, over the whole of each binary's run
# (PulseAudio only).
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

usage="usage: audio.sh VELMORA AUDIO_PROBE SYNTH_PROBE [OTHER_VELMORA]"
velmora=${1:?$usage}
probe=${2:?$usage}
synth_probe=${3:?$usage}
other=${4:-}
sections=" ${AUDIO_SECTIONS:-keys gaps control first synth} "
server=${AUDIO_SERVER:-pulseaudio}
first_runs=${FIRST_RUNS:-10}
wants() { [[ $sections == *" $1 "* ]]; }
timgm=/usr/share/sounds/sf2/TimGM6mb.sf2
fluidr3=/usr/share/sounds/sf2/FluidR3_GM.sf2
server_tools=(pulseaudio)
[ "$server" = pipewire ] && server_tools=(pipewire pipewire-pulse wireplumber dbus-daemon pw-cat python3)
for tool in Xvfb xdotool xset pactl pacat "${server_tools[@]}"; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done
# shellcheck source=../tests/support/pipewire_server.sh
source "$(dirname "$0")/../tests/support/pipewire_server.sh"
for font in "$timgm" "$fluidr3"; do
  [ -f "$font" ] || { echo "$font is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/velmora-audio.XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -m 700 "$tmp/xdg" "$tmp/pulse" "$tmp/home"
export XDG_RUNTIME_DIR="$tmp/xdg" QT_QPA_PLATFORM=xcb JACK_NO_START_SERVER=1 HOME="$tmp/home"
unset LANG LANGUAGE LC_ALL LC_MESSAGES QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS WAYLAND_DISPLAY
# The server and every client here talk over this socket only: nothing of
# another PulseAudio on the machine is touched.
export PULSE_RUNTIME_PATH="$tmp/pulse" PULSE_STATE_PATH="$tmp/pulse" PULSE_SERVER="unix:$tmp/pulse/native"
export PULSE_COOKIE="$tmp/pulse/cookie"
unset PULSE_LATENCY_MSEC

mkfifo "$tmp/displayfd"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1024x768x24 3>"$tmp/displayfd" >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 15 display <"$tmp/displayfd" || { echo "Xvfb did not start" >&2; exit 2; }
export DISPLAY=":$display"
xset r off  # a held key stays one press

stop() {
  local pid=$1
  kill -TERM "$pid" 2>/dev/null || true
  wait_gone "$pid" 50 && return 0
  kill -KILL "$pid" 2>/dev/null || true
}
wait_until() {
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do "$@" && return 0; sleep 0.1; done
  return 1
}
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

pulse_pid=""
# The pids whose CPU counts as the server's.
server_pids=()
start_pulse() {
  rm -f "$tmp/pulse.log"
  pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 --use-pid-file=no \
    -L "module-native-protocol-unix socket=$tmp/pulse/native auth-anonymous=1" \
    -L "module-null-sink sink_name=velmora_null rate=48000" \
    --log-target="file:$tmp/pulse.log" --log-level=debug >"$tmp/pulse.out" 2>&1 &
  pulse_pid=$!
  pids+=("$pulse_pid")
  wait_until 100 pactl info >/dev/null 2>&1 || { echo "PulseAudio did not start: $(cat "$tmp/pulse.out")" >&2; exit 2; }
  pactl set-default-sink velmora_null
  server_pids=("$pulse_pid")
}
start_server() {
  if [ "$server" = pulseaudio ]; then
    start_pulse
    return
  fi
  rm -rf "$tmp/pw"
  mkdir -p "$tmp/pw/logs"
  local ok=0
  pipewire_start "$tmp/pw" "$tmp/pw/logs" velmora_null && ok=1
  pids+=("${PIPEWIRE_PIDS[@]}")
  [ "$ok" = 1 ] || { echo "PipeWire did not start: $(tail -n 5 "$tmp"/pw/logs/*.log)" >&2; exit 2; }
  server_pids=("$(pipewire_daemon_pid)" "$(pipewire_pulse_pid)")
}
stop_server() {
  if [ "$server" = pulseaudio ]; then stop "$pulse_pid"; else pipewire_stop; fi
}
server_ticks() {
  local pid sum=0
  for pid in "${server_pids[@]}"; do sum=$((sum + $(ticks "$pid"))); done
  echo "$sum"
}
program_underruns() {
  if [ "$server" != pulseaudio ]; then echo "-"; return; fi
  grep -E "Implicit underrun of|Underrun on" "$tmp/pulse.log" | grep -vc "velmora-silence" || true
}

# The monitor delivers only while a stream plays: a silent one keeps it
# going. Its short latency keeps the sink's blocks short while the program's
# stream is paused, so a frame reaches the monitor at most one short block
# before it would be played.
recorder_pids=()
start_recording() {
  pacat -p --raw --format=s16le --rate=48000 --channels=2 --latency-msec=10 \
    --stream-name=velmora-silence /dev/zero &
  recorder_pids=($!)
  pids+=($!)
  sleep 0.3
  "$probe" record velmora_null.monitor "$1" &
  recorder_pids+=($!)
  pids+=($!)
  # Frames are mapped to time from the second second of a recording on.
  wait_until 50 test -s "$1.times" || echo "! the monitor delivers nothing yet" >&2
  sleep 1.2
}
stop_recording() {
  local pid
  for pid in "${recorder_pids[@]}"; do stop "$pid"; done
  recorder_pids=()
}

app_pid=""
# start_app EXE DIR INI: a copy of EXE in DIR with INI beside it.
start_app() {
  mkdir -p "$2"
  cp "$1" "$2/velmora"
  printf '%s\n' "$3" >"$2/velmora.INI"
  "$2/velmora" >"$2/out.txt" 2>&1 &
  app_pid=$!
  pids+=("$app_pid")
  local wid=""
  for _ in $(seq 100); do
    wid=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | tail -n 1) && [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || { echo "no window from $1" >&2; exit 2; }
  xdotool windowfocus --sync "$wid"
  sleep 1.5  # the font in, the first stream up
}
quit_app() {
  xdotool key ctrl+q
  wait_gone "$app_pid" 50 || stop "$app_pid"
}

# stats: n, median and p95 (nearest rank) of the numbers on stdin.
stats() {
  { grep -v nan || true; } | sort -n | awk '{ v[NR] = $1 } END {
    if (NR == 0) { printf "-"; exit }
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    r = int(0.95 * NR); if (r < 0.95 * NR) r++
    printf "%.1f / %.1f (n=%d)", m, v[r], NR }'
}
median() {
  sort -n | awk '{ v[NR] = $1 } END {
    if (NR == 0) { printf "-"; exit }
    printf "%.1f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# gaps_in PREFIX EVENTS STALLS: the gaps between 0.3 s after the press and its
# release, and how many of them fell in the stalls.
gaps_in() {
  local down up
  down=$(awk '$2 == "down" { print $1 }' "$2")
  up=$(awk '$2 == "up" { print $1 }' "$2")
  "$probe" gaps "$1" "$((down + 300000000))" "$up" "$3"
}

declare -A result
main_ini=$'[Main]\nOctave=4\nInstrument=0'

# keys LABEL EXE: key to onset, then the idle cost of the same run.
keys() {
  local label=$1 exe=$2 dir="$tmp/$1"
  # A woodblock: a sharp attack, and silent again long before the next press.
  local woodblock=$'[Main]\nOctave=4\nInstrument=115'
  echo "[$label] key to onset ..." >&2
  start_recording "$dir/keys"
  start_app "$exe" "$dir/keys-app" "$woodblock"
  "$probe" keys 20 150 300 700 c >"$dir/keys-running.txt"
  "$probe" keys 10 150 4000 5000 c >"$dir/keys-paused.txt"
  stop_recording
  result[$label,running]=$("$probe" onsets "$dir/keys" "$dir/keys-running.txt" | stats)
  result[$label,paused]=$("$probe" onsets "$dir/keys" "$dir/keys-paused.txt" | stats)
  result[$label,all]=$(cat <("$probe" onsets "$dir/keys" "$dir/keys-running.txt") \
    <("$probe" onsets "$dir/keys" "$dir/keys-paused.txt") | stats)

  echo "[$label] idle ..." >&2
  sleep 5
  local app0 srv0 u0 app1 srv1 u1 hz
  hz=$(getconf CLK_TCK)
  app0=$(ticks "$app_pid") srv0=$(server_ticks) u0=$(program_underruns)
  sleep 10
  app1=$(ticks "$app_pid") srv1=$(server_ticks) u1=$(program_underruns)
  result[$label,idle]=$(awk -v a=$((app1 - app0)) -v s=$((srv1 - srv0)) -v hz="$hz" \
    'BEGIN { printf "%.1f %% + %.1f %%", a / hz / 10 * 100, s / hz / 10 * 100 }')
  if [ "$u0" = - ]; then result[$label,idle_underruns]=-; else result[$label,idle_underruns]=$((u1 - u0)); fi
  quit_app
}

# gaps LABEL EXE: a held organ note on a quiet machine and beside two busy
# loops.
gaps() {
  local label=$1 exe=$2 dir="$tmp/$1"
  local organ=$'[Main]\nOctave=4\nInstrument=19'
  for load in quiet busy; do
    echo "[$label] held organ note, $load ..." >&2
    start_recording "$dir/hold-$load"
    start_app "$exe" "$dir/hold-$load-app" "$organ"
    local loops=()
    if [ "$load" = busy ]; then
      for _ in 1 2; do
        bash -c 'while :; do :; done' &
        loops+=($!)
        pids+=($!)
      done
      sleep 1
    fi
    # Beside it, how late the machine wakes a sleeping real-time thread, and
    # when it stalls.
    "$probe" wake 20 "$dir/stalls-$load.txt" >"$dir/wake-$load.txt" &
    local waker=$!
    pids+=("$waker")
    "$probe" hold 20 c >"$dir/hold-$load.txt"
    wait "$waker" || true
    for pid in "${loops[@]}"; do stop "$pid"; done
    stop_recording
    quit_app
    result[$label,gaps_$load]=$(gaps_in "$dir/hold-$load" "$dir/hold-$load.txt" "$dir/stalls-$load.txt" |
      awk '{ printf "%d gaps, %.1f of %.0f ms silent; %d in stalls", $1, $2, $3, $4 }')
    result[$label,wake_$load]=$(awk '{ printf "%d / %d, worst %.1f ms; %d stalls", $1, $2, $3, $4 }' "$dir/wake-$load.txt")
  done
}

# control MS [native]: a plain pacat stream of MS ms (with "native", a
# pw-cat stream of that node latency) playing a sine for 20 s, quiet and
# beside two busy loops, in place of the program's held note.
control() {
  local ms=$1 kind=${2:-pulse} dir="$tmp/control"
  local key=$ms
  [ "$kind" = native ] && key=${ms}native
  mkdir -p "$dir"
  if [ "$kind" = native ] && [ ! -f "$dir/tone.wav" ]; then
    # pw-cat reads sound files only: the probe's tone in a WAV header.
    "$probe" tone 20.6 | python3 -c 'import sys, wave
w = wave.open(sys.argv[1], "wb"); w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000)
w.writeframes(sys.stdin.buffer.read()); w.close()' "$dir/tone.wav"
  fi
  for load in quiet busy; do
    echo "[control] plain $kind stream at $ms ms, $load ..." >&2
    start_recording "$dir/hold-$key-$load"
    local loops=()
    if [ "$load" = busy ]; then
      for _ in 1 2; do
        bash -c 'while :; do :; done' &
        loops+=($!)
        pids+=($!)
      done
      sleep 1
    fi
    "$probe" wake 20 "$dir/stalls-$key-$load.txt" >"$dir/wake-$key-$load.txt" &
    local waker=$!
    pids+=("$waker")
    local start
    start=$("$probe" now)
    if [ "$kind" = native ]; then
      pw-cat -p --latency="${ms}ms" --media-role=Music "$dir/tone.wav"
    else
      "$probe" tone 20.6 | pacat -p --latency-msec="$ms" --raw --format=s16le --rate=48000 --channels=2 \
        --stream-name=velmora-control
    fi
    # The same span as a held note's: 20 s from the start.
    printf '%s down\n%s up\n' "$start" "$((start + 20000000000))" >"$dir/hold-$key-$load.txt"
    wait "$waker" || true
    for pid in "${loops[@]}"; do stop "$pid"; done
    stop_recording
    result[control,gaps_${key}_$load]=$(gaps_in "$dir/hold-$key-$load" "$dir/hold-$key-$load.txt" \
      "$dir/stalls-$key-$load.txt" | awk '{ printf "%d gaps, %.1f of %.0f ms silent; %d in stalls", $1, $2, $3, $4 }')
    result[control,wake_${key}_$load]=$(awk '{ printf "%d / %d, worst %.1f ms; %d stalls", $1, $2, $3, $4 }' \
      "$dir/wake-$key-$load.txt")
  done
}

# first_note LABEL EXE FONT RUN: one start with FONT; appends to the label's
# lists of first notes, windows and resident memory.
first_note() {
  local label=$1 exe=$2 font=$3 run=$4 dir="$tmp/$1"
  local path=$timgm
  [ "$font" = fluidr3 ] && path=$fluidr3
  local rdir="$dir/first-$font-$run"
  mkdir -p "$rdir"
  cp "$exe" "$rdir/velmora"
  printf '%s\n[MIDI]\nSoundFont=%s\n' "$main_ini" "$path" >"$rdir/velmora.INI"
  start_recording "$rdir/rec"
  if ! "$probe" launch 0.5 "$rdir/velmora" >"$rdir/events.txt"; then
    echo "! $label, $font run $run: no window" >&2
    stop_recording
    return 0
  fi
  app_pid=$(awk '$2 == "pid" { print $1 }' "$rdir/events.txt")
  pids+=("$app_pid")
  sleep 1.5
  awk '/VmRSS/ { printf "%.0f\n", $2 / 1024 }' "/proc/$app_pid/status" >>"$dir/rss-$font.txt" || true
  stop_recording
  quit_app
  local exec down latency
  exec=$(awk '$2 == "exec" { print $1 }' "$rdir/events.txt")
  down=$(awk '$2 == "down" { print $1 }' "$rdir/events.txt")
  awk -v e="$exec" -v d="$down" 'BEGIN { printf "%.1f\n", (d - e) / 1e6 }' >>"$dir/window-$font.txt"
  latency=$("$probe" onsets "$rdir/rec" "$rdir/events.txt" || echo nan)
  [ "$latency" = nan ] || awk -v e="$exec" -v d="$down" -v l="$latency" \
    'BEGIN { printf "%.1f\n", (d - e) / 1e6 + l }' >>"$dir/first-$font.txt"
}

labels=(this)
declare -A exes=([this]=$velmora)
if [ -n "$other" ]; then
  labels+=(other)
  exes[other]=$other
fi
for label in "${labels[@]}"; do
  mkdir -p "$tmp/$label"
  if wants keys || wants gaps; then
    start_server
    if wants keys; then keys "$label" "${exes[$label]}"; fi
    if wants gaps; then gaps "$label" "${exes[$label]}"; fi
    result[$label,underruns]=$(program_underruns)
    stop_server
  fi
done
if wants control; then
  start_server
  control 5
  control 15
  if [ "$server" = pipewire ]; then control 5 native; fi
  stop_server
fi
# The binaries take turns, so that a busier minute of the machine does not
# fall on one of them only.
if wants first; then
  start_server
  for font in timgm fluidr3; do
    echo "[all] first note and memory, $font ..." >&2
    for run in $(seq "$first_runs"); do
      # Which goes first swaps every run: the one started right after the
      # other quit may find the machine in another state.
      order=("${labels[@]}")
      ((run % 2)) || mapfile -t order < <(printf '%s\n' "${labels[@]}" | tac)
      for label in "${order[@]}"; do first_note "$label" "${exes[$label]}" "$font" "$run"; done
    done
    for label in "${labels[@]}"; do
      result[$label,first_$font]="$(median <"$tmp/$label/first-$font.txt" 2>/dev/null) ms"
      result[$label,window_$font]="$(median <"$tmp/$label/window-$font.txt" 2>/dev/null) ms"
      result[$label,rss_$font]="$(median <"$tmp/$label/rss-$font.txt" 2>/dev/null) MB"
    done
  done
  stop_server
fi

echo
if [ "$server" = pulseaudio ]; then
  echo "velmora's synthesizer through PulseAudio $(pulseaudio --version | cut -d' ' -f2) (private server, null sink at 48 kHz), Xvfb $DISPLAY"
else
  echo "velmora's synthesizer through PipeWire $(pipewire --version | sed -n 's/.*libpipewire \([0-9.]*\).*/\1/p' | head -n 1) with pipewire-pulse and WirePlumber (private instance, null sink at 48 kHz), Xvfb $DISPLAY"
fi
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the end, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "this:  $velmora"
[ -n "$other" ] && echo "other: $other"
echo
row() {
  local label
  printf '%-44s' "$1"
  for label in "${labels[@]}"; do printf ' %-44s' "${result[$label,$2]:--}"; done
  echo
}
printf '%-44s' ""
for label in "${labels[@]}"; do printf ' %-44s' "$label"; done
echo
row "key to onset, all, ms: median / p95" all
row "  0.3-0.7 s after the last note" running
row "  4-5 s after the last note" paused
row "gaps in a held 20 s note, quiet machine" gaps_quiet
row "  sleeps of 5 ms woken over 5 / 15 ms late" wake_quiet
row "gaps in a held 20 s note, 2 busy loops" gaps_busy
row "  sleeps of 5 ms woken over 5 / 15 ms late" wake_busy
row "server underruns of the program's stream" underruns
if [ "$server" = pulseaudio ]; then
  row "idle CPU, program + server" idle
else
  row "idle CPU, program + pipewire & pipewire-pulse" idle
fi
row "underruns in those 10 s idle" idle_underruns
row "exec to first note, TimGM6mb" first_timgm
row "exec to first note, FluidR3_GM" first_fluidr3
row "  exec to window, same runs, TimGM6mb" window_timgm
row "  exec to window, same runs, FluidR3_GM" window_fluidr3
row "resident memory, TimGM6mb" rss_timgm
row "resident memory, FluidR3_GM" rss_fluidr3
if wants control; then
  echo
  echo "a plain pacat stream playing a sine, in place of the held note (native: pw-cat)"
  controls=(5 15)
  [ "$server" = pipewire ] && controls+=(5native)
  for ms in "${controls[@]}"; do
    shown="$ms ms"
    [[ $ms == *native ]] && shown="${ms%native} ms, pw-cat"
    printf '%-44s %s\n' "gaps in 20 s at $shown, quiet machine" "${result[control,gaps_${ms}_quiet]:--}"
    printf '%-44s %s\n' "  sleeps of 5 ms woken over 5 / 15 ms late" "${result[control,wake_${ms}_quiet]:--}"
    printf '%-44s %s\n' "gaps in 20 s at $shown, 2 busy loops" "${result[control,gaps_${ms}_busy]:--}"
    printf '%-44s %s\n' "  sleeps of 5 ms woken over 5 / 15 ms late" "${result[control,wake_${ms}_busy]:--}"
  done
fi
if wants synth; then
  echo
  echo "the synthesizer alone, this tree's (no stream): ready after Open, and instrument changes with FluidR3_GM"
  "$synth_probe" "$fluidr3" "$timgm"
fi
