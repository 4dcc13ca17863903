#!/usr/bin/env bash
# The embedded synthesizer through a real sound server: a private PulseAudio
# with a null sink, whose monitor is recorded. A key sounds; the program's
# stream is paused before the first note and again once the sound has died
# away, and the next key starts it again with its note.
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"
for tool in pulseaudio pactl parecord; do
  command -v "$tool" >/dev/null || e2e_fail "$tool is missing (scripts/setup.sh installs it)"
done

# A server of this test's own: its socket in the test's folder, nothing of
# another server on the machine touched.
mkdir -m 700 "$E2E_TMP/pulse"
export PULSE_RUNTIME_PATH="$E2E_TMP/pulse" PULSE_STATE_PATH="$E2E_TMP/pulse"
export PULSE_SERVER="unix:$E2E_TMP/pulse/native" PULSE_COOKIE="$E2E_TMP/pulse/cookie"
pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 --use-pid-file=no \
  -L "module-native-protocol-unix socket=$E2E_TMP/pulse/native auth-anonymous=1" \
  -L "module-null-sink sink_name=e2e_null rate=48000" >"$E2E_OUT/pulseaudio.log" 2>&1 &
E2E_PIDS+=($!)
pulse_up() { pactl info >/dev/null 2>&1; }
e2e_wait_for 20 "the PulseAudio server" pulse_up
pactl set-default-sink e2e_null >/dev/null

# "yes" or "no": whether the program's stream is corked; empty without one.
corked() { pactl list sink-inputs | awk '/^\tCorked:/ { print $2 }'; }
is_corked() { [ "$(corked)" = "$1" ]; }

# record NAME SECONDS COMMAND...: records the monitor while COMMAND runs and
# SECONDS more, into $E2E_OUT/NAME.raw (s16le stereo).
record() {
  local name=$1 seconds=$2
  shift 2
  parecord --raw --format=s16le --rate=48000 --channels=2 -d e2e_null.monitor "$E2E_OUT/$name.raw" &
  local pid=$!
  E2E_PIDS+=("$pid")
  sleep 0.3
  "$@"
  sleep "$seconds"
  kill -TERM "$pid"
  e2e_wait_for 10 "parecord to end" e2e_gone "$pid"
}

# peak FILE: the largest sample in a recording.
peak() {
  od -An -v -td2 -w2 "$1" | awk '{ v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m + 0 }'
}

press() {
  xdotool keydown c
  sleep 0.4
  xdotool keyup c
}

e2e_start_app
e2e_wait_for 20 "the synthesizer's stream" test -n "$(corked)"
is_corked yes || e2e_fail "the stream plays before any note: Corked $(corked)"

record first 0.5 press
level=$(peak "$E2E_OUT/first.raw")
e2e_log "first note: peak $level"
[ "$level" -gt 1000 ] || e2e_fail "the first note is not in the recording (peak $level)"

# The piano dies away within seconds; a second of quiet later the stream
# pauses.
e2e_wait_for 20 "the stream to pause after the note" is_corked yes

record again 0.5 press
level=$(peak "$E2E_OUT/again.raw")
e2e_log "note after the pause: peak $level"
[ "$level" -gt 1000 ] || e2e_fail "the note after the pause is not in the recording (peak $level)"

e2e_quit
