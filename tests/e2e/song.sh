#!/usr/bin/env bash
# The clipboard song player, with the song served by xclip over the X11
# clipboard: the keys light in the song's order, Esc stops it after the
# current note, a Quit during the song waits for its end, and afterwards the
# octave and instrument from before the song are saved.
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"

# Octave and instrument before the songs; the songs change both.
settings=$'[Main]\nOctave=3\nInstrument=5'

# watch_until_restored NAME REFERENCE KEY...: polls until the octave panel
# shows REFERENCE again (the song has put the octave back) with no key lit;
# fails if meanwhile a screenshot shows any key lit but one of the KEYs.
watch_until_restored() {
  local name=$1 reference=$2
  shift 2
  local deadline=$(($(e2e_now_ms) + 15000)) why
  while :; do
    e2e_grab "$E2E_TMP/watch.rgb" || e2e_fail "screenshot failed"
    e2e_crop "$E2E_TMP/watch.rgb" "$E2E_PANEL_OCTAVE" "$E2E_TMP/watch-octave.rgb"
    if cmp -s "$E2E_TMP/watch-octave.rgb" "$reference"; then
      why=$(e2e_keys_state "$E2E_TMP/watch.rgb") || e2e_fail "$name: after the song $why"
      e2e_keep "$E2E_TMP/watch.rgb" "$name"
      return 0
    fi
    local ok=0 allowed
    for allowed in "" "$@"; do
      # shellcheck disable=SC2086 # an empty entry means: no key lit
      if e2e_keys_state "$E2E_TMP/watch.rgb" $allowed >/dev/null; then ok=1; break; fi
    done
    if [ "$ok" = 0 ]; then
      e2e_keep "$E2E_TMP/watch.rgb" "$name-unexpected"
      e2e_fail "$name: a key lit that should not: $(e2e_keys_state "$E2E_TMP/watch.rgb")"
    fi
    (($(e2e_now_ms) <= deadline)) || e2e_fail "$name: the octave was not put back within 15s"
    sleep 0.05
  done
}

# --- Ctrl+V plays; Esc during an E stops the song after it: G never lights.
# At tempo 100 a long note lasts 1 s and the gap after it 0.2 s, so Esc
# lands well inside an E.
e2e_start_app --ini "$settings"
e2e_grab "$E2E_TMP/before.rgb" || e2e_fail "screenshot failed"
e2e_crop "$E2E_TMP/before.rgb" "$E2E_PANEL_OCTAVE" "$E2E_TMP/octave-before.rgb"
e2e_crop "$E2E_TMP/before.rgb" "$E2E_PANEL_INSTRUMENT" "$E2E_TMP/instrument-before.rgb"

# Each note is repeated: a screenshot takes over a second on a loaded
# machine (and more in Wine), and must not miss a note of one second.
e2e_clipboard '$-MIDI-$ #V=100 #O=7 #I=20 C# C# C# E E E E G'
xdotool key ctrl+v
e2e_wait_keys esc-song-Cs 5 C#
e2e_crop "$E2E_TMP/poll.rgb" "$E2E_PANEL_OCTAVE" "$E2E_TMP/octave-song.rgb"
e2e_crop "$E2E_TMP/poll.rgb" "$E2E_PANEL_INSTRUMENT" "$E2E_TMP/instrument-song.rgb"
cmp -s "$E2E_TMP/octave-song.rgb" "$E2E_TMP/octave-before.rgb" && e2e_fail "#O=7 did not change the octave panel"
cmp -s "$E2E_TMP/instrument-song.rgb" "$E2E_TMP/instrument-before.rgb" && e2e_fail "#I=20 did not change the instrument panel"
e2e_wait_keys esc-song-E 10 E
xdotool key Escape
watch_until_restored esc-song-restored "$E2E_TMP/octave-before.rgb" E
e2e_wait_panel_equals esc-song-instrument-restored "$E2E_PANEL_INSTRUMENT" "$E2E_TMP/instrument-before.rgb"

# The player is idle again: a plain key plays at once.
xdotool keydown c
e2e_wait_keys esc-song-then-C 5 C
xdotool keyup c
e2e_wait_keys esc-song-then-C-released 5
e2e_quit
e2e_expect_ini Main Octave 3
e2e_expect_ini Main Instrument 5

# --- Shift+Insert plays; Ctrl+Q during the song lets it play to its end, ---
# then the program ends and saves the octave and instrument it put back.
e2e_start_app --ini "$settings"
e2e_clipboard '$-MIDI-$ #V=100 #O=8 #I=40 D D P a# A# A# - B B'
xdotool key shift+Insert
e2e_wait_keys quit-song-D 5 D
xdotool key ctrl+q
e2e_wait_keys quit-song-As 10 A#
e2e_wait_keys quit-song-B 10 B
e2e_wait_exit 10
e2e_expect_ini Main Octave 3
e2e_expect_ini Main Instrument 5
e2e_log "passed"
