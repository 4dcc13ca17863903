#!/usr/bin/env bash
# The clipboard song player, judged by the MIDI bytes another program
# receives from Velmora's published port: the notes in the song's order,
# each note-off after its note-on, and at the end (or after Esc) the program
# change of the instrument from before the song. velmora.exe in Wine is
# judged the same way through a stand-in MIDI mapper (win32_lib.sh).
#   jack_song.sh VELMORA JACK_MIDI_RECORDER
#   VELMORA_E2E_WINE=DIR jack_song.sh VELMORA_EXE MIDIMAP_DLL
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
e2e_jack_setup_virtual "${2:-}"
# No auto-repeat of keys held a while on a busy machine; jack_keys.sh tests it.
xset r off

# play_c STEP: C pressed and released once the song's handler has returned.
# Until then the player drops the key-down (and the key-up, of a note that
# does not sound, sends nothing), so it is pressed again, a few times at
# most.
play_c() {
  local step=$1 try deadline
  for try in 1 2 3 4 5; do
    xdotool keydown c
    deadline=$(($(e2e_now_ms) + 2000))
    until e2e__midi_has_new "90 30 7f" || (($(e2e_now_ms) > deadline)); do sleep 0.05; done
    e2e__midi_has_new "90 30 7f" && break
    xdotool keyup c
    e2e_log "$step: the key-down of C was dropped (try $try)"
  done
  e2e_midi_expect "$step: C pressed" "90 30 7f"
  xdotool keyup c
  e2e_midi_expect "$step: C released" "80 30 7f"
}

# Instrument 5 before the songs, so that putting it back is told apart from
# the songs' own program changes.
e2e_start_app --ini $'[MIDI]\nOutput='"$E2E_MIDI_OUTPUT"$'\n[Main]\nOctave=4\nInstrument=5'
e2e_midi_listen
e2e_midi_expect "connected: the current program first" "c0 05"

# --- A whole song, at half the base durations: notes at octave 4, an
# instrument word, "+" to octave 5, "#O=2" to octave 2; then instrument 5
# again. C afterwards plays at octave 4: the octave was put back too.
e2e_clipboard '$-MIDI-$ #V=25 C d #I=9 E + f# #O=2 G a#'
xdotool key ctrl+v
e2e_midi_expect_within 20 "the song" \
  "90 30 7f" "80 30 7f" \
  "90 32 7f" "80 32 7f" \
  "c0 09" \
  "90 34 7f" "80 34 7f" \
  "90 42 7f" "80 42 7f" \
  "90 1f 7f" "80 1f 7f" \
  "90 22 7f" "80 22 7f" \
  "c0 05"
play_c "after the song"

# --- Esc while D sounds. At tempo 100 a note lasts 1 s and its gap 0.2 s.
# Esc is taken at the next point where the player handles events: the
# release of D, or, should it come in the gap after D, the press of E, which
# then plays in full. No later note may sound, and instrument 5 comes back.
song=(C D E F G A B C D E F G)
e2e_clipboard "\$-MIDI-\$ #V=100 #I=20 ${song[*]}"
xdotool key ctrl+v
e2e_midi_wait_for "the song with Esc" 10 "90 32 7f"
xdotool key Escape
e2e_midi_wait_for "the song with Esc" 10 "c0 05"
received=$(e2e_midi_received "${#E2E_MIDI_EXPECTED[@]}")
stopped_after_D=$(printf '%s\n' "c0 14" "90 30 7f" "80 30 7f" "90 32 7f" "80 32 7f" "c0 05")
stopped_after_E=$(printf '%s\n' "c0 14" "90 30 7f" "80 30 7f" "90 32 7f" "80 32 7f" "90 34 7f" "80 34 7f" "c0 05")
[ "$received" = "$stopped_after_D" ] || [ "$received" = "$stopped_after_E" ] ||
  e2e_fail "the song with Esc: expected it to stop after D (or E), then 'c0 05'; received:"$'\n'"$received"
e2e_midi_accept
e2e_log "Esc stopped the song after $([ "$received" = "$stopped_after_D" ] && echo D || echo E)"

# The player is idle again, and no note of the song comes any more.
play_c "after the song with Esc"

e2e_midi_finish
e2e_log "passed"
