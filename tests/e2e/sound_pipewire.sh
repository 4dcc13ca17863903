#!/usr/bin/env bash
# The embedded synthesizer through PipeWire's own stream: a private
# PipeWire, pipewire-pulse and WirePlumber with a null sink. The program
# makes one native stream (not one through the pulse server), asking the
# graph for a quantum of its 4 ms buffer. A key is in the sink's sound; once
# the sound has died away the stream stays but goes inactive, and then
# nothing of the program wakes for it; the next key plays through the same
# stream again. A stall grows the buffer, [MIDI] Latency= pins it, and
# PIPEWIRE_LATENCY is the user's. When PipeWire restarts, the program finds
# it again by itself.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../support/pipewire_server.sh"
e2e_setup "$@"
need_programs pipewire pipewire-pulse wireplumber dbus-daemon pw-dump python3 pactl pacat parecord od

mkdir -p "$E2E_TMP/pipewire"
server_pids=()
start_server() {
  local started=0
  pipewire_start "$E2E_TMP/pipewire" "$E2E_OUT" e2e_null && started=1
  server_pids=("${PIPEWIRE_PIDS[@]}")
  E2E_PIDS+=("${PIPEWIRE_PIDS[@]}")
  [ "$started" -eq 1 ] || e2e_fail "PipeWire's pulse server did not answer (see $E2E_OUT/pipewire*.log)"
}
start_server

# The program's stream nodes, one a line: "id state node.latency api", the
# api "native" unless the node is a pulse client's.
synth_nodes() {
  pw-dump 2>/dev/null | python3 -c '
import json, sys
for o in json.load(sys.stdin):
    info = o.get("info") or {}
    props = info.get("props") or {}
    if o.get("type", "").endswith(":Node") and props.get("media.name") == "Synthesizer":
        print(o["id"], info.get("state"), props.get("node.latency"), props.get("client.api", "native"))
' || true
}
nodes_text() { synth_nodes | tr '\n' ';'; }
one_node() { [ "$(synth_nodes | wc -l)" -eq 1 ]; }
node_field() { synth_nodes | awk -v f="$1" 'NR == 1 { print $f }'; }
running() { one_node && [ "$(node_field 2)" = running ]; }
# An inactive stream is out of the graph's cycles: idle, or suspended once
# the sink has nothing left to play.
inactive() { one_node && [[ $(node_field 2) =~ ^(idle|suspended)$ ]]; }

e2e_start_app
e2e_wait_for 10 "the program's stream (nodes: $(nodes_text))" one_node
[ "$(node_field 4)" = native ] || e2e_fail "the stream goes through the pulse server: $(nodes_text)"
inactive || e2e_fail "the stream runs before any note: $(nodes_text)"
[ "$(node_field 3)" = 192/48000 ] || e2e_fail "the stream asks for $(node_field 3), not 4 ms (192/48000)"
node_id=$(node_field 1)

# The monitor delivers only while a stream plays: a silent one keeps it
# going; short buffers for both, so the recorder's data reaches its file as
# it comes.
pacat -p --latency-msec=10 --raw --format=s16le --rate=48000 --channels=2 --stream-name=e2e-silence /dev/zero &
E2E_PIDS+=($!)
silence_pid=$!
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
  e2e_wait_for 10 "a running stream for key $1 (nodes: $(nodes_text))" running
  sleep 0.4
  xdotool keyup "$1"
  e2e_wait_for 10 "a second of recording after key $1" at_least $((before + 48000 * 4))
  PEAK=$(od -An -v -td2 -w2 -j "$before" -N $((48000 * 4)) "$recording" |
    awk '{ v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m + 0 }')
}

# The wake-ups of all the program's threads so far.
wakeups() {
  cat /proc/"$APP_PID"/task/*/status 2>/dev/null |
    awk '/^(non)?voluntary_ctxt_switches/ { n += $2 } END { print n + 0 }'
}

play_note c
e2e_log "peak of the first note: $PEAK of 32767"
[ "$PEAK" -gt 300 ] || e2e_fail "the first note is not in the sink's sound (peak $PEAK of 32767)"
e2e_wait_for 20 "the stream to go inactive once the note died away (nodes: $(nodes_text))" inactive
[ "$(node_field 1)" = "$node_id" ] || e2e_fail "the stream was made anew: $(nodes_text), first node $node_id"
# While the stream plays, its thread wakes hundreds of times a second; an
# inactive one not at all, and nothing else of the program wakes for sound.
before=$(wakeups)
sleep 2
idle=$(($(wakeups) - before))
e2e_log "the program's threads woke $idle times in 2 s idle"
[ "$idle" -lt 40 ] || e2e_fail "the idle program woke $idle times in 2 s"
play_note d
e2e_log "peak of the note after the pause: $PEAK of 32767"
[ "$PEAK" -gt 300 ] || e2e_fail "the note after the pause is not in the sink's sound (peak $PEAK of 32767)"
[ "$(node_field 1)" = "$node_id" ] || e2e_fail "the stream was made anew: $(nodes_text), first node $node_id"
e2e_kill "$recorder_pid"
e2e_kill "$silence_pid"

# A program held back for longer than its quantum misses cycles; the stream
# then asks for a longer one at once.
# (A busy machine may have grown it already: longer than it was, then.)
xdotool keydown c
e2e_wait_for 10 "a running stream for the held note" running
before_stall=$(node_field 3)
longer() { one_node && [ "$(node_field 3 | cut -d/ -f1)" -gt "${before_stall%%/*}" ]; }
kill -STOP "$APP_PID"
sleep 0.1
kill -CONT "$APP_PID"
e2e_wait_for 5 "a buffer longer than $before_stall after the stall (nodes: $(nodes_text))" longer
xdotool keyup c
e2e_wait_for 20 "the stream to go inactive after the stall" inactive

# --- PipeWire restarts while a key is held ---------------------------------
xdotool keydown c
e2e_wait_for 10 "a running stream for the held note" running
pipewire_stop
# Meanwhile the keys keep working.
xdotool keydown e
e2e_wait_keys server-gone 5 C E
xdotool keyup e
start_server
e2e_wait_for 10 "the held note's stream after PipeWire came back (nodes: $(nodes_text))" running
xdotool keyup c
e2e_wait_for 20 "the stream to go inactive after the restart" inactive
e2e_quit

# --- [MIDI] Latency= pins the node latency; PIPEWIRE_LATENCY is the user's ---
# pinned EXPECT START_APP_OPTIONS...: a stall leaves the node latency at
# EXPECT.
pinned() {
  local expect=$1
  shift
  e2e_start_app "$@"
  e2e_wait_for 10 "the program's stream" one_node
  xdotool keydown c
  e2e_wait_for 10 "a running stream for the note" running
  kill -STOP "$APP_PID"
  sleep 0.1
  kill -CONT "$APP_PID"
  xdotool keyup c
  e2e_wait_for 20 "the stream to go inactive" inactive
  [ "$(node_field 3)" = "$expect" ] || e2e_fail "with $* the stream asks for $(node_field 3), not $expect"
  e2e_quit
}
pinned 2880/48000 --ini $'[MIDI]\nLatency=60'
pinned 512/48000 --env PIPEWIRE_LATENCY=512/48000
