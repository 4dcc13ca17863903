#!/usr/bin/env bash
# The embedded synthesizer through PipeWire's pulse server: a private
# PipeWire, pipewire-pulse and WirePlumber with a null sink. A key is in the
# sink's sound; once the sound has died away the stream stays, corked (on
# PipeWire that costs nothing, and restarting it is quicker than a new
# stream), and the next key plays through the same stream again.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../support/pipewire_server.sh"
e2e_setup "$@"
for tool in pipewire pipewire-pulse wireplumber dbus-daemon pactl pacat parecord od; do
  command -v "$tool" >/dev/null || e2e_fail "$tool is missing (scripts/setup.sh installs it)"
done

mkdir -p "$E2E_TMP/pipewire"
started=0
pipewire_start "$E2E_TMP/pipewire" "$E2E_OUT" e2e_null && started=1
E2E_PIDS+=("${PIPEWIRE_PIDS[@]}")
[ "$started" -eq 1 ] || e2e_fail "PipeWire's pulse server did not answer (see $E2E_OUT/pipewire*.log)"

# The program's streams, one a line: "yes" when corked, "no" when playing.
synth_streams() {
  pactl list sink-inputs | awk '/^Sink Input #/ { corked = "" } /Corked:/ { corked = $2 }
    /media.name = "Synthesizer"/ { print corked }'
}
playing() { [ "$(synth_streams | xargs)" = no ]; }
corked() { [ "$(synth_streams | xargs)" = yes ]; }

e2e_start_app

# The monitor delivers only while a stream plays: a silent one keeps it
# going; short buffers for both, so the recorder's data reaches its file as
# it comes.
pacat -p --latency-msec=10 --raw --format=s16le --rate=48000 --channels=2 --stream-name=e2e-silence /dev/zero &
E2E_PIDS+=($!)
recording="$E2E_TMP/pipewire.raw"
parecord --latency-msec=20 --raw --format=s16le --rate=48000 --channels=2 -d e2e_null.monitor "$recording" &
E2E_PIDS+=($!)
recorder_pid=$!
recorded() { stat -c %s "$recording" 2>/dev/null || echo 0; }
at_least() { [ "$(recorded)" -ge "$1" ]; }
e2e_wait_for 10 "the monitor's recording to start" at_least 1

# play_note KEY: presses KEY for 0.4 s; PEAK is then the loudest sample of
# the second of recording that follows the press (silence gives 0).
PEAK=0
play_note() {
  local before
  before=$(recorded)
  xdotool keydown "$1"
  e2e_wait_for 10 "a playing stream for key $1" playing
  sleep 0.4
  xdotool keyup "$1"
  e2e_wait_for 10 "a second of recording after key $1" at_least $((before + 48000 * 4))
  PEAK=$(od -An -v -td2 -w2 -j "$before" -N $((48000 * 4)) "$recording" |
    awk '{ v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m + 0 }')
}

play_note c
e2e_log "peak of the first note: $PEAK of 32767"
[ "$PEAK" -gt 300 ] || e2e_fail "the first note is not in the sink's sound (peak $PEAK of 32767)"
e2e_wait_for 20 "the stream to be corked once the note died away" corked
play_note d
e2e_log "peak of the note after the pause: $PEAK of 32767"
[ "$PEAK" -gt 300 ] || e2e_fail "the note after the pause is not in the sink's sound (peak $PEAK of 32767)"
e2e_kill "$recorder_pid"
e2e_quit
