#!/usr/bin/env bash
# The embedded synthesizer through a real sound server: a private PulseAudio
# with a null sink. The program has no stream open before the first note,
# opens one for a key, lets it go once the sound has died away, and opens
# one again for the next key. Its buffer starts short and adapts unless
# [MIDI] Latency= pins it. When the server restarts, the program finds it
# again by itself, and a note played then is in the sink's sound.
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"
need_programs pulseaudio pactl pacat parecord od

# A server of this test's own: its socket in the test's folder, nothing of
# another server on the machine touched.
mkdir -m 700 "$E2E_TMP/pulse"
export PULSE_RUNTIME_PATH="$E2E_TMP/pulse" PULSE_STATE_PATH="$E2E_TMP/pulse"
export PULSE_SERVER="unix:$E2E_TMP/pulse/native" PULSE_COOKIE="$E2E_TMP/pulse/cookie"
pulse_pid=""
pulse_log=""
pulse_up() { pactl info >/dev/null 2>&1; }
# start_pulse NAME: a server on the test's socket, its log (which names the
# buffer each stream asks for) in $E2E_OUT/NAME.log.
start_pulse() {
  pulse_log="$E2E_OUT/$1.log"
  pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 --use-pid-file=no \
    -L "module-native-protocol-unix socket=$E2E_TMP/pulse/native auth-anonymous=1" \
    -L "module-null-sink sink_name=e2e_null rate=48000" \
    --log-level=info --log-target="file:$pulse_log" >"$E2E_OUT/$1.out" 2>&1 &
  pulse_pid=$!
  E2E_PIDS+=("$pulse_pid")
  e2e_wait_for 20 "the PulseAudio server" pulse_up
  pactl set-default-sink e2e_null >/dev/null
}
# The buffers the program's streams asked for, in ms, one a line.
requested_buffers() { sed -n 's/.*Requested tlength=\([0-9.]*\) ms.*/\1/p' "$pulse_log"; }

# How many streams play on the server, and which, for the messages.
streams() { pactl list short sink-inputs | wc -l; }
streams_are() { [ "$(streams)" -eq "$1" ]; }
playing() { pactl list sink-inputs | grep -E 'media.name|Corked' | tr -s '\t\n' '  '; }

start_pulse pulseaudio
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
# Whatever the buffer learnt since, a stream starts short.
first=$(requested_buffers | head -n 1)
[ "$first" = "4.00" ] || e2e_fail "the first stream asked for a buffer of '$first' ms, not 4 ms: $(requested_buffers | xargs)"

# A program held back for longer than its buffer runs dry; the stream then
# asks for a longer one at once.
longer() { requested_buffers | awk -v first="$first" '$1 > first { found = 1 } END { exit !found }'; }
# A stall that comes before the stream has begun to play leaves nothing to
# run dry: held back again until one does, at most five times.
stall_until_longer() {
  local try
  for try in 1 2 3 4 5; do
    kill -STOP "$APP_PID"
    sleep 0.1
    kill -CONT "$APP_PID"
    for _ in $(seq 20); do
      longer && return 0
      sleep 0.1
    done
  done
  return 1
}
xdotool keydown c
e2e_wait_for 10 "a stream for the held note" streams_are 1
stall_until_longer || e2e_fail "no longer buffer after five stalls of 0.1 s (asked: $(requested_buffers | xargs))"
xdotool keyup c
e2e_wait_for 20 "the stream to end after the stall" streams_are 0

# --- The server restarts while a key is held --------------------------------
xdotool keydown c
e2e_wait_for 10 "a stream for the held note" streams_are 1
kill -KILL "$pulse_pid"
e2e_wait_for 10 "the server to end" e2e_gone "$pulse_pid"
# Meanwhile the keys keep working.
xdotool keydown e
e2e_wait_keys server-gone 5 C E
xdotool keyup e
start_pulse pulseaudio-again
e2e_wait_for 10 "the held note's stream after the server came back" streams_are 1
xdotool keyup c
e2e_wait_for 20 "the stream to end after the restart" streams_are 0

# A note played now is in the sink's sound. The monitor delivers only while
# a stream plays: a silent one keeps it going.
# Short buffers for both, so the sink works in short blocks and the
# recorder's data reaches its file as it comes.
pacat -p --latency-msec=10 --raw --format=s16le --rate=48000 --channels=2 --stream-name=e2e-silence /dev/zero &
E2E_PIDS+=($!)
silence_pid=$!
recording="$E2E_TMP/after-restart.raw"
parecord --latency-msec=20 --raw --format=s16le --rate=48000 --channels=2 -d e2e_null.monitor "$recording" &
E2E_PIDS+=($!)
recorder_pid=$!
recorded() { stat -c %s "$recording"; }
# at_least BYTES: the recording has grown to BYTES.
at_least() { [ "$(recorded)" -ge "$1" ]; }
# The sink's first blocks take a moment to reach the file.
e2e_wait_for 10 "the monitor's recording to start" at_least 1
before=$(recorded)
xdotool keydown d
sleep 0.4
xdotool keyup d
# Whatever the sink played since the press, a second of it, is in the file.
e2e_wait_for 10 "a second of recording after the note" at_least $((before + 48000 * 4))
e2e_kill "$recorder_pid"
e2e_kill "$silence_pid"
# The loudest sample; the silent stream alone gives 0.
peak=$(od -An -v -td2 -w2 "$recording" | awk '{ v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m + 0 }')
e2e_log "peak after the restart: $peak of 32767"
[ "$peak" -gt 300 ] || e2e_fail "the note after the server's restart is not in its sound (peak $peak of 32767)"
e2e_quit

# --- [MIDI] Latency= pins the buffer ----------------------------------------
e2e_kill "$pulse_pid"
start_pulse pinned
e2e_start_app --ini $'[MIDI]\nLatency=60'
xdotool keydown c
e2e_wait_for 10 "a stream for the note" streams_are 1
sleep 0.3
xdotool keyup c
e2e_wait_for 20 "the stream to end" streams_are 0
[ "$(requested_buffers | sort -u | xargs)" = "60.00" ] ||
  e2e_fail "with Latency=60 the stream asked for buffers of $(requested_buffers | xargs) ms"
e2e_quit
