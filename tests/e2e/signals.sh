#!/usr/bin/env bash
# Ending the program from outside, as a desktop does at logout (SIGTERM), a
# closed terminal (SIGHUP) or Ctrl+C (SIGINT), or another program destroying
# its window: an orderly end that stores the settings, after a song that is
# playing; SIGKILL stores nothing.
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"

# Lowers the octave to 3, so that what is stored differs from the start.
octave_down() {
  e2e_grab "$E2E_TMP/before.rgb" || e2e_fail "screenshot failed"
  e2e_crop "$E2E_TMP/before.rgb" "$E2E_PANEL_OCTAVE" "$E2E_TMP/octave.rgb"
  xdotool key minus
  e2e_wait_panel_change "$1" "$E2E_PANEL_OCTAVE" "$E2E_TMP/octave.rgb"
}

for signal in TERM HUP INT; do
  e2e_start_app
  octave_down "sig$signal-octave-3"
  kill "-$signal" "$APP_PID"
  e2e_wait_exit 10
  e2e_expect_ini Main Octave 3
  e2e_expect_ini Main Instrument 0
done

# Another client destroys the window (xdotool windowclose): no process is
# left without a window, and the end is an orderly one. Only the window is
# destroyed; the connection to the X server stays.
e2e_start_app
octave_down destroyed-octave-3
xdotool windowclose "$APP_WID"
e2e_wait_exit 10
e2e_expect_ini Main Octave 3
! grep -q . "$E2E_OUT/app-$E2E_APP_COUNT.log" || e2e_fail "the lost window was logged: $(cat "$E2E_OUT/app-$E2E_APP_COUNT.log")"

# During a song the end waits for the song's end.
e2e_start_app
octave_down song-octave-3
e2e_clipboard '$-MIDI-$ #V=100 C D'
xdotool key ctrl+v
e2e_wait_keys song-C 5 C
kill -TERM "$APP_PID"
e2e_wait_keys song-D-after-SIGTERM 5 D
e2e_wait_exit 10
e2e_expect_ini Main Octave 3

# A killed program stores nothing.
e2e_start_app
octave_down kill-octave-3
kill -KILL "$APP_PID"
e2e_wait_for 10 "velmora to end" e2e_gone "$APP_PID"
[ ! -e "$APP_DIR/velmora.INI" ] || e2e_fail "SIGKILL: a settings file was written"
e2e_log "passed"
