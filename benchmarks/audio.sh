#!/usr/bin/env bash
# The embedded synthesizer's sound, measured through a private sound server
# whose output is recorded: PulseAudio with a null sink (the default),
# PipeWire with pipewire-pulse and WirePlumber and a null sink
# (AUDIO_SERVER=pipewire), or a JACK server on its dummy driver
# (AUDIO_SERVER=jack). Prints figures and asserts nothing. One script, though
# long: every section shares the server, the recording and the turns of the
# builds.
#
#   benchmarks/audio.sh VELMORA AUDIO_PROBE SYNTH_PROBE [OTHER...]
#   cmake --build build --target benchmark_audio     (builds all three)
#
# Each OTHER is another build (an older commit's, or this tree without a
# part: benchmarks/variant.sh builds them); every figure is measured for
# each build in the same run, the builds taking turns, and printed side by
# side. A build may be given as EXE,Key=Value,... to run it with those lines
# in the [MIDI] section of its settings (VELMORA,Latency=15: this build with
# a fixed 15 ms buffer). PROBEs: velmora_audio_probe and velmora_synth_probe,
# beside this script; an OTHER's own synth probe is the one in the
# benchmarks folder beside it, where there is one.
#
# Measured, per build:
#   key to onset   presses of C into the window (XTest), woodblock (program
#                  115), from the moment each was sent to the first frame of
#                  its attack in the recording: 20 presses 0.3-0.7 s apart
#                  while the stream plays (after a held note has started it;
#                  with the floor client, 2 batches of 12 after one each),
#                  then, except on PulseAudio, AUDIO_PAUSED_KEYS (10) after
#                  4-5 s of silence (the stream paused; they count its
#                  restart). A frame's time is
#                  when the server rendered it: the earliest arrival, around
#                  the moment, of a frame count at the recorder. Nothing else
#                  plays, so the server runs at the program's own buffer. On
#                  PulseAudio's null sink a new stream is not a latency: idle,
#                  the sink renders in blocks of 2 s and starts a new stream at
#                  the next block (a sound card's sink rewinds at once), so no
#                  figure after a pause is given there.
#                  AUDIO_KEYS_LOAD="quiet busy" adds the same presses beside
#                  two busy loops.
#   floor          the same presses into the floor client
#                  (velmora_floor_client beside the probe: a bare X11 window
#                  whose key turns the next 64 frames of a plain 128-frame
#                  stream into a tone), running beside the program on the
#                  same server and recorder, in batches of 12 taken in turns
#                  with 12 of the program's, 2 of each per round; the
#                  program's median and p95 are then given as ratios to the
#                  floor's median. PulseAudio only (through pipewire-pulse
#                  a plain stream's requests are raised to 5.3 ms: no floor);
#                  AUDIO_FLOOR=0 leaves it out.
#   gaps           runs of exact silence (16 frames or more on both channels)
#                  inside a held 20 s organ note (program 19), from 0.3 s
#                  after its attack (a round whose note did not sound within
#                  3 s of the press counts apart), on a quiet machine and
#                  with two busy loops started here; beside each, how late a
#                  real-time thread sleeping 5 ms at a time is woken (a server
#                  woken later than its buffers last leaves a gap whatever its
#                  clients do), and the machine's stalls: times when, on any
#                  processor, a fixed piece of work done after each wake ran
#                  20 times slower than usual (as every thread of a virtual
#                  machine does while its host holds it back) or the wake came
#                  over 5 ms late; a gap within 30 ms of a stall counts "in
#                  stalls"
#   idle           CPU of the program and of the server (PipeWire: pipewire,
#                  pipewire-pulse and WirePlumber; JACK: jackd) in 10 s with the window
#                  open and nothing played for 5 s, recorder stopped
#   control        the same gaps in 20 s of a sine played by a plain pacat
#                  stream at 5 and at 15 ms of latency, quiet and beside two
#                  busy loops: what the machine and the server do to any
#                  stream that short; on PipeWire also a plain pw-cat stream
#                  asking a node latency of 5 ms (PulseAudio and PipeWire)
#   first note     exec to the attack of a C pressed as soon as the window is
#                  viewable, and resident memory 1.5 s later, with TimGM6mb
#                  and with FluidR3_GM (fluid-soundfont-gm), median of
#                  FIRST_RUNS (10) runs taken in turns; and exec to the window
#                  viewable in the same runs. On PulseAudio a silent stream
#                  plays meanwhile, so that the idle null sink's 2 s blocks do
#                  not hold the first note back (see key to onset).
#   open           the synthesizer alone, from each build's velmora_synth_probe
#                  (no stream): open to a loaded font, with TimGM6mb and
#                  FluidR3_GM, each the first in a new process, median of
#                  OPEN_RUNS (20) runs in turns, wall and CPU time
#   synth          the synthesizer alone, from each build's velmora_synth_probe
#                  in turns: open to ready, and what instrument changes cost
#                  the sending thread and the note after them, with FluidR3_GM
#   buffer         the adaptive buffer under load: a held organ note of
#                  BUFFER_SECONDS (150), two busy loops beside its first
#                  BUFFER_BUSY_SECONDS (60), and the buffer's every change
#                  over the note, from the program's trace
#                  (VELMORA_BUFFER_TRACE); the stream's underruns as the
#                  program was told them, and the gaps, with and without the
#                  loops; and how long after the loops and after the last
#                  underrun the buffer was back at its floor
# AUDIO_SECTIONS picks some of: keys (key to onset and idle), gaps, control,
# first, open, synth, buffer; all but open and buffer by default.
# AUDIO_ROUNDS (2) sets how many times the keys, gaps and synth of every
# build are measured, in turns; the figures pool them. AUDIO_KEEP=1 keeps the recordings and logs.
# Underruns are the server's ("Implicit underrun"/"Underrun on" in its debug
# log) for the program's stream, over the whole of each build's keys and gaps
# (PulseAudio only).
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

usage="usage: audio.sh VELMORA AUDIO_PROBE SYNTH_PROBE [OTHER[,Key=Value...]...]"
[ $# -ge 3 ] || { echo "$usage" >&2; exit 2; }
probe=$2
synth_probe=$3
builds=("$1" "${@:4}")
sections=" ${AUDIO_SECTIONS:-keys gaps control first synth} "
server=${AUDIO_SERVER:-pulseaudio}
first_runs=${FIRST_RUNS:-10}
open_runs=${OPEN_RUNS:-20}
rounds=${AUDIO_ROUNDS:-2}
keys_loads=${AUDIO_KEYS_LOAD:-quiet}
floor_client=$(dirname "$probe")/velmora_floor_client
if [ "${AUDIO_FLOOR:-1}" = 0 ] || [ "$server" != pulseaudio ] || [ ! -x "$floor_client" ]; then floor_client=""; fi
wants() { [[ $sections == *" $1 "* ]]; }
timgm=/usr/share/sounds/sf2/TimGM6mb.sf2
fluidr3=/usr/share/sounds/sf2/FluidR3_GM.sf2
case $server in
  pulseaudio) server_tools=(pulseaudio pactl pacat) ;;
  pipewire) server_tools=(pipewire pipewire-pulse wireplumber dbus-daemon pactl pacat pw-cat python3) ;;
  jack) server_tools=(jackd jack_lsp flock) ;;
  *) echo "AUDIO_SERVER is pulseaudio, pipewire or jack" >&2; exit 2 ;;
esac
for tool in Xvfb xdotool xset "${server_tools[@]}"; do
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
  [ "$server" = jack ] && jack_remove_leftovers
  if [ -n "${AUDIO_KEEP:-}" ]; then echo "recordings kept in $tmp" >&2; else rm -rf "$tmp"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -m 700 "$tmp/xdg" "$tmp/pulse" "$tmp/home"
export XDG_RUNTIME_DIR="$tmp/xdg" QT_QPA_PLATFORM=xcb JACK_NO_START_SERVER=1 HOME="$tmp/home"
unset LANG LANGUAGE LC_ALL LC_MESSAGES QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS WAYLAND_DISPLAY
# The server and every client here talk over this socket only: nothing of
# another PulseAudio on the machine is touched. Under JACK nothing listens
# there, so the program finds no pulse server.
export PULSE_RUNTIME_PATH="$tmp/pulse" PULSE_STATE_PATH="$tmp/pulse" PULSE_SERVER="unix:$tmp/pulse/native"
export PULSE_COOKIE="$tmp/pulse/cookie"
unset PULSE_LATENCY_MSEC PIPEWIRE_LATENCY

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
# CPU ticks of a process so far; 0 once it is gone.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }

# --- servers -------------------------------------------------------------------
pulse_pid=""
jack_pid=""
jack_lock_fd=""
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
# The socket files and semaphores a killed server leaves in /dev/shm carry
# its name.
jack_remove_leftovers() {
  find /dev/shm -maxdepth 1 -name "jack*_velmora-audio_*" -exec rm -rf {} + 2>/dev/null || true
}
# One JACK run at a time on the machine, shared with the end-to-end tests
# (tests/e2e/lib.sh): libjack names a client's socket after the client
# alone, so clients of one name on two servers tear down each other's. Held
# for one section of one build at a time, so that a test waits no longer.
start_jack() {
  exec {jack_lock_fd}<>"${TMPDIR:-/tmp}/velmora-jack-tests.lock"
  flock -w 600 "$jack_lock_fd" || { echo "the JACK lock stayed taken" >&2; exit 2; }
  export JACK_DEFAULT_SERVER=velmora-audio
  jack_remove_leftovers
  # As the end-to-end tests run it: dummy driver, 48 kHz, 64 frames,
  # synchronous; real-time where the system allows it.
  jackd -S -n velmora-audio -d dummy -r 48000 -p 64 >>"$tmp/jackd.log" 2>&1 &
  jack_pid=$!
  pids+=("$jack_pid")
  wait_until 100 timeout 5 jack_lsp >/dev/null 2>&1 || { echo "jackd did not start: $(tail -n 5 "$tmp/jackd.log")" >&2; exit 2; }
  server_pids=("$jack_pid")
}
start_server() {
  case $server in
    pulseaudio) start_pulse ;;
    jack) start_jack ;;
    pipewire)
      rm -rf "$tmp/pw"
      mkdir -p "$tmp/pw/logs"
      local ok=0
      pipewire_start "$tmp/pw" "$tmp/pw/logs" velmora_null && ok=1
      pids+=("${PIPEWIRE_PIDS[@]}")
      [ "$ok" = 1 ] || { echo "PipeWire did not start: $(tail -n 5 "$tmp"/pw/logs/*.log)" >&2; exit 2; }
      server_pids=("$(pipewire_daemon_pid)" "$(pipewire_pulse_pid)" "$(pipewire_session_pid)")
      ;;
  esac
}
stop_server() {
  case $server in
    pulseaudio) stop "$pulse_pid" ;;
    pipewire) pipewire_stop ;;
    jack)
      stop "$jack_pid"
      jack_remove_leftovers
      exec {jack_lock_fd}>&-
      ;;
  esac
}
server_ticks() {
  local pid sum=0
  for pid in "${server_pids[@]}"; do sum=$((sum + $(ticks "$pid"))); done
  echo "$sum"
}
program_underruns() {
  if [ "$server" != pulseaudio ]; then echo 0; return; fi
  grep -E "Implicit underrun of|Underrun on" "$tmp/pulse.log" | grep -vEc "velmora-silence|velmora-floor" || true
}

# --- recording -----------------------------------------------------------------
# start_recording PREFIX [keep]: records the null sink's monitor (JACK: what
# plays into its playback ports). Nothing keeps the monitor going, so every
# stream runs at its own buffer; with "keep" a silent stream plays beside it
# (PulseAudio only), which keeps the idle null sink's blocks short.
recorder_pids=()
start_recording() {
  recorder_pids=()
  if [ "$server" = jack ]; then
    "$probe" jackrecord "$1" &
    recorder_pids+=($!)
    pids+=($!)
    wait_until 50 test -s "$1.times" || echo "! the JACK recorder records nothing" >&2
    return 0
  fi
  if [ "${2:-}" = keep ] && [ "$server" = pulseaudio ]; then
    pacat -p --raw --format=s16le --rate=48000 --channels=2 --latency-msec=10 \
      --stream-name=velmora-silence /dev/zero &
    recorder_pids+=($!)
    pids+=($!)
    sleep 0.3
  fi
  "$probe" record velmora_null.monitor "$1" &
  recorder_pids+=($!)
  pids+=($!)
  if [ "${2:-}" = keep ]; then
    # The silent stream, too, waits for the idle sink's next block; frames
    # are mapped to time from the second second of a recording on.
    wait_until 50 test -s "$1.times" || echo "! the monitor delivers nothing yet" >&2
    sleep 1.2
  fi
}
stop_recording() {
  local pid
  for pid in "${recorder_pids[@]}"; do stop "$pid"; done
  recorder_pids=()
}

# --- the program -------------------------------------------------------------
# A build's settings: [Main], then [MIDI] with the build's own lines and
# the given ones.
ini_of() {
  local label=$1 main=$2
  shift 2
  printf '%s\n' "$main"
  local lines=("${midi_lines[$label]}" "$@")
  if [ -n "${lines[*]}" ]; then
    printf '[MIDI]\n'
    printf '%s\n' "${lines[@]}" | sed '/^$/d'
  fi
}

app_pid=""
app_wid=""
# start_app LABEL DIR MAIN: a copy of the build in DIR with its settings.
start_app() {
  local label=$1 dir=$2
  mkdir -p "$dir"
  cp "${exes[$label]}" "$dir/velmora"
  ini_of "$label" "$3" >"$dir/velmora.INI"
  "$dir/velmora" >"$dir/out.txt" 2>&1 &
  app_pid=$!
  pids+=("$app_pid")
  local wid=""
  for _ in $(seq 100); do
    wid=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | tail -n 1) && [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || { echo "no window from ${exes[$label]}" >&2; exit 2; }
  xdotool windowfocus --sync "$wid"
  app_wid=$wid
  sleep 1.5  # the font in
}
quit_app() {
  xdotool key ctrl+q
  wait_gone "$app_pid" 50 || stop "$app_pid"
}

# --- figures -------------------------------------------------------------------
# stats: median and p95 (nearest rank) of the numbers on stdin, and n.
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
    printf "%.1f (n=%d)", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2, NR }'
}
# median_of FILE: the same for a file that may be missing.
median_of() { if [ -f "$1" ]; then median <"$1"; else printf -- "-"; fi; }
# gaps_in PREFIX EVENTS STALLS: the gaps from 0.3 s after the note's attack
# to its release, and how many of them fell in the stalls.
gaps_in() {
  local down up
  down=$(awk '$2 == "down" { print $1 }' "$2")
  up=$(awk '$2 == "up" { print $1 }' "$2")
  "$probe" gaps "$1" "$down" "$up" "$3"
}
# gap_summary FILE: the per-round lines "count silent span in_stalls" of
# FILE, pooled.
gap_summary() {
  awk '$1 == "nan" { lost++; next } { n += $1; s += $2; t += $3; st += $4; r++ } END {
    if (r == 0) { printf "-"; exit }
    printf "%d gaps, %.1f of %.0f ms silent; %d in stalls (%d rounds", n, s, t, st, r
    if (lost) printf "; %d with no note", lost
    printf ")" }' "$1"
}
# ratio_to_floor PROGRAM FLOOR: the median and p95 of PROGRAM's onsets over
# the median of FLOOR's.
ratio_to_floor() {
  local floor_median
  floor_median=$({ grep -v nan "$2" || true; } | sort -n | awk '{ v[NR] = $1 } END {
    if (NR) print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
  [ -n "$floor_median" ] || { printf -- "-"; return; }
  { grep -v nan "$1" || true; } | sort -n | awk -v f="$floor_median" '{ v[NR] = $1 } END {
    if (NR == 0 || f <= 0) { printf "-"; exit }
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    r = int(0.95 * NR); if (r < 0.95 * NR) r++
    printf "%.2fx / %.2fx", m / f, v[r] / f }'
}
wake_summary() {
  awk '{ a += $1; b += $2; if ($3 > w) w = $3; st += $4 } END {
    if (NR == 0) { printf "-"; exit }
    printf "%d / %d, worst %.1f ms; %d stalls", a, b, w, st }' "$1"
}

busy_pids=()
start_busy() {
  busy_pids=()
  for _ in 1 2; do
    bash -c 'while :; do :; done' &
    busy_pids+=($!)
    pids+=($!)
  done
  sleep 1
}
stop_busy() {
  local pid
  for pid in "${busy_pids[@]}"; do stop "$pid"; done
  busy_pids=()
}

main_ini=$'[Main]\nOctave=4\nInstrument=0'

# start_floor DIR: the floor client, its window found.
floor_pid=""
floor_wid=""
start_floor() {
  mkdir -p "$1"
  "$floor_client" >"$1/out.txt" 2>&1 &
  floor_pid=$!
  pids+=("$floor_pid")
  floor_wid=""
  for _ in $(seq 100); do
    floor_wid=$(xdotool search --onlyvisible --pid "$floor_pid" 2>/dev/null | tail -n 1) && [ -n "$floor_wid" ] && break
    sleep 0.1
  done
  [ -n "$floor_wid" ] || { echo "no window from the floor client: $(cat "$1/out.txt")" >&2; exit 2; }
}

# keys LABEL ROUND: key to onset, then the idle cost of the same run.
keys() {
  local label=$1 round=$2 dir="$tmp/$1/keys-$2"
  # A woodblock: a sharp attack, and silent again long before the next press.
  local woodblock=$'[Main]\nOctave=4\nInstrument=115'
  mkdir -p "$dir"
  start_recording "$dir/rec"
  if [ -n "$floor_client" ]; then
    start_floor "$dir/floor"
    # Its stream starts at the idle sink's next block; the recording maps
    # frames to time from its second second on, which start_app's wait
    # covers.
    wait_until 50 test -s "$dir/rec.times" || echo "! the monitor delivers nothing yet" >&2
  fi
  start_app "$label" "$dir/app" "$woodblock"
  local load batch
  for load in $keys_loads; do
    echo "[$label, round $round] key to onset, $load ..." >&2
    [ "$load" = busy ] && start_busy
    if [ -n "$floor_client" ]; then
      : >"$dir/running-$load.txt"
      for batch in 1 2; do
        xdotool windowfocus --sync "$floor_wid"
        # The program's stream goes a second after its last note: the
        # server's rewind then moves frame counts against the clock.
        sleep 1.5
        "$probe" keys 12 150 300 700 c >>"$dir/floor-$load.txt"
        xdotool windowfocus --sync "$app_wid"
        "$probe" hold 2.5 c >/dev/null
        "$probe" keys 12 150 300 700 c >>"$dir/running-$load.txt"
      done
    else
      # A held note starts the stream, and the presses keep it playing.
      "$probe" hold 2.5 c >/dev/null
      "$probe" keys 20 150 300 700 c >"$dir/running-$load.txt"
    fi
    [ "$server" = pulseaudio ] || "$probe" keys "${AUDIO_PAUSED_KEYS:-10}" 150 4000 5000 c >"$dir/paused-$load.txt"
    [ "$load" = busy ] && stop_busy
  done
  # Its stream plays all the time: gone before the idle figures.
  [ -n "$floor_client" ] && stop "$floor_pid"
  stop_recording
  for load in $keys_loads; do
    "$probe" onsets "$dir/rec" "$dir/running-$load.txt" >>"$tmp/$label/running-$load.txt"
    [ -n "$floor_client" ] && "$probe" onsets "$dir/rec" "$dir/floor-$load.txt" >>"$tmp/$label/floor-$load.txt"
    [ "$server" = pulseaudio ] || "$probe" onsets "$dir/rec" "$dir/paused-$load.txt" >>"$tmp/$label/paused-$load.txt"
  done

  echo "[$label, round $round] idle ..." >&2
  sleep 5
  local app0 srv0 app1 srv1 hz
  hz=$(getconf CLK_TCK)
  app0=$(ticks "$app_pid") srv0=$(server_ticks)
  sleep 10
  app1=$(ticks "$app_pid") srv1=$(server_ticks)
  echo "$((app1 - app0)) $((srv1 - srv0)) $hz" >>"$tmp/$label/idle.txt"
  quit_app
}

# gaps LABEL ROUND: a held organ note on a quiet machine and beside two busy
# loops.
gaps() {
  local label=$1 round=$2 dir="$tmp/$1/gaps-$2"
  local organ=$'[Main]\nOctave=4\nInstrument=19'
  mkdir -p "$dir"
  for load in quiet busy; do
    echo "[$label, round $round] held organ note, $load ..." >&2
    start_recording "$dir/hold-$load"
    start_app "$label" "$dir/app-$load" "$organ"
    [ "$load" = busy ] && start_busy
    # Beside it, how late the machine wakes a sleeping real-time thread, and
    # when it stalls.
    "$probe" wake 20 "$dir/stalls-$load.txt" >"$dir/wake-$load.txt" &
    local waker=$!
    pids+=("$waker")
    "$probe" hold 20 c >"$dir/hold-$load.txt"
    wait "$waker" || true
    [ "$load" = busy ] && stop_busy
    stop_recording
    quit_app
    gaps_in "$dir/hold-$load" "$dir/hold-$load.txt" "$dir/stalls-$load.txt" >>"$tmp/$label/gaps-$load.txt"
    cat "$dir/wake-$load.txt" >>"$tmp/$label/wake-$load.txt"
  done
}

# buffer_run LABEL: the held note beside the busy loops, then quiet.
buffer_run() {
  local label=$1 dir="$tmp/$1/buffer"
  local organ=$'[Main]\nOctave=4\nInstrument=19'
  local seconds=${BUFFER_SECONDS:-150} busy_seconds=${BUFFER_BUSY_SECONDS:-60}
  mkdir -p "$dir"
  echo "[$label] the buffer over a held note, ${busy_seconds} s of ${seconds} s beside two busy loops ..." >&2
  start_recording "$dir/hold"
  VELMORA_BUFFER_TRACE="$dir/trace.txt" start_app "$label" "$dir/app" "$organ"
  "$probe" hold "$seconds" c >"$dir/hold.txt" &
  local holder=$!
  pids+=("$holder")
  sleep 0.5
  start_busy
  sleep "$busy_seconds"
  stop_busy
  "$probe" now >"$dir/quiet.txt"
  wait "$holder" || true
  stop_recording
  quit_app
  local down up quiet
  down=$(awk '$2 == "down" { print $1 }' "$dir/hold.txt")
  up=$(awk '$2 == "up" { print $1 }' "$dir/hold.txt")
  quiet=$(cat "$dir/quiet.txt")
  result[$label,buffer_gaps_busy]=$("$probe" gaps "$dir/hold" "$down" "$quiet" | gap_summary /dev/stdin)
  result[$label,buffer_gaps_quiet]=$("$probe" gaps "$dir/hold" "$quiet" "$up" | gap_summary /dev/stdin)
  # The trace's times are microseconds of the same clock; its first line is
  # the stream's start, at the floor. Events before the press (the window's
  # start) are left out.
  result[$label,buffer_trace]=$(awk -v d="$down" -v q="$quiet" -v u="$up" '
    BEGIN { d /= 1000; q /= 1000; u /= 1000 }
    NR == 1 { floor = $2 / 1000 }
    $1 < d || $1 > u { next }
    { t = ($1 - d) / 1e6; ms = $2 / 1000 }
    $3 == "grew" || $3 == "underrun" { if ($1 < q) busy++; else quiet++; lastrun = $1 }
    $3 == "grew" || $3 == "shrank" { printf "  %7.1f s  %5.1f ms  %s\n", t, ms, $3; size = ms; at = $1 }
    END {
      printf "  underruns told: %d beside the loops, %d after them; loops stopped at %.1f s\n", busy, quiet, (q - d) / 1e6
      if (size == "") printf "  the buffer never moved from %.1f ms\n", floor
      else if (size <= floor) printf "  back at the floor %.1f s after the loops stopped, %.1f s after the last underrun\n", (at - q) / 1e6, (at - lastrun) / 1e6
      else printf "  still %.1f ms at the release, %.1f s after the last underrun\n", size, (u - lastrun) / 1e6
    }' "$dir/trace.txt")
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
    [ "$load" = busy ] && start_busy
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
    [ "$load" = busy ] && stop_busy
    stop_recording
    result[control,gaps_${key}_$load]=$(gaps_in "$dir/hold-$key-$load" "$dir/hold-$key-$load.txt" \
      "$dir/stalls-$key-$load.txt" | gap_summary /dev/stdin)
    result[control,wake_${key}_$load]=$(wake_summary "$dir/wake-$key-$load.txt")
  done
}

# first_note LABEL FONT RUN: one start with FONT; appends to the label's
# lists of first notes, windows and resident memory.
first_note() {
  local label=$1 font=$2 run=$3 dir="$tmp/$1"
  local path=$timgm
  [ "$font" = fluidr3 ] && path=$fluidr3
  local rdir="$dir/first-$font-$run"
  mkdir -p "$rdir"
  cp "${exes[$label]}" "$rdir/velmora"
  ini_of "$label" "$main_ini" "SoundFont=$path" >"$rdir/velmora.INI"
  start_recording "$rdir/rec" keep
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

# --- the builds ----------------------------------------------------------------
declare -A result exes midi_lines synth_probes
labels=()
letters=(A B C D E F G H I J K L)
for i in "${!builds[@]}"; do
  label=${letters[$i]}
  IFS=, read -r -a parts <<<"${builds[$i]}"
  [ -x "${parts[0]}" ] || { echo "not a program: ${parts[0]}" >&2; exit 2; }
  labels+=("$label")
  exes[$label]=${parts[0]}
  midi_lines[$label]=$(printf '%s\n' "${parts[@]:1}")
  if [ "$i" = 0 ]; then
    synth_probes[$label]=$synth_probe
  elif [ -x "$(dirname "${parts[0]}")/benchmarks/velmora_synth_probe" ]; then
    synth_probes[$label]="$(dirname "${parts[0]}")/benchmarks/velmora_synth_probe"
  fi
  mkdir -p "$tmp/$label"
done

# in_turns ROUND: the labels, in an order that swaps every round, so that a
# busier minute of the machine does not fall on one build only.
in_turns() {
  if (($1 % 2)); then printf '%s\n' "${labels[@]}"; else printf '%s\n' "${labels[@]}" | tac; fi
}

if wants keys || wants gaps; then
  for round in $(seq "$rounds"); do
    mapfile -t order < <(in_turns "$round")
    for label in "${order[@]}"; do
      if wants keys; then
        start_server
        keys "$label" "$round"
        echo "$(program_underruns)" >>"$tmp/$label/underruns.txt"
        stop_server
      fi
      if wants gaps; then
        start_server
        gaps "$label" "$round"
        echo "$(program_underruns)" >>"$tmp/$label/underruns.txt"
        stop_server
      fi
    done
  done
  for label in "${labels[@]}"; do
    for load in $keys_loads; do
      for when in running paused; do
        [ -f "$tmp/$label/$when-$load.txt" ] && result[$label,${when}_$load]=$(stats <"$tmp/$label/$when-$load.txt")
      done
      [ -f "$tmp/$label/floor-$load.txt" ] || continue
      result[$label,floor_$load]=$(stats <"$tmp/$label/floor-$load.txt")
      result[$label,ratio_$load]=$(ratio_to_floor "$tmp/$label/running-$load.txt" "$tmp/$label/floor-$load.txt")
    done
    for load in quiet busy; do
      [ -f "$tmp/$label/gaps-$load.txt" ] || continue
      result[$label,gaps_$load]=$(gap_summary "$tmp/$label/gaps-$load.txt")
      result[$label,wake_$load]=$(wake_summary "$tmp/$label/wake-$load.txt")
    done
    [ -f "$tmp/$label/idle.txt" ] && result[$label,idle]=$(awk '{ a += $1; s += $2; hz = $3; n++ } END {
      printf "%.1f %% + %.1f %%", a / hz / (10 * n) * 100, s / hz / (10 * n) * 100 }' "$tmp/$label/idle.txt")
    result[$label,underruns]=$(awk '{ n += $1 } END { print n + 0 }' "$tmp/$label/underruns.txt")
  done
fi
if wants control && [ "$server" != jack ]; then
  start_server
  control 5
  control 15
  if [ "$server" = pipewire ]; then control 5 native; fi
  stop_server
fi
if wants first; then
  # A JACK server lives for one run of the builds: the lock is not held long.
  [ "$server" = jack ] || start_server
  for font in timgm fluidr3; do
    echo "[all] first note and memory, $font ..." >&2
    for run in $(seq "$first_runs"); do
      mapfile -t order < <(in_turns "$run")
      [ "$server" = jack ] && start_server
      for label in "${order[@]}"; do first_note "$label" "$font" "$run"; done
      [ "$server" = jack ] && stop_server
    done
    for label in "${labels[@]}"; do
      result[$label,first_$font]="$(median_of "$tmp/$label/first-$font.txt") ms"
      result[$label,window_$font]="$(median_of "$tmp/$label/window-$font.txt") ms"
      result[$label,rss_$font]="$(median_of "$tmp/$label/rss-$font.txt") MB"
    done
  done
  [ "$server" = jack ] || stop_server
fi
if wants open; then
  echo "[all] open to ready, first in a process ..." >&2
  for run in $(seq "$open_runs"); do
    mapfile -t order < <(in_turns "$run")
    for font in timgm fluidr3; do
      path=$timgm
      [ "$font" = fluidr3 ] && path=$fluidr3
      for label in "${order[@]}"; do
        [ -n "${synth_probes[$label]:-}" ] || continue
        "${synth_probes[$label]}" --first "$path" >>"$tmp/$label/open-$font.txt" 2>/dev/null || true
      done
    done
  done
  for label in "${labels[@]}"; do
    for font in timgm fluidr3; do
      [ -f "$tmp/$label/open-$font.txt" ] || continue
      result[$label,open_$font]="$(cut -d' ' -f1 "$tmp/$label/open-$font.txt" | median) ms, cpu $(cut -d' ' -f2 "$tmp/$label/open-$font.txt" | median)"
    done
  done
fi
if wants buffer; then
  for label in "${labels[@]}"; do
    start_server
    buffer_run "$label"
    stop_server
  done
fi
if wants synth; then
  for round in $(seq "$rounds"); do
    mapfile -t order < <(in_turns "$round")
    for label in "${order[@]}"; do
      [ -n "${synth_probes[$label]:-}" ] || continue
      echo "[$label, round $round] the synthesizer alone ..." >&2
      "${synth_probes[$label]}" "$fluidr3" "$timgm" >"$tmp/$label/synth-$round.txt" 2>&1 || true
    done
  done
fi

# --- the report ----------------------------------------------------------------
echo
case $server in
  pulseaudio) echo "velmora's synthesizer through PulseAudio $(pulseaudio --version | cut -d' ' -f2) (private server, null sink at 48 kHz), Xvfb $DISPLAY" ;;
  pipewire) echo "velmora's synthesizer through PipeWire $(pipewire --version | sed -n 's/.*libpipewire \([0-9.]*\).*/\1/p' | head -n 1) with pipewire-pulse and WirePlumber (private instance, null sink at 48 kHz), Xvfb $DISPLAY" ;;
  jack) echo "velmora's synthesizer through JACK $(jackd --version 2>/dev/null | sed -n 's/.*version \([0-9.]*\).*/\1/p' | head -n 1) (private server, dummy driver, 48 kHz, 64 frames, synchronous), Xvfb $DISPLAY" ;;
esac
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the end, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "rounds of keys and gaps: $rounds; first-note runs: $first_runs"
for label in "${labels[@]}"; do
  extra=$(printf '%s' "${midi_lines[$label]}" | tr '\n' ' ')
  echo "$label: ${exes[$label]}${extra:+ ([MIDI] $extra)}"
done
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
for load in $keys_loads; do
  shown=""
  [ "$load" = busy ] && shown=", 2 busy loops"
  row "key to onset while playing$shown, ms: median / p95" "running_$load"
  if [ -n "$floor_client" ]; then
    row "  floor client, same server, in turns" "floor_$load"
    row "  ratio to the floor's median: median / p95" "ratio_$load"
  fi
  [ "$server" = pulseaudio ] || row "  4-5 s after the last note$shown" "paused_$load"
done
row "gaps in a held 20 s note, quiet machine" gaps_quiet
row "  sleeps of 5 ms woken over 5 / 15 ms late" wake_quiet
row "gaps in a held 20 s note, 2 busy loops" gaps_busy
row "  sleeps of 5 ms woken over 5 / 15 ms late" wake_busy
[ "$server" = pulseaudio ] && row "server underruns of the program's stream" underruns
case $server in
  pulseaudio) row "idle CPU, program + server" idle ;;
  pipewire) row "idle CPU, program + pipewire, -pulse, wireplumber" idle ;;
  jack) row "idle CPU, program + jackd" idle ;;
esac
row "exec to first note, TimGM6mb" first_timgm
row "exec to first note, FluidR3_GM" first_fluidr3
row "  exec to window, same runs, TimGM6mb" window_timgm
row "  exec to window, same runs, FluidR3_GM" window_fluidr3
row "resident memory, TimGM6mb" rss_timgm
row "resident memory, FluidR3_GM" rss_fluidr3
row "synthesizer open to ready, TimGM6mb" open_timgm
row "synthesizer open to ready, FluidR3_GM" open_fluidr3
if wants control && [ "$server" != jack ]; then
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
if wants buffer; then
  for label in "${labels[@]}"; do
    echo
    echo "$label: the adaptive buffer over a held note, two busy loops beside its first ${BUFFER_BUSY_SECONDS:-60} s of ${BUFFER_SECONDS:-150} s"
    echo "  gaps beside the loops: ${result[$label,buffer_gaps_busy]:--}"
    echo "  gaps after them: ${result[$label,buffer_gaps_quiet]:--}"
    printf '%s\n' "${result[$label,buffer_trace]:-  no trace}"
  done
fi
if wants synth; then
  for label in "${labels[@]}"; do
    for round in $(seq "$rounds"); do
      [ -f "$tmp/$label/synth-$round.txt" ] || continue
      echo
      echo "$label, round $round: the synthesizer alone (no stream), FluidR3_GM then TimGM6mb"
      cat "$tmp/$label/synth-$round.txt"
    done
  done
fi
