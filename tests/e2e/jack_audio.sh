#!/usr/bin/env bash
# The embedded synthesizer where a JACK server runs and no PulseAudio or
# PipeWire server answers: it plays through two JACK ports of its own,
# connected to the server's playback ports, and a key is in their sound.
#
#   jack_audio.sh VELMORA JACK_MIDI_RECORDER
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
need_programs jack_rec
e2e_jack_setup "$2"
# No sound server: a socket that nothing listens on.
export PULSE_SERVER="unix:$E2E_TMP/no-server-here"

e2e_start_app

ports_of_velmora() { timeout 5 jack_lsp 2>/dev/null | grep -E '^Velmora[^:]*:out_(left|right)$' | sort | xargs; }
two_ports() { [ "$(ports_of_velmora | wc -w)" -eq 2 ]; }
e2e_wait_for 10 "velmora's two audio ports in jack_lsp" two_ports
read -r left right <<<"$(ports_of_velmora)"
e2e_wait_for 5 "$left to be connected to system:playback_1" e2e__connected "$left" system:playback_1
e2e_wait_for 5 "$right to be connected to system:playback_2" e2e__connected "$right" system:playback_2

# Six seconds of both ports; a key pressed once the recorder listens.
recording="$E2E_TMP/jack.wav"
jack_rec -f "$recording" -d 6 -b 16 "$left" "$right" >"$E2E_OUT/jack_rec.log" 2>&1 &
recorder_pid=$!
E2E_PIDS+=("$recorder_pid")
listening() { timeout 5 jack_lsp -c "$left" 2>/dev/null | grep -q ':input1$'; }
e2e_wait_for 5 "the recorder to listen to $left" listening
xdotool keydown c
e2e_wait_keys held 5 C
sleep 0.4
xdotool keyup c
e2e_wait_for 10 "the recorder to finish" e2e_gone "$recorder_pid"
[ -s "$recording" ] || e2e_fail "jack_rec recorded nothing: $(cat "$E2E_OUT/jack_rec.log")"

# The loudest sample after the 44-byte header; silence gives 0.
peak=$(od -An -v -j 44 -td2 -w2 "$recording" | awk '{ v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m + 0 }')
e2e_log "peak of the key through JACK: $peak of 32767"
[ "$peak" -gt 300 ] || e2e_fail "the key is not in the sound of velmora's JACK ports (peak $peak of 32767)"
e2e_quit
