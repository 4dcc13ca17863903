#!/usr/bin/env bash
# Velmora's MIDI ports seen from other programs on a JACK server: "virtual"
# publishes a MIDI output named Velmora for as long as the program runs;
# "port:NAME" connects to a running program's input, which then receives
# everything from the program change at start-up on, on the channel and at
# the velocity chosen (virtual_late.sh: a program connected to the published
# port later gets the current program change first).
#   jack_ports.sh VELMORA JACK_MIDI_RECORDER
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
e2e_jack_setup "${2:-}"
# No auto-repeat of keys held a while on a busy machine; jack_keys.sh tests it.
xset r off

# --- "port:NAME": the receiver runs first, velmora finds it by part of its
# name. Each start sends the stored instrument, then C plays at the stored
# octave, on the channel and at the velocity of [MIDI] (1 and 127 without).
# further [MIDI] settings | [Main] settings | program change at start-up | C down | C up
cases=(
  "||c0 00|90 30 7f|80 30 7f"
  "|Octave=2 Instrument=42|c0 2a|90 18 7f|80 18 7f"
  "Channel=3 Velocity=90|Instrument=42|c2 2a|92 30 5a|82 30 5a"
  "Channel=16 Velocity=1||cf 00|9f 30 01|8f 30 01"
  "Channel=0 Velocity=128||c0 00|90 30 7f|80 30 7f"
)
for row in "${cases[@]}"; do
  IFS='|' read -r midi stored program down up <<<"$row"
  e2e_midi_record velmora-e2e-listener
  e2e_start_app --ini "$(printf '[MIDI]\nOutput=port:e2e-listen\n%s\n[Main]\n%s' "${midi// /$'\n'}" "${stored// /$'\n'}")"
  e2e_midi_expect "start-up with '$midi' '$stored'" "$program"
  xdotool keydown c
  e2e_midi_expect "C held with '$midi' '$stored'" "$down"
  xdotool keyup c
  e2e_midi_expect "C released with '$midi' '$stored'" "$up"
  e2e_midi_finish
done

# --- "virtual": the port is there while the program runs, and gone after. --
in_aconnect() { timeout 5 aconnect -l | grep -q "client [0-9]*: 'Velmora'"; }
not_in_aconnect() { ! in_aconnect; }
not_in_jack_lsp() {
  local ports
  ports=$(timeout 5 jack_lsp) && ! grep -q ':Velmora$' <<<"$ports"
}

e2e_start_app --ini $'[MIDI]\nOutput=virtual'
if e2e_alsa_sequencer; then
  # "virtual" goes to the ALSA sequencer where there is one.
  e2e_wait_for 10 "a client Velmora in aconnect -l" in_aconnect
  e2e_quit
  e2e_wait_for 10 "the client Velmora to leave aconnect -l" not_in_aconnect
else
  # Without one it is a JACK port.
  e2e_jack_velmora_port
  properties=$(timeout 5 jack_lsp -p -t "$VELMORA_PORT")
  [[ $properties == *"properties: output,"* && $properties == *midi* ]] ||
    e2e_fail "$VELMORA_PORT is not a MIDI output:"$'\n'"$properties"
  e2e_quit
  e2e_wait_for 10 "velmora's port to leave jack_lsp" not_in_jack_lsp
fi
e2e_log "passed"
