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

e2e_jack_key_peak "$left" "$right"
e2e_log "peak of the key through JACK: $E2E_PEAK of 32767"
[ "$E2E_PEAK" -gt 300 ] || e2e_fail "the key is not in the sound of velmora's JACK ports (peak $E2E_PEAK of 32767)"
e2e_quit
