#!/usr/bin/env bash
# Where the notes go, asked of the real binary: --list-outputs names the MIDI
# inputs there are, a JACK recorder's among them, without a display and
# without starting a server; --output=port:NAME plays into one for a single
# run and stores nothing; a port that is not there is named in one line on
# stderr while the window plays on silently, as it looks without it.
#   outputs.sh VELMORA JACK_MIDI_RECORDER
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
e2e_jack_setup "${2:-}"
xset r off

readonly OWN=$'Output=synth\tthe embedded synthesizer\nOutput=virtual\tVelmora\'s own MIDI port, for other programs'
readonly HINT="; Velmora plays silently. velmora --list-outputs lists those there are."

# A copy of its own, so that nothing is written beside the built binary, run
# with no display, no standard input and only the environment given.
mkdir -p "$E2E_TMP/list/home"
cp "$E2E_BIN" "$E2E_TMP/list/velmora"
list_outputs() {
  env -i PATH=/usr/bin:/bin HOME="$E2E_TMP/list/home" "$@" "$E2E_TMP/list/velmora" --list-outputs \
    </dev/null 2>"$E2E_OUT/list.err"
}

# --- --list-outputs with a JACK MIDI input running: the program's own
# outputs, then each input of the JACK server by its full name. The ALSA
# sequencer's ports come before them where there is one.
e2e_midi_record velmora-e2e-listener
status=0
list=$(list_outputs JACK_DEFAULT_SERVER="$E2E_JACK_NAME") || status=$?
[ "$status" -eq 0 ] || e2e_fail "--list-outputs: exit status $status: $(cat "$E2E_OUT/list.err")"
[ ! -s "$E2E_OUT/list.err" ] || e2e_fail "--list-outputs wrote to stderr: $(cat "$E2E_OUT/list.err")"
printf '%s\n' "$list" >"$E2E_OUT/list.txt"
[ "$(head -n 2 <<<"$list")" = "$OWN" ] || e2e_fail "--list-outputs began with"$'\n'"$list"
jack_lines=$(grep $'\tJACK MIDI input$' <<<"$list") || true
[ "$jack_lines" = $'Output=port:velmora-e2e-listener:midi_in\tJACK MIDI input' ] ||
  e2e_fail "--list-outputs listed as JACK inputs"$'\n'"$jack_lines"$'\n'"of"$'\n'"$list"
[ -z "$(find "$E2E_TMP/list" -name '*.INI')" ] || e2e_fail "--list-outputs wrote a settings file"

# The line it gives picks that input: the recorder gets the start-up's
# program change and a note.
line=$(sed -n 's/\t.*$//p' <<<"$jack_lines")
e2e_start_app --ini "$(printf '[MIDI]\n%s' "$line")"
e2e_midi_expect "started with '$line' from --list-outputs" "c0 00"
xdotool key c
e2e_midi_expect "C played with '$line'" "90 30 7f" "80 30 7f"
e2e_midi_finish

# --- --list-outputs starts no JACK server, even where libjack would: a
# server command of the user's own (~/.jackdrc) marks that it was run.
printf '#!/bin/sh\ntouch "%s"\nexit 1\n' "$E2E_TMP/list/server-started" >"$E2E_TMP/list/jackd"
chmod +x "$E2E_TMP/list/jackd"
printf '%s -d dummy\n' "$E2E_TMP/list/jackd" >"$E2E_TMP/list/home/.jackdrc"
list=$(list_outputs JACK_DEFAULT_SERVER=velmora-e2e-nobody) || e2e_fail "--list-outputs without a server failed"
[ "$list" = "$OWN" ] || e2e_fail "--list-outputs without a server:"$'\n'"$list"
[ ! -e "$E2E_TMP/list/server-started" ] || e2e_fail "--list-outputs started a JACK server (~/.jackdrc was run)"
rm "$E2E_TMP/list/home/.jackdrc"

# --- --output=VALUE for one run: it plays into the port where the settings
# say none, the settings file keeps what it said, and the language switch
# after it still counts (the Swedish title).
e2e_midi_record velmora-e2e-listener
e2e_start_app --ini $'[MIDI]\nOutput=none\n[Main]\nInstrument=5' --output=port:e2e-listen /SWEDISH
[ "$(xdotool getwindowname "$APP_WID")" = "Velmora 1.0" ] ||
  e2e_fail "--output=port:e2e-listen /SWEDISH: the title is '$(xdotool getwindowname "$APP_WID")'"
e2e_midi_expect "started with --output=port:e2e-listen" "c0 05"
xdotool keydown c
e2e_midi_expect "C held" "90 30 7f"
xdotool keyup c
e2e_midi_expect "C released" "80 30 7f"
e2e_midi_finish
e2e_expect_ini MIDI Output none
e2e_expect_ini Main Instrument 5

# --- A port that is not there: one line on stderr, and the window as it is
# with no output at all (the keys light, the panels show what they show).
# How the window looks playing silently on purpose, C held.
e2e_start_app --ini $'[MIDI]\nOutput=none'
xdotool keydown c
e2e_wait_keys "none-c-held" 5 C
cp "$E2E_TMP/poll.rgb" "$E2E_TMP/none-c-held.rgb"
xdotool keyup c
e2e_quit
[ ! -s "$E2E_OUT/app-$E2E_APP_COUNT.log" ] || e2e_fail "Output=none wrote: $(cat "$E2E_OUT/app-$E2E_APP_COUNT.log")"

# [MIDI] Output | the parameter | the environment | the line on stderr
missing=(
  "port:NoSuchSynth|||velmora: Output=port:NoSuchSynth: no MIDI input is named or contains \"NoSuchSynth\"$HINT"
  "none|--output=port:No Such Synth||velmora: Output=port:No Such Synth: no MIDI input is named or contains \"No Such Synth\"$HINT"
  "none|--output=virtual|JACK_DEFAULT_SERVER=velmora-e2e-nobody|velmora: Output=virtual: the MIDI port Velmora could not be made (neither the ALSA sequencer nor a JACK server answers)$HINT"
)
for row in "${missing[@]}"; do
  IFS='|' read -r output parameter environment expected <<<"$row"
  if [ "$parameter" = --output=virtual ] && e2e_alsa_sequencer; then
    e2e_log "an ALSA sequencer makes the virtual port here: its failure is not checked"
    continue
  fi
  e2e_start_app --ini "[MIDI]"$'\n'"Output=$output" ${environment:+--env "$environment"} ${parameter:+"$parameter"}
  xdotool keydown c
  e2e_wait_keys "missing-$E2E_APP_COUNT-c-held" 5 C
  cmp -s "$E2E_TMP/poll.rgb" "$E2E_TMP/none-c-held.rgb" ||
    e2e_fail "Output=$output $parameter: the window differs from the one with Output=none (see $E2E_OUT)"
  xdotool keyup c
  e2e_wait_keys "missing-$E2E_APP_COUNT-c-released" 5
  e2e_quit
  log=$(cat "$E2E_OUT/app-$E2E_APP_COUNT.log")
  [ "$log" = "$expected" ] || e2e_fail "Output=$output $parameter: stderr was"$'\n'"$log"$'\n'"expected"$'\n'"$expected"
done
e2e_log "passed"
