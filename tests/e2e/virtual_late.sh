#!/usr/bin/env bash
# Velmora's "virtual" port on a JACK server: a synthesizer connected after
# start-up gets the stored instrument before the first note. Skipped (77)
# where the port goes to the ALSA sequencer, out of the JACK recorder's reach.
#   virtual_late.sh VELMORA JACK_MIDI_RECORDER
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
e2e_jack_setup_virtual "${2:-}"
# No auto-repeat of a key held a while on a busy machine.
xset r off

e2e_start_app --ini $'[MIDI]\nOutput=virtual\n[Main]\nInstrument=25'
e2e_midi_listen velmora-e2e-late
e2e_midi_expect "connected after start-up" "c0 19"
xdotool keydown c
e2e_midi_expect "C held" "90 30 7f"
xdotool keyup c
e2e_midi_expect "C released" "80 30 7f"
e2e_midi_finish
e2e_log "passed"
