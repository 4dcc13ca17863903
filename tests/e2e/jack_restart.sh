#!/usr/bin/env bash
# A JACK server that dies under a running Velmora (kill -9) and is started
# again: the synthesizer's ports come back on the new server, connected to
# its playback ports, and a key sounds through them; the "virtual" MIDI port
# comes back too, and a program that connects to it then gets the
# instrument and the keys.
#
#   jack_restart.sh VELMORA JACK_MIDI_RECORDER
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
command -v jack_rec >/dev/null || e2e_fail "jack_rec is missing (jackd2 brings it)"
e2e_jack_setup "$2"
# No sound server but JACK: a socket that nothing listens on.
export PULSE_SERVER="unix:$E2E_TMP/no-server-here"
xset r off

ports_of_velmora() { timeout 5 jack_lsp 2>/dev/null | grep -E '^Velmora[^:]*:out_(left|right)$' | sort | xargs; }
two_ports() { [ "$(ports_of_velmora | wc -w)" -eq 2 ]; }
connected_to_playback() {
  read -r left right <<<"$(ports_of_velmora)"
  [ -n "$right" ] && e2e__connected "$left" system:playback_1 && e2e__connected "$right" system:playback_2
}

# --- the synthesizer's ports, twice over; the second server runs at another
# rate.
e2e_start_app
e2e_wait_for 10 "velmora's two audio ports in jack_lsp" two_ports
for restart in 1 2; do
  [ "$restart" = 2 ] && E2E_JACK_RATE=44100
  e2e_jack_restart
  back_from=$(e2e_now_ms)
  e2e_wait_for 10 "velmora's audio ports back on the new server, connected to its playback ports" \
    connected_to_playback
  e2e_log "restart $restart: ports back and connected after $(($(e2e_now_ms) - back_from)) ms"
  read -r left right <<<"$(ports_of_velmora)"
  e2e_jack_key_peak "$left" "$right"
  e2e_log "restart $restart: peak of the key through JACK: $E2E_PEAK of 32767"
  [ "$E2E_PEAK" -gt 300 ] || e2e_fail "after restart $restart the key is silent (peak $E2E_PEAK of 32767)"
done
e2e_quit
E2E_JACK_RATE=48000

# --- the "virtual" port, where it is JACK's.
if e2e_alsa_sequencer; then
  e2e_log "the virtual port goes to the ALSA sequencer here: its JACK restart is not tried"
  exit 0
fi
e2e_start_app --ini $'[MIDI]\nOutput=virtual\n[Main]\nInstrument=25'
e2e_jack_velmora_port
e2e_jack_restart
back_from=$(e2e_now_ms)
e2e_jack_velmora_port
e2e_log "virtual port back after $(($(e2e_now_ms) - back_from)) ms"
e2e_midi_listen velmora-e2e-after-restart
e2e_midi_expect "connected after the restart" "c0 19"
xdotool keydown c
e2e_midi_expect "C held" "90 30 7f"
xdotool keyup c
e2e_midi_expect "C released" "80 30 7f"
e2e_midi_finish
e2e_log "passed"
