#!/usr/bin/env bash
# The clipboard song player, with the song served by xclip over the X11
# clipboard: the keys light in the song's order, Esc stops it after the
# current note, a Quit during the song waits for its end, and afterwards the
# octave and instrument from before the song are saved.
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"
need_python_modules /usr/bin/python3 PIL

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
# --- A dispatch point paints every change its handlers made. During the
# four rests of this song nothing is dispatched for 1.2 s: a key pressed
# with the mouse during C must show lit then, and a key let go during C must
# show idle then, not only once D is pressed.
# watch_song NAME LIT...: watches the song until D lights; fails unless some
# screenshot before that shows exactly the keys LIT.
watch_song() {
  local name=$1
  shift
  local frames="$E2E_OUT/$name.frames"
  /usr/bin/python3 "$(dirname "$0")/watch_keys.py" "$DISPLAY" "$APP_X" "$((APP_Y + APP_H - E2E_CLIENT_H))" 4 >"$frames" ||
    e2e_fail "$name: watch_keys.py failed"
  # The lit keys of each screenshot until D lights (a file: a command
  # substitution would drop the empty lines at its end).
  awk '{ $1 = ""; sub(/^ /, ""); print }' "$frames" | awk '/(^| )D( |$)/ { exit } { print }' >"$E2E_TMP/before-D"
  grep -qxF -- "$*" "$E2E_TMP/before-D" ||
    e2e_fail "$name: before D lit, no screenshot showed exactly '$*' lit (see $frames)"
  e2e_log "$name: $(wc -l <"$frames") screenshots"
}
slow_song='$-MIDI-$ #V=100 + C p p p p D'

e2e_start_app
e2e_song_idle
e2e_clipboard "$slow_song"
e2e_mouse_to "${E2E_KEY_X[G]}" "${E2E_KEY_Y[G]}"
xdotool key ctrl+v
e2e_wait_keys paint-mouse-C 5 C
xdotool mousedown 1
watch_song paint-mouse-G G
xdotool mouseup 1
e2e_wait_keys paint-mouse-end 10
e2e_wait_song_end paint-mouse-song-end

xdotool keydown e
e2e_wait_keys paint-key-E 5 E
xdotool key ctrl+v
e2e_wait_keys paint-key-E-C 5 E C
xdotool keyup e
watch_song paint-key-E-released ""
e2e_wait_keys paint-key-end 10
e2e_quit

# The rest reads X11's clipboard in the Linux window. Wine quirk: velmora.exe
# gets CF_TEXT through Wine's own bridge to X11, which knows fewer targets;
# on Windows the clipboard has no X11 targets at all.
if [ -n "${VELMORA_E2E_WINE:-}" ]; then
  e2e_log "passed"
  exit 0
fi

# --- Every text format of the X11 clipboard plays, and takes the bytes as
# they are; a list of files or an image is no text.
# serve TARGET TEXT: xclip offers TEXT under TARGET alone.
serve() {
  [ -z "$E2E_CLIP_PID" ] || e2e_kill "$E2E_CLIP_PID"
  printf '%s' "$2" | xclip -selection clipboard -t "$1" -i -quiet >/dev/null 2>&1 &
  E2E_CLIP_PID=$!
  E2E_PIDS+=("$E2E_CLIP_PID")
  e2e_wait_for 10 "xclip to serve $1" e2e__clipboard_offers "$1"
}
e2e__clipboard_offers() { xclip -selection clipboard -t TARGETS -o 2>/dev/null | grep -qxF "$1"; }

e2e_start_app
e2e_song_idle
for target in UTF8_STRING 'text/plain;charset=utf-8' STRING TEXT text/plain; do
  name="format-${target//[^A-Za-z0-9]/_}"
  # A byte that is no UTF-8 before the song's words changes nothing.
  serve "$target" $'$-MIDI-$ \x80\xff + A'
  xdotool key ctrl+v
  e2e_wait_keys "$name" 5 A
  e2e_wait_keys "$name-end" 5
  e2e_wait_song_end "$name-song-end"
done
# 20 MB of bytes that are no UTF-8: the program's peak memory grows by about
# twice that (each byte becomes one 16-bit character), whatever the bytes.
# The bound, five times, leaves room for that and fails a reader that holds
# the text in several forms at once (about nine times).
head -c $((20 * 1024 * 1024)) /dev/zero | tr '\0' '\200' >"$E2E_TMP/large"
before_kb=$(awk '/^VmHWM:/ {print $2}' "/proc/$APP_PID/status")
[ -z "$E2E_CLIP_PID" ] || e2e_kill "$E2E_CLIP_PID"
xclip -selection clipboard -t UTF8_STRING -i -quiet "$E2E_TMP/large" >/dev/null 2>&1 &
E2E_CLIP_PID=$!
E2E_PIDS+=("$E2E_CLIP_PID")
e2e_wait_for 10 "xclip to serve 20 MB" e2e__clipboard_offers UTF8_STRING
xdotool key ctrl+v
# The key waits for the handler that reads the clipboard.
xdotool keydown c
e2e_wait_keys large-read 60 C
xdotool keyup c
after_kb=$(awk '/^VmHWM:/ {print $2}' "/proc/$APP_PID/status")
grown_kb=$((after_kb - before_kb))
e2e_log "20 MB clipboard: peak memory grew by $((grown_kb / 1024)) MB"
((grown_kb < 5 * 20 * 1024)) || e2e_fail "reading 20 MB took $((grown_kb / 1024)) MB more memory"
e2e_wait_keys large-released 5

for target in text/uri-list image/png; do
  name="no-text-${target//[^A-Za-z0-9]/_}"
  serve "$target" '$-MIDI-$ A'
  xdotool key ctrl+v
  sleep 1
  e2e_grab "$E2E_TMP/none.rgb" || e2e_fail "screenshot failed"
  why=$(e2e_keys_state "$E2E_TMP/none.rgb") || e2e_fail "$name: $why"
done
e2e_quit
e2e_log "passed"
