#!/usr/bin/env bash
# velmora.exe in Wine, judged by what reaches the MIDI mapper (a stand-in
# that records it, see win32_lib.sh): which output the settings or the
# command line choose, with which channel and velocity, what --list-outputs
# and a missing device say, the menu's shortcuts while the left button holds
# a key, and the end of the session.
# Usage: win32_midi.sh VELMORA_EXE WINE_DIR MIDIMAP_DLL
VELMORA_E2E_WINE=$(realpath "$2")
export VELMORA_E2E_WINE
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
e2e_midimap_setup "$3"
xset r off

# hold KEY: the left button goes down on KEY and stays down.
hold() {
  e2e_mouse_to "${E2E_KEY_X[$1]}" "${E2E_KEY_Y[$1]}"
  xdotool mousedown 1
}

# --- [MIDI] Output: the mapper by default, a value it does not know
# included; "none", a port that is not there (Wine has no MIDI device here)
# run silently. Channel and Velocity form every message.
# Output value | further [MIDI] settings | the program change of the stored instrument, or - for none | C down | C up
outputs=(
  "Synthesiser||c0 10|90 30 7f|80 30 7f"
  "none||-"
  "port:No Such Synth||-"
  "synth|Channel=3 Velocity=90|c2 10|92 30 5a|82 30 5a"
  "synth|Channel=16 Velocity=1|cf 10|9f 30 01|8f 30 01"
  "synth|Channel=17 Velocity=0|c0 10|90 30 7f|80 30 7f"
)
for row in "${outputs[@]}"; do
  IFS='|' read -r output midi start down up <<<"$row"
  e2e_start_app --ini "$(printf '[Main]\nInstrument=0x10\n[MIDI]\nOutput=%s\n%s' "$output" "${midi// /$'\n'}")"
  xdotool key c
  e2e_wait_keys "output-$E2E_APP_COUNT-after-c" 5
  e2e_quit
  if [ "$start" = - ]; then
    expected=""
  else
    expected=$(printf '%s\n' open "$start" "$down" "$up" close)
  fi
  [ "$(e2e_midi_received)" = "$expected" ] ||
    e2e_fail "Output=$output: the mapper received"$'\n'"$(e2e_midi_received)"$'\n'"expected"$'\n'"$expected"
  e2e_expect_ini MIDI Output "$output"
  # A device that is not there is named, once, on stderr (beside what Wine
  # itself writes there).
  told=$(grep -c '^velmora: ' "$E2E_OUT/app-$E2E_APP_COUNT.log") || true
  if [ "$output" = "port:No Such Synth" ]; then
    line="velmora: Output=port:No Such Synth: no MIDI output device is named or contains \"No Such Synth\"; Velmora plays silently. velmora --list-outputs lists those there are."
    [ "$told" = 1 ] && grep -qxF "$line" <(tr -d '\r' <"$E2E_OUT/app-$E2E_APP_COUNT.log") ||
      e2e_fail "Output=$output: stderr did not name the device once: $(cat "$E2E_OUT/app-$E2E_APP_COUNT.log")"
  else
    [ "$told" = 0 ] || e2e_fail "Output=$output: stderr said $(grep '^velmora: ' "$E2E_OUT/app-$E2E_APP_COUNT.log")"
  fi
done

# --- --output=VALUE for one run, over the settings file's Output, which
# stays as it was.
e2e_start_app --ini $'[Main]\nInstrument=0x10\n[MIDI]\nOutput=none' --output=synth
e2e_midi_listen
e2e_midi_expect "--output=synth over Output=none" "c0 10"
xdotool key c
e2e_midi_expect "C played" "90 30 7f" "80 30 7f"
e2e_midi_finish
e2e_expect_ini MIDI Output none

# --- --list-outputs, without a window: into the file velmora.exe is given,
# and into the console of the program that started it where it is given
# none (cmd's start: a window program gets no console of its own). Wine has
# no MIDI output device here, so the mapper is all there is.
mkdir -p "$E2E_TMP/list"
cp "$E2E_BIN" "$E2E_TMP/list/velmora.exe"
status=0
wine "$E2E_TMP/list/velmora.exe" --list-outputs </dev/null >"$E2E_OUT/list.txt" 2>"$E2E_OUT/list.err" || status=$?
[ "$status" -eq 0 ] || e2e_fail "--list-outputs: exit status $status"
[ "$(cat "$E2E_OUT/list.txt")" = $'Output=synth\tthe Windows MIDI mapper\r' ] ||
  e2e_fail "--list-outputs wrote"$'\n'"$(cat -A "$E2E_OUT/list.txt")"
printf "#!/bin/sh\nexec wine cmd /c start /wait '%s' --list-outputs 2>/dev/null\n" \
  "Z:${E2E_TMP//\//\\}\\list\\velmora.exe" >"$E2E_TMP/list/console.sh"
timeout 60 script -qec "sh $E2E_TMP/list/console.sh" /dev/null </dev/null >"$E2E_OUT/console.txt" 2>&1 ||
  e2e_fail "--list-outputs from cmd's start failed: $(cat "$E2E_OUT/console.txt")"
grep -qE $'Output=synth[ \t]+the Windows MIDI mapper' "$E2E_OUT/console.txt" ||
  e2e_fail "--list-outputs from cmd's start: the console showed"$'\n'"$(cat -A "$E2E_OUT/console.txt")"
[ -z "$(find "$E2E_TMP/list" -name '*.INI')" ] || e2e_fail "--list-outputs wrote a settings file"

# --- The menu takes its shortcuts while the left button holds a key. F1
# opens the About box, which takes the mouse away: the key is released then,
# and the button's late release sends nothing.
e2e_start_app
e2e_midi_listen
e2e_midi_expect "the stored instrument" "c0 00"
hold C
e2e_midi_expect "C held by the left button" "90 30 7f"
xdotool key F1
e2e_wait_for 20 "F1 with C held: the About box" e2e_find_about "About KR-Velmora 1.0"
e2e_midi_expect "the About box opened: C released" "80 30 7f"
e2e_focus "$ABOUT_WID"
xdotool key Return
e2e_wait_for 10 "the About box to close" e2e_no_about "About KR-Velmora 1.0"
e2e_wait_keys "about-closed-with-the-button-down" 5
xdotool mouseup 1
# Ctrl+Q ends the program while the button holds D: no note-off at the end,
# as at any end.
hold D
e2e_midi_expect "D held by the left button" "90 32 7f"
e2e_focus "$APP_WID"
xdotool key ctrl+q
e2e_wait_exit 10
xdotool mouseup 1
e2e_midi_expect "Ctrl+Q with D held" close
e2e_expect_ini Main Octave 4

# --- The end of the session (log-off, shut-down; wineboot sends the same
# messages): Windows ends the process as soon as the program has answered,
# so by then the settings are written and the mapper is closed.
n_session=0
end_session() {
  n_session=$((n_session + 1))
  wineboot --end-session </dev/null >"$E2E_OUT/wineboot-$n_session.log" 2>&1 ||
    e2e_fail "wineboot --end-session failed: $(cat "$E2E_OUT/wineboot-$n_session.log")"
  e2e_wait_exit 15
}

e2e_start_app --ini $'[Main]\nOctave=3\nInstrument=7'
e2e_midi_listen
e2e_midi_expect "the stored instrument" "c0 07"
xdotool key KP_Add Page_Down
e2e_midi_expect "Page Down" "c0 08"
end_session
e2e_midi_expect "the end of the session" close
e2e_expect_ini Main Octave 4
e2e_expect_ini Main Instrument 8

# During a song: it cannot go on before the program has answered, so it
# stops, and the settings get the octave and instrument it would have put
# back. Nothing reaches the mapper after it is closed.
e2e_start_app --ini $'[Main]\nOctave=3\nInstrument=7'
e2e_midi_listen
e2e_midi_expect "the stored instrument" "c0 07"
e2e_clipboard '$-MIDI-$ #V=100 #O=6 #I=20 C D E F G A B C D E F G'
xdotool key ctrl+v
e2e_midi_expect "the song's first note" "c0 14" "90 48 7f"
end_session
received=$(e2e_midi_received "${#E2E_MIDI_EXPECTED[@]}")
[ "$(tail -n 1 <<<"$received")" = close ] && [ "$(grep -c . <<<"$received")" -le 8 ] &&
  ! grep -q '^c0' <<<"$received" ||
  e2e_fail "the end of the session during the song: expected a few of its notes, then close; received:"$'\n'"$received"
e2e_expect_ini Main Octave 3
e2e_expect_ini Main Instrument 7

e2e_log "passed"
