#!/usr/bin/env bash
# The embedded synthesizer through a real sound server: a private PulseAudio
# with a null sink. The program has no stream open before the first note,
# opens one for a key, lets it go once the sound has died away, and opens
# one again for the next key. (That the notes are in the stream's sound is
# the unit tests' part and the audio benchmark's: recording a null sink's
# monitor from a shell is not reliable enough for a test.)
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"
for tool in pulseaudio pactl; do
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

# How many streams play on the server, and which, for the messages.
streams() { pactl list short sink-inputs | wc -l; }
streams_are() { [ "$(streams)" -eq "$1" ]; }
playing() { pactl list sink-inputs | grep -E 'media.name|Corked' | tr -s '\t\n' '  '; }

e2e_start_app
# Give a stream opened too early the time to show.
sleep 1
streams_are 0 || e2e_fail "a stream plays before any note: $(playing)"

for note in first second; do
  xdotool keydown c
  e2e_wait_for 10 "a stream for the $note note" streams_are 1
  pactl list sink-inputs | grep -q 'Corked: no' || e2e_fail "the $note note's stream does not play: $(playing)"
  sleep 0.3
  xdotool keyup c
  # The piano dies away within seconds; a second of quiet later the stream
  # goes.
  e2e_wait_for 20 "the stream to end after the $note note" streams_are 0
done

e2e_quit
