#!/usr/bin/env bash
# Velmora as assistive technology reads it, on an accessibility bus of the
# test's own: the twelve keys are push buttons named after their notes at
# their places, the panels labels with their texts, in the language shown;
# a key's press and release, a new instrument or octave by key or by a song
# each send their event. The keyboard focus stays on the window throughout.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/accessibility_lib.sh"
e2e_setup "$@"
a11y_setup

# tree NAME [sv]: the probe's check of the tree; prints the panel texts.
tree() {
  local name=$1
  shift
  "$A11Y_PYTHON" "$A11Y_PROBE" tree "$APP_PID" "$(a11y_client_left)" "$(a11y_client_top)" "$@" >"$E2E_OUT/$name.txt" ||
    e2e_fail "$name: $(cat "$E2E_OUT/$name.txt")"
  cat "$E2E_OUT/$name.txt"
}

e2e_start_app /SWEDISH
texts=$(tree tree-swedish sv)
[ "$texts" = $'Oktav 4\n[0] Acoustic Grand Piano' ] || e2e_fail "Swedish panel texts: $texts"
e2e_quit

e2e_start_app
texts=$(tree tree-english)
[ "$texts" = $'Octave 4\n[0] Acoustic Grand Piano' ] || e2e_fail "English panel texts: $texts"

events="$E2E_OUT/events.txt"
"$A11Y_PYTHON" "$A11Y_PROBE" listen "$events" 120 2>"$E2E_OUT/listen.log" &
E2E_PIDS+=($!)
listening() { [ "$(head -n 1 "$events" 2>/dev/null)" = ready ]; }
e2e_wait_for 20 "the event listener" listening
# heard STEP LINE...: each event line comes, in any order, after the
# previous steps' ones.
heard_from=2
# A field "*" matches anything: a label's name is read when the listener
# gets to the event, and a song may have changed it again by then.
came() {
  tail -n "+$heard_from" "$events" | awk -F'|' -v want="$1" '
    BEGIN { n = split(want, w, "|") }
    { ok = NF == n; for (i = 1; ok && i <= n; i++) ok = w[i] == "*" || w[i] == $i; if (ok) found = 1 }
    END { exit !found }'
}
heard() {
  local step=$1 line
  shift
  for line in "$@"; do
    e2e_wait_for 10 "$step: the event '$line'" came "$line"
  done
  heard_from=$(($(wc -l <"$events") + 1))
}

e2e_focus "$APP_WID"
xdotool keydown c
e2e_wait_keys c-held 5 C
heard "C held" "object:state-changed:pressed|push button|C|1|0"
xdotool keyup c
heard "C released" "object:state-changed:pressed|push button|C|0|0"
xdotool keydown shift keydown c
e2e_wait_keys cs-held 5 C#
heard "Shift+C held" "object:state-changed:pressed|push button|C#|1|0"
xdotool keyup c keyup shift
heard "Shift+C released" "object:state-changed:pressed|push button|C#|0|0"

xdotool key Next
heard "Page Down" \
  "object:text-changed:insert|label|*|0|[1] Bright Acoustic Piano" \
  "object:property-change:accessible-name|label|[1] Bright Acoustic Piano|0|"
xdotool key equal
heard "octave up" "object:text-changed:insert|label|*|0|Octave 5"

# A song's own octave and instrument, then the ones before it again.
e2e_clipboard '$-MIDI-$ #V=1 #O=7 #I=9 c'
xdotool key ctrl+v
heard "the song" \
  "object:text-changed:insert|label|*|0|Octave 7" \
  "object:text-changed:insert|label|*|0|[9] Glockenspiel" \
  "object:state-changed:pressed|push button|C|1|0" \
  "object:state-changed:pressed|push button|C|0|0" \
  "object:text-changed:insert|label|*|0|Octave 5" \
  "object:text-changed:insert|label|*|0|[1] Bright Acoustic Piano"

# The window kept the keyboard focus, and its keys still play.
[ "$(xdotool getwindowfocus)" = "$APP_WID" ] || e2e_fail "the keyboard focus left the window"
xdotool keydown d
e2e_wait_keys d-held 5 D
xdotool keyup d
heard "D" "object:state-changed:pressed|push button|D|1|0" "object:state-changed:pressed|push button|D|0|0"
texts=$(tree tree-after)
[ "$texts" = $'Octave 5\n[1] Bright Acoustic Piano' ] || e2e_fail "panel texts at the end: $texts"
e2e_quit
