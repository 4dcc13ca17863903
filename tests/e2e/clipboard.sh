#!/usr/bin/env bash
# Clipboard owners that do not behave, against the real binary, served by the
# test owner (tests/support/clipboard_owner.cpp):
# - one that never answers ends the song run after one short wait, and is
#   asked one question, not one per text format;
# - songs served in every way a transfer can go (in one piece, in pieces with
#   their size, with a lower bound of it, with a false size of 4 GiB) play
#   alike, under the address-space limit a session may set;
# - one that never ends its transfer does not keep a SIGTERM from ending the
#   program in order, settings stored.
#
#   clipboard.sh VELMORA CLIPBOARD_OWNER
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
owner_bin=$(realpath "${2:?usage: clipboard.sh VELMORA CLIPBOARD_OWNER}")

OWNER_PID=""
OWNER_LOG=""

# own MODE TEXT [CHUNK]: the test owner serves TEXT as MODE says (in pieces of
# CHUNK bytes) until the next call.
own() {
  [ -z "$OWNER_PID" ] || e2e_kill "$OWNER_PID"
  OWNER_LOG="$E2E_OUT/owner-$1.log"
  printf '%s' "$2" >"$E2E_TMP/owned"
  "$owner_bin" "$1" "$E2E_TMP/owned" "${3:-65536}" >"$OWNER_LOG" 2>&1 &
  OWNER_PID=$!
  E2E_PIDS+=("$OWNER_PID")
  e2e_wait_for 10 "the test owner to own the clipboard" grep -qx ready "$OWNER_LOG"
}

# The formats the owner has been asked for, one a line. A question of the
# test's own marks the end, so none still on its way is missed.
requests() {
  timeout 3 xclip -selection clipboard -t END_OF_TEST -o >/dev/null 2>&1 || true
  e2e_wait_for 10 "the owner to be asked for the end mark" grep -qx "request END_OF_TEST" "$OWNER_LOG"
  sed -n 's/^request //p' "$OWNER_LOG" | sed '/^END_OF_TEST$/,$d'
}

# --- An owner that never answers: the key pressed right after Ctrl+V waits
# for the handler that reads the clipboard, and plays once the read has
# given up (about two seconds; it was thirty).
e2e_start_app --ini $'[MIDI]\nOutput=none'
own silent '$-MIDI-$ A'
xdotool key ctrl+v
xdotool keydown c
e2e_wait_keys silent-then-C 10 C
xdotool keyup c
e2e_wait_keys silent-C-released 5
asked=$(requests)
[ "$asked" = TARGETS ] || e2e_fail "the silent owner was asked for: $(paste -sd ' ' <<<"$asked")"
e2e_quit

# --- Every shape of transfer plays the song, the false size too, with the
# address space limited as the report of the fault had it (a reservation of
# the announced size went past it and ended the program).
ulimit -S -v 4000000
e2e_start_app --ini $'[MIDI]\nOutput=none'
ulimit -S -v unlimited
e2e_song_idle
for mode in plain incr lower-bound false-size; do
  own "$mode" '$-MIDI-$ #V=100 + E' 4
  xdotool key ctrl+v
  e2e_wait_keys "$mode-E" 10 E
  e2e_wait_keys "$mode-E-released" 10
  e2e_wait_song_end "$mode-ended"
done
e2e_quit

# --- A transfer that never ends: SIGTERM still ends the program in order.
e2e_start_app
e2e_grab "$E2E_TMP/before.rgb" || e2e_fail "screenshot failed"
e2e_crop "$E2E_TMP/before.rgb" "$E2E_PANEL_OCTAVE" "$E2E_TMP/octave.rgb"
xdotool key minus
e2e_wait_panel_change endless-octave-3 "$E2E_PANEL_OCTAVE" "$E2E_TMP/octave.rgb"
own endless '$-MIDI-$ C ' 4096
xdotool key ctrl+v
e2e_wait_for 10 "the endless transfer to begin" grep -qx "request UTF8_STRING" "$OWNER_LOG"
kill -TERM "$APP_PID"
e2e_wait_exit 10
e2e_expect_ini Main Octave 3
e2e_log "passed"
