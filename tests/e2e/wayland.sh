#!/usr/bin/env bash
# Velmora natively on Wayland, in weston's headless compositor: the window
# appears with its fixed size and keeps it when asked to fill the screen, a
# held key lights its key and sounds once however long its auto-repeat runs,
# and a close request from the compositor ends the program cleanly with its
# settings saved.
#   wayland.sh VELMORA WESTON_CONTROL_MODULE [JACK_MIDI_RECORDER]
# With the recorder (and no ALSA sequencer, where the port would go) the
# MIDI messages are checked too.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
module=$2
recorder=${3:-}
[ -f "$module" ] || e2e_fail "no weston control module: '$module'"
need_programs weston

# Evdev key codes.
readonly KEY_C=46 KEY_KPPLUS=78
# The lit face of key C: its 31 x 103 inside less the 8 x 57 that C# covers.
readonly C_LIT_PIXELS=$((31 * 103 - 8 * 57))

midi=0
if [ -n "$recorder" ] && ! e2e_alsa_sequencer; then
  e2e_jack_setup "$recorder"
  midi=1
fi

# --- The compositor ----------------------------------------------------------
control="$E2E_TMP/weston-control"
mkfifo "$control"
acks=0
VELMORA_WESTON_CONTROL=$control weston --no-config --backend=headless-backend.so --use-pixman \
  --width=1024 --height=768 --idle-time=0 --socket=velmora-wayland \
  --modules="$module" >"$E2E_OUT/weston.log" 2>&1 &
WESTON_PID=$!
E2E_PIDS+=("$WESTON_PID")
weston_ready() {
  e2e_gone "$WESTON_PID" && e2e_fail "weston ended: $(tail -n 5 "$E2E_OUT/weston.log")"
  [ -S "$XDG_RUNTIME_DIR/velmora-wayland" ] && grep -q 'weston_control: reading' "$E2E_OUT/weston.log"
}
e2e_wait_for 20 "weston to start (see $E2E_OUT/weston.log)" weston_ready

acked() { [ "$({ wc -l <"$control.log"; } 2>/dev/null || echo 0)" -ge "$acks" ]; }
# wl COMMAND: the module runs it; returns once it is done.
wl() {
  wl_try "$1" || e2e_fail "weston could not do '$1'"
}
# wl_try COMMAND: the same; fails, rather than the test, when weston could not.
wl_try() {
  acks=$((acks + 1))
  # shellcheck disable=SC2016 # expanded by the inner shell
  timeout 5 sh -c 'printf "%s\n" "$1" >"$2"' sh "$1" "$control" || e2e_fail "weston does not read its commands"
  e2e_wait_for 5 "weston to do '$1'" acked
  ! tail -n 1 "$control.log" | grep -q 'failed\|unknown'
}

# shot NAME: the screen as $E2E_OUT/NAME.png; LIT: its count of pixels in
# the lit white key colour, below weston's panel (its clock's text changes
# every minute).
readonly PANEL_H=32
LIT=0
shot() {
  wl "shot $E2E_TMP/$1.ppm"
  LIT=$(convert "$E2E_TMP/$1.ppm" -alpha off -crop "1024x$((768 - PANEL_H))+0+$PANEL_H" +repage \
    -fill black +opaque '#FFFFCC' -fill white -opaque '#FFFFCC' \
    -format '%[fx:round(mean*w*h)]' info:)
  convert "$E2E_TMP/$1.ppm" "$E2E_OUT/$1.png"
}
# wait_lit NAME SECONDS PIXELS: polls screenshots until exactly PIXELS of
# the lit colour show.
wait_lit() {
  local deadline=$(($(e2e_now_ms) + $2 * 1000))
  while shot "$1" && [ "$LIT" -ne "$3" ]; do
    (($(e2e_now_ms) <= deadline)) || e2e_fail "$1: $LIT pixels in the lit colour after $2 s, expected $3"
    sleep 0.1
  done
}

# --- The program -------------------------------------------------------------
APP_DIR=$(mktemp -d "$E2E_TMP/app.XXXXXX")
cp "$E2E_BIN" "$APP_DIR/velmora"
if [ "$midi" = 1 ]; then output=virtual; else output=none; fi
printf '[MIDI]\nOutput=%s\n' "$output" >"$APP_DIR/velmora.INI"
mapped() {
  e2e_gone "$APP_PID" && e2e_fail "velmora ended early: $(grep -v '^\[' "$log" | tail -n 5)"
  grep -q 'xdg_surface@[0-9]*\.set_window_geometry' "$log"
}
# start_app NAME: velmora on the compositor, its Wayland requests in
# $E2E_OUT/NAME.log ($log); returns once its window is there.
start_app() {
  log="$E2E_OUT/$1.log"
  # No X display at all: the wayland plugin or nothing.
  env -u DISPLAY WAYLAND_DISPLAY=velmora-wayland QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client \
    "$APP_DIR/velmora" >"$log" 2>&1 &
  APP_PID=$!
  E2E_PIDS+=("$APP_PID")
  e2e_wait_for 20 "velmora's window on Wayland" mapped
}
start_app app-wayland

# Its desktop entry names it, and it tells the compositor it cannot be
# resized: the same smallest and largest size, the client area's width.
app_id=${VELMORA_APP_ID:?the application ID, from CMake}
grep -q "set_app_id(\"$app_id\")" "$log" || e2e_fail "no app id $app_id"
grep -q 'set_title("KR-Velmora 1.0")' "$log" || e2e_fail "no title KR-Velmora 1.0"
min=$(grep -o 'set_min_size([0-9]*, [0-9]*)' "$log" | tail -n 1 | tr -dc '0-9,')
max=$(grep -o 'set_max_size([0-9]*, [0-9]*)' "$log" | tail -n 1 | tr -dc '0-9,')
[ -n "$min" ] && [ "$min" = "$max" ] || e2e_fail "not of fixed size: smallest '$min', largest '$max'"
# weston draws no frame: the window's own line goes round the client area.
[ "${min%,*}" -eq "$((E2E_CLIENT_W + 2))" ] && [ "${min#*,}" -gt "$((E2E_CLIENT_H + 2))" ] ||
  e2e_fail "size $min, expected $((E2E_CLIENT_W + 2)) wide and more than $((E2E_CLIENT_H + 2)) high"
geometry() { grep -o 'set_window_geometry([0-9, ]*)' "$log" | sort -u; }
first_geometry=$(geometry)
[ "$(wc -l <<<"$first_geometry")" -eq 1 ] || e2e_fail "the window changed its size: $first_geometry"
e2e_log "Wayland window: size $min, $first_geometry"
grep -q 'wl_keyboard@[0-9]*\.enter' "$log" || e2e_wait_for 10 "the keyboard focus" grep -q 'wl_keyboard@[0-9]*\.enter' "$log"
repeat=$(grep -o 'repeat_info([0-9]*, [0-9]*)' "$log" | tail -n 1)
e2e_log "key repeat from the compositor: $repeat"

# --- A held key: lit while held, one note-on however often it repeats. ----
if [ "$midi" = 1 ]; then
  e2e_midi_listen
  e2e_midi_expect "connected: the current program first" "c0 00"
fi
# The first frames may still be on their way, and weston fades a new window
# in (its icon has pixels of the lit colour): the idle count is taken once
# two shots in a row are the same picture.
shot idle
for _ in $(seq 50); do
  mv "$E2E_TMP/idle.ppm" "$E2E_TMP/idle-before.ppm"
  sleep 0.2
  shot idle
  ! cmp -s "$E2E_TMP/idle.ppm" "$E2E_TMP/idle-before.ppm" || break
done
cmp -s "$E2E_TMP/idle.ppm" "$E2E_TMP/idle-before.ppm" || e2e_fail "the screen did not settle within 10 s"
idle=$LIT
wl "press $KEY_C"
wait_lit held-C 10 $((idle + C_LIT_PIXELS))
[ "$midi" = 0 ] || e2e_midi_expect "C pressed" "90 30 7f"
# Well past the repeat delay: the toolkit repeats the key all this time.
sleep 1.5
shot held-C-repeating
[ "$LIT" -eq $((idle + C_LIT_PIXELS)) ] || e2e_fail "C held: $LIT pixels lit after its auto-repeat"
wl "release $KEY_C"
wait_lit released-C 10 "$idle"
[ "$midi" = 0 ] || e2e_midi_expect "C released after its auto-repeat" "80 30 7f"

# --- Octave up from the numeric pad, kept in the settings at the end. -------
wl "press $KEY_KPPLUS"
wl "release $KEY_KPPLUS"

# --- Asked to fill the screen, the window keeps its size. ------------------
acked_configures() { grep -c 'xdg_surface@[0-9]*\.ack_configure' "$log"; }
configured_since() { [ "$(acked_configures)" -gt "$1" ]; }
before=$(acked_configures)
wl maximize
# It answers the request, and whatever size it then gives itself is drawn
# by the next frame.
e2e_wait_for 10 "the window to answer the maximise request" configured_since "$before"
sleep 0.5
shot maximised
[ "$(geometry)" = "$first_geometry" ] || e2e_fail "the window changed its size: $(geometry)"

# --- A close request ends it cleanly, settings saved. --------------------
wl close
e2e_wait_exit 10
grep -q 'xdg_toplevel@[0-9]*\.close()' "$log" || e2e_fail "no close request reached velmora"
e2e_expect_ini Main Octave 5
e2e_expect_ini Main Instrument 0
if [ "$midi" = 1 ]; then
  kill -TERM "$E2E_MIDI_PID" 2>/dev/null || true
  e2e_wait_for 10 "the recorder to end" e2e_gone "$E2E_MIDI_PID"
  e2e__midi_check "the whole recording"
  e2e_log "MIDI checked through JACK"
else
  e2e_log "MIDI not checked (no recorder, or the port goes to the ALSA sequencer)"
fi
# --- A window of fixed size offers no maximise button. Where the toolkit's
# own title bar has it (40 pixels from the right, halfway down its 30), the
# window's own has the minimise button; its close button ends the program
# as a close request does.
# click_title_bar FROM_RIGHT: a click on the title bar, FROM_RIGHT pixels
# from the window's right edge.
click_title_bar() {
  local width corner_x corner_y
  width=$(grep -o 'set_window_geometry(0, 0, [0-9]*' "$log" | tail -n 1 | sed 's/.* //')
  # The client has set up its window before weston has a view of it.
  e2e_wait_for 10 "weston's view of the window" wl_try where
  read -r _ _ _ corner_x corner_y < <(tail -n 1 "$control.log")
  wl "click $((corner_x + width - $1)) $((corner_y + 15))"
}
minimised() { grep -q 'xdg_toplevel@[0-9]*\.set_minimized()' "$log"; }
maximised() { grep -q 'xdg_toplevel@[0-9]*\.set_maximized()' "$log"; }
start_app app-title-bar
click_title_bar 40
e2e_wait_for 10 "a click on the title bar's button" eval 'minimised || maximised'
! maximised || e2e_fail "the title bar has a maximise button: a click on it asked to maximise the window"
# Minimised, it has no view the compositor could ask to close.
kill -TERM "$APP_PID"
e2e_wait_exit 10
start_app app-close-button
click_title_bar 16
e2e_wait_exit 10
e2e_expect_ini Main Octave 5
e2e_log "title bar: minimise and close, no maximise"
e2e_log "passed"
