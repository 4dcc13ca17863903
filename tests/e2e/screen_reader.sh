#!/usr/bin/env bash
# What a blind musician hears: the desktop's screen reader, Orca, against
# the real program on an accessibility bus of the test's own, with its echo
# of typed keys off. It must say the note of each key played (C, C# with
# Shift, the same note again), and the new panel text of each change of
# instrument or octave, by key or by a song. Every word Orca would speak is
# a line of its debug file. Skipped (77) where Orca or its speech is missing.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/accessibility_lib.sh"
e2e_setup "$@"
a11y_setup orca

# The song on the clipboard before Orca starts: Orca reads a new clipboard
# when its owner changes, and one that changed just before Ctrl+V would race
# the song's own read of it.
e2e_clipboard '$-MIDI-$ #O=7 E E E E E E E E'
said="$E2E_OUT/orca-debug.txt"
a11y_start_pulse
a11y_start_orca "$said"
# heard_from: the first line of the debug file that the next step reads.
heard_from=1
# The words of the lines "HH:MM:SS.micro - SPEECH OUTPUT: 'WORDS'{voice}"
# since the step began.
words() { tail -n "+$heard_from" "$said" 2>/dev/null | sed -n "s/^.* SPEECH OUTPUT: '\(.*\)'{[^']*'established.*$/\1/p"; }
# says PATTERN: Orca has spoken words matching the extended regular
# expression PATTERN.
says() { words | grep -qE -- "$1"; }
spoken() { words | paste -sd '|'; }
# hear STEP PATTERN: waits for the words of a step; what was said meanwhile
# goes into the failure.
hear() {
  local deadline=$(($(e2e_now_ms) + 30000))
  until says "$2"; do
    (($(e2e_now_ms) <= deadline)) || e2e_fail "$1: Orca did not say /$2/ within 30s; it said: $(spoken)"
    e2e_gone "$APP_PID" && e2e_fail "$1: velmora has ended"
    sleep 0.1
  done
  e2e_log "$1: $(spoken)"
  heard_from=$(($(wc -l <"$said") + 1))
}

e2e_start_app
timeout 10 xdotool windowactivate --sync "$APP_WID" || e2e_fail "openbox did not activate the window"
hear "the window" "Velmora 1\.0 frame"

# A word of its own: the note alone or with the key's role, not part of
# another word.
note() { printf '^%s([ .,]|$)' "$1"; }
xdotool key c
hear "C" "$(note C)"
xdotool key shift+c
hear "Shift+C" "$(note 'C(#| sharp)')"
xdotool key c
hear "C again" "$(note C)"
xdotool key Next
hear "Page Down" "\[1\] Bright Acoustic Piano"
xdotool key Next
hear "Page Down again" "\[2\] Electric Grand Piano"
xdotool key equal
hear "octave up" "^(Octave|Oktav) 5"

# A song changes the octave and puts it back at its end: Orca says both,
# while the song's notes play unspoken.
xdotool key ctrl+v
hear "the song" "^Octave 7"
hear "the song's end" "^Octave 5"
e2e_quit
