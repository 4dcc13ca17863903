# shellcheck shell=bash
# shellcheck disable=SC2034 # constants for the scripts that source this
# Helpers for the end-to-end tests. Each test runs the real binary on a
# private X server, drives it with xdotool and xclip, and judges it by what
# the screen shows and what the settings file holds. One file, though
# long: every test sources it alone, and its parts (X server, screenshots,
# keys, settings, JACK) are used together.
#
# Usage, at the top of a test script:
#   source "$(dirname "$0")/lib.sh"
#   e2e_setup "$@"          # $1: the velmora binary (or VELMORA_BIN)
#
# Screenshots and the program's output go to $E2E_OUT, a folder named after
# the script in the working directory, so they can be looked at afterwards.

set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/need.sh"

readonly E2E_CLIENT_W=273
readonly E2E_CLIENT_H=241

# Colours as "r g b".
readonly E2E_WHITE="255 255 255"
readonly E2E_BLACK="0 0 0"
readonly E2E_LIT_WHITE="255 255 204"
readonly E2E_LIT_BLACK="204 204 153"

# The twelve keys, by name: a point inside each (client coordinates) that no
# other key covers, and its idle and lit colours.
readonly E2E_KEYS=(C C# D D# E F F# G G# A A# B)
declare -A E2E_KEY_X=([C]=40 [D]=72 [E]=104 [F]=136 [G]=168 [A]=200 [B]=232
                      [C#]=56 [D#]=88 [F#]=152 [G#]=184 [A#]=216)
declare -A E2E_KEY_Y=([C]=114 [D]=114 [E]=114 [F]=114 [G]=114 [A]=114 [B]=114
                      [C#]=60 [D#]=60 [F#]=60 [G#]=60 [A#]=60)
declare -A E2E_KEY_IDLE E2E_KEY_LIT
for _k in C D E F G A B; do E2E_KEY_IDLE[$_k]=$E2E_WHITE; E2E_KEY_LIT[$_k]=$E2E_LIT_WHITE; done
for _k in C# D# F# G# A#; do E2E_KEY_IDLE[$_k]=$E2E_BLACK; E2E_KEY_LIT[$_k]=$E2E_LIT_BLACK; done
unset _k

# The two status panels: width x height + left + top, client coordinates.
readonly E2E_PANEL_OCTAVE="225x33+24+144"
readonly E2E_PANEL_INSTRUMENT="225x33+24+184"

E2E_PIDS=()        # everything started here, killed on exit
E2E_TMP=""
E2E_BIN=""
E2E_OUT=""
APP_PID=""
APP_DIR=""
APP_WID=""
APP_X=0 APP_Y=0 APP_W=0 APP_H=0
E2E_CLIP_PID=""
E2E_APP_COUNT=0
E2E_CLEANUP_HOOKS=() # functions run on exit once the processes have ended

e2e_log() { printf '[%s] %s\n' "$(basename "$0" .sh)" "$*" >&2; }

e2e_fail() {
  printf 'FAIL: %s\n' "$*" >&2
  exit 1
}

e2e_now_ms() { date +%s%3N; }

# e2e_wait_for SECONDS DESCRIPTION COMMAND...: runs COMMAND until it
# succeeds; fails the test when SECONDS pass first.
e2e_wait_for() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$(($(e2e_now_ms) + seconds * 1000))
  until "$@"; do
    if (($(e2e_now_ms) > deadline)); then
      e2e_fail "timed out after ${seconds}s waiting for $what"
    fi
    sleep 0.05
  done
}

# A process that has ended, also one not yet reaped (kill -0 still
# succeeds on a zombie).
e2e_gone() {
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) || return 0
  [ -z "$state" ] || [ "$state" = Z ]
}

e2e_kill() {
  local pid=$1
  e2e_gone "$pid" && return 0
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 40); do
    e2e_gone "$pid" && return 0
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null || true
}

e2e_cleanup() {
  local status=$?
  local i
  # Newest first: the program and xclip before their X server.
  for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do e2e_kill "${E2E_PIDS[i]}"; done
  wait 2>/dev/null || true
  local hook
  for hook in "${E2E_CLEANUP_HOOKS[@]}"; do "$hook" || true; done
  [ -n "$E2E_TMP" ] && rm -rf "$E2E_TMP"
  if [ "$status" -ne 0 ] && [ -n "$E2E_OUT" ]; then
    e2e_log "screenshots and program output: $E2E_OUT"
  fi
  exit "$status"
}

e2e_setup() {
  E2E_BIN=${1:-${VELMORA_BIN:-}}
  if [ -z "$E2E_BIN" ] || [ ! -x "$E2E_BIN" ]; then
    e2e_fail "no velmora binary given (argument 1 or VELMORA_BIN): '$E2E_BIN'"
  fi
  need_programs Xvfb xdotool xclip import convert xwininfo setxkbmap xset

  E2E_OUT="$PWD/$(basename "$0" .sh)"
  rm -rf "$E2E_OUT"
  mkdir -p "$E2E_OUT"
  E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/velmora-e2e.XXXXXX")
  trap e2e_cleanup EXIT
  trap 'exit 130' INT TERM

  mkdir -m 700 "$E2E_TMP/xdg"
  export XDG_RUNTIME_DIR="$E2E_TMP/xdg"
  export QT_QPA_PLATFORM=xcb
  export JACK_NO_START_SERVER=1
  # English unless a test asks otherwise; one screen pixel per pixel.
  unset LANG LANGUAGE LC_ALL LC_MESSAGES
  unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_ENABLE_HIGHDPI_SCALING QT_FONT_DPI WAYLAND_DISPLAY
  e2e_start_xvfb
  e2e__x_settings_keep
}

# The X server's settings a test may change (auto-repeat, the keyboard
# layout) are put back as they were on exit: in Wine the tests share one X
# server, and the next one finds it as this one did.
E2E_X_REPEAT=""
E2E_X_LAYOUT=""
e2e__x_layout() { setxkbmap -query | awk '$1 == "layout:" || $1 == "variant:" || $1 == "options:" {printf "%s %s;", $1, $2}'; }
e2e__x_settings_keep() {
  if [[ $(xset q) =~ auto\ repeat:\ *(on|off) ]]; then E2E_X_REPEAT=${BASH_REMATCH[1]}; fi
  E2E_X_LAYOUT=$(e2e__x_layout)
  E2E_CLEANUP_HOOKS+=(e2e__x_settings_back)
}
e2e__x_settings_back() {
  # A server of the test's own has gone with it.
  timeout 5 xset q >/dev/null 2>&1 || return 0
  [ -z "$E2E_X_REPEAT" ] || xset r "$E2E_X_REPEAT"
  if [ "$(e2e__x_layout)" != "$E2E_X_LAYOUT" ]; then
    local layout variant options
    layout=$(sed -n 's/.*layout: \([^;]*\);.*/\1/p' <<<"$E2E_X_LAYOUT")
    variant=$(sed -n 's/.*variant: \([^;]*\);.*/\1/p' <<<"$E2E_X_LAYOUT")
    options=$(sed -n 's/.*options: \([^;]*\);.*/\1/p' <<<"$E2E_X_LAYOUT")
    setxkbmap -layout "$layout" -variant "$variant" -option "" ${options:+-option "$options"}
  fi
}

e2e_start_xvfb() {
  local fifo="$E2E_TMP/displayfd"
  mkfifo "$fifo"
  # -displayfd picks a free display and writes its number once it accepts
  # clients. -noreset: without it the server resets whenever its last client
  # leaves, and a program started at that moment cannot connect.
  Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1024x768x24 3>"$fifo" >"$E2E_OUT/xvfb.log" 2>&1 &
  E2E_PIDS+=($!)
  local display=""
  read -r -t 15 display <"$fifo" || true
  [ -n "$display" ] || e2e_fail "Xvfb did not start (see $E2E_OUT/xvfb.log)"
  export DISPLAY=":$display"
  e2e_log "Xvfb on $DISPLAY"
}

# The window of the running program, once it is mapped.
e2e__find_window() {
  e2e_gone "$APP_PID" && e2e_fail "velmora exited early (see $E2E_OUT/app-$E2E_APP_COUNT.log)"
  APP_WID=$(xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null | head -n 1) || true
  [ -n "$APP_WID" ]
}

e2e__read_geometry() {
  local info
  info=$(xwininfo -id "$APP_WID")
  APP_X=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info")
  APP_Y=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")
  APP_W=$(awk '/^ *Width:/ {print $2}' <<<"$info")
  APP_H=$(awk '/^ *Height:/ {print $2}' <<<"$info")
  [ "$APP_W" -eq "$E2E_CLIENT_W" ] || e2e_fail "window is $APP_W px wide, expected the client width $E2E_CLIENT_W"
  [ "$APP_H" -gt "$E2E_CLIENT_H" ] || e2e_fail "window is $APP_H px high: no room for a menu bar above the client area"
}

# The client area is the bottom 273x241 of the window, below the menu bar.
# Its first paint shows key C white inside a black outline.
e2e__painted() {
  e2e_grab "$E2E_TMP/first.rgb" || return 1
  [ "$(e2e_pixel "$E2E_TMP/first.rgb" "${E2E_KEY_X[C]}" "${E2E_KEY_Y[C]}")" = "$E2E_WHITE" ] &&
    [ "$(e2e_pixel "$E2E_TMP/first.rgb" 24 24)" = "$E2E_BLACK" ] &&
    [ "$(e2e_pixel "$E2E_TMP/first.rgb" 23 23)" != "$E2E_BLACK" ]
}

# e2e_start_app [--ini TEXT] [--same-dir] [--env NAME=VALUE]... [ARG...]:
# starts a copy of the binary in a fresh folder of its own (or in the last
# one with --same-dir, to read what the last run saved), with TEXT as its
# settings file and the variables given, waits for its painted window and
# gives it the focus.
e2e_start_app() {
  local ini="" same_dir=0
  local -a env=()
  while [ $# -gt 0 ]; do
    case $1 in
      --ini) ini=$2; shift 2 ;;
      --same-dir) same_dir=1; shift ;;
      --env) env+=("$2"); shift 2 ;;
      *) break ;;
    esac
  done
  if [ "$same_dir" -eq 0 ] || [ -z "$APP_DIR" ]; then
    APP_DIR=$(mktemp -d "$E2E_TMP/app.XXXXXX")
    cp "$E2E_BIN" "$APP_DIR/velmora"
  fi
  [ -z "$ini" ] || printf '%s\n' "$ini" >"$APP_DIR/velmora.INI"
  E2E_APP_COUNT=$((E2E_APP_COUNT + 1))
  env "${env[@]}" "$APP_DIR/velmora" "$@" >"$E2E_OUT/app-$E2E_APP_COUNT.log" 2>&1 &
  APP_PID=$!
  E2E_PIDS+=("$APP_PID")
  e2e_wait_for 20 "the window of velmora $*" e2e__find_window
  e2e__read_geometry
  e2e_wait_for 10 "the first paint of the keys" e2e__painted
  e2e_focus "$APP_WID"
}

e2e_focus() {
  timeout 10 xdotool windowfocus --sync "$1" || e2e_fail "could not give the focus to window $1"
}

# e2e_other_window: another program's window (xmessage) to take the focus
# from Velmora: OTHER_WID, of the process OTHER_PID.
OTHER_PID=""
OTHER_WID=""
e2e__other_window_up() {
  OTHER_WID=$(xdotool search --onlyvisible --class Xmessage 2>/dev/null | head -n 1) && [ -n "$OTHER_WID" ]
}
e2e_other_window() {
  xmessage -geometry +600+600 "another window" >/dev/null 2>&1 &
  OTHER_PID=$!
  E2E_PIDS+=("$OTHER_PID")
  # xmessage names no process id on its window: it is found by its class.
  e2e_wait_for 10 "the other window" e2e__other_window_up
}

# Screenshots of the program's window. Polling works on raw RGB files (fast
# to read a pixel from); the ones worth keeping are written out as PNG.

# e2e_grab FILE: the window's pixels, 8-bit RGB, row by row. Grabbing the
# window alone gives the same pixels as cutting it from the root window
# (nothing overlaps it without a window manager) in a third of the time.
e2e_grab() {
  import -window "$APP_WID" -depth 8 "rgb:$1" 2>/dev/null
}

# e2e_keep RAW NAME: a grabbed file as $E2E_OUT/NAME.png.
e2e_keep() {
  convert -size "${APP_W}x${APP_H}" -depth 8 "rgb:$1" "$E2E_OUT/$2.png"
}

# e2e_shot NAME: a screenshot of the window as $E2E_OUT/NAME.png.
e2e_shot() {
  e2e_grab "$E2E_TMP/shot.rgb" || e2e_fail "screenshot $1 failed"
  e2e_keep "$E2E_TMP/shot.rgb" "$1"
}

# e2e_shot_screen NAME: the whole screen as $E2E_OUT/NAME.png.
e2e_shot_screen() {
  import -window root "$E2E_OUT/$1.png" || e2e_fail "screenshot $1 failed"
}

# e2e_pixel FILE X Y: "r g b" at client coordinates X,Y of a grabbed file.
e2e_pixel() {
  local offset=$(((($3 + APP_H - E2E_CLIENT_H) * APP_W + $2) * 3))
  od -An -tu1 -j "$offset" -N 3 "$1" | xargs
}

# e2e_crop FILE GEOMETRY OUT: the raw pixels of a client rectangle
# (WxH+X+Y) of a grabbed file.
e2e_crop() {
  local file=$1 geometry=$2 out=$3
  local size=${geometry%%+*} rest=${geometry#*+}
  local x=${rest%%+*} y=${rest#*+}
  convert -size "${APP_W}x${APP_H}" -depth 8 "rgb:$file" \
    -crop "$size+$x+$((y + APP_H - E2E_CLIENT_H))" -depth 8 "rgb:$out"
}

# e2e_keys_state FILE LIT...: the keys named are lit, every other key idle.
# Prints the first mismatch. Reads the two sampled pixel rows once each: an
# od per pixel would make a poll slower than a short note.
e2e_keys_state() {
  local file=$1 key expected colour y x
  shift
  local -A lit=()
  for key in "$@"; do lit[$key]=1; done
  local row_bytes=$((APP_W * 3)) top=$((APP_H - E2E_CLIENT_H))
  # All white keys are sampled on one row, all black keys on another.
  local white_y=${E2E_KEY_Y[C]} black_y=${E2E_KEY_Y[C#]}
  local -a white_row black_row
  read -r -a white_row < <(od -An -v -tu1 -w"$row_bytes" -j $(((top + white_y) * row_bytes)) -N "$row_bytes" "$file")
  read -r -a black_row < <(od -An -v -tu1 -w"$row_bytes" -j $(((top + black_y) * row_bytes)) -N "$row_bytes" "$file")
  for key in "${E2E_KEYS[@]}"; do
    if [ "${E2E_KEY_IDLE[$key]}" = "$E2E_WHITE" ]; then local -n row=white_row; else local -n row=black_row; fi
    x=${E2E_KEY_X[$key]}
    colour="${row[x * 3]:-} ${row[x * 3 + 1]:-} ${row[x * 3 + 2]:-}"
    unset -n row
    if [ -n "${lit[$key]:-}" ]; then expected=${E2E_KEY_LIT[$key]}; else expected=${E2E_KEY_IDLE[$key]}; fi
    if [ "$colour" != "$expected" ]; then
      echo "key $key is ($colour), expected ($expected)"
      return 1
    fi
  done
}

# e2e_wait_keys NAME SECONDS LIT...: polls screenshots until exactly the
# keys named are lit; the matching one is kept as NAME.png, and stays in
# $E2E_TMP/poll.rgb until the next poll.
e2e_wait_keys() {
  local name=$1 seconds=$2
  shift 2
  local deadline=$(($(e2e_now_ms) + seconds * 1000)) why
  while :; do
    if e2e_grab "$E2E_TMP/poll.rgb"; then
      if why=$(e2e_keys_state "$E2E_TMP/poll.rgb" "$@"); then
        e2e_keep "$E2E_TMP/poll.rgb" "$name"
        return 0
      fi
    else
      e2e_gone "$APP_PID" && e2e_fail "$name: velmora has ended"
      why="no screenshot"
    fi
    if (($(e2e_now_ms) > deadline)); then
      e2e_keep "$E2E_TMP/poll.rgb" "$name-timeout" 2>/dev/null || true
      e2e_fail "$name: after ${seconds}s $why (lit expected: ${*:-none})"
    fi
    sleep 0.05
  done
}

# e2e_wait_panel_change NAME GEOMETRY OUT [SECONDS]: polls until the panel
# shows something other than what OUT holds, then stores that in OUT.
e2e_wait_panel_change() {
  local name=$1 geometry=$2 out=$3 seconds=${4:-10}
  local deadline=$(($(e2e_now_ms) + seconds * 1000))
  while :; do
    if e2e_grab "$E2E_TMP/poll.rgb"; then
      e2e_crop "$E2E_TMP/poll.rgb" "$geometry" "$E2E_TMP/panel.rgb"
      if ! cmp -s "$E2E_TMP/panel.rgb" "$out"; then
        mv "$E2E_TMP/panel.rgb" "$out"
        e2e_keep "$E2E_TMP/poll.rgb" "$name"
        return 0
      fi
    fi
    (($(e2e_now_ms) <= deadline)) || e2e_fail "$name: the panel did not change within ${seconds}s"
    sleep 0.05
  done
}

# e2e_wait_panel_equals NAME GEOMETRY REFERENCE [SECONDS]: polls until the
# panel shows exactly what REFERENCE holds.
e2e_wait_panel_equals() {
  local name=$1 geometry=$2 reference=$3 seconds=${4:-10}
  local deadline=$(($(e2e_now_ms) + seconds * 1000))
  while :; do
    if e2e_grab "$E2E_TMP/poll.rgb"; then
      e2e_crop "$E2E_TMP/poll.rgb" "$geometry" "$E2E_TMP/panel.rgb"
      if cmp -s "$E2E_TMP/panel.rgb" "$reference"; then
        e2e_keep "$E2E_TMP/poll.rgb" "$name"
        return 0
      fi
    fi
    if (($(e2e_now_ms) > deadline)); then
      e2e_keep "$E2E_TMP/poll.rgb" "$name-timeout" 2>/dev/null || true
      e2e_fail "$name: the panel did not show the expected text within ${seconds}s"
    fi
    sleep 0.05
  done
}

# A song run ends after its last note's gap, when the player puts the octave
# back; every key-down before that is dropped. A test that plays songs one
# after another lets each song change the octave ("+" first), takes the idle
# octave panel once with e2e_song_idle, and waits with e2e_wait_song_end NAME
# for the panel to show it again.
e2e_song_idle() {
  e2e_grab "$E2E_TMP/song-idle.rgb" || e2e_fail "screenshot failed"
  e2e_crop "$E2E_TMP/song-idle.rgb" "$E2E_PANEL_OCTAVE" "$E2E_TMP/octave-idle.rgb"
}
e2e_wait_song_end() { e2e_wait_panel_equals "$1" "$E2E_PANEL_OCTAVE" "$E2E_TMP/octave-idle.rgb"; }

# Pointer at client coordinates X,Y (may lie outside the client area).
e2e_mouse_to() {
  e2e__pointer_at "$((APP_X + $1))" "$((APP_Y + APP_H - E2E_CLIENT_H + $2))" ||
    e2e_fail "could not move the pointer to $1,$2"
}

# Pointer at screen coordinates X,Y.
e2e_mouse_to_screen() {
  e2e__pointer_at "$1" "$2" || e2e_fail "could not move the pointer to screen $1,$2"
}

# xdotool's --sync waits for a motion, which never comes when the pointer is
# already there (an X server shared by several tests leaves it anywhere).
e2e__pointer_at() {
  local here
  here=$(xdotool getmouselocation --shell | sed -n 's/^[XY]=//p' | paste -sd,)
  [ "$here" = "$1,$2" ] || timeout 10 xdotool mousemove --sync "$1" "$2"
}

e2e__clipboard_is() { [ "$(xclip -selection clipboard -o 2>/dev/null)" = "$1" ]; }

# e2e_clipboard TEXT: xclip owns the clipboard with TEXT until the next call
# or the end of the test.
e2e_clipboard() {
  local text=$1
  [ -z "$E2E_CLIP_PID" ] || e2e_kill "$E2E_CLIP_PID"
  printf '%s' "$text" | xclip -selection clipboard -i -quiet >/dev/null 2>&1 &
  E2E_CLIP_PID=$!
  E2E_PIDS+=("$E2E_CLIP_PID")
  e2e_wait_for 10 "xclip to serve the clipboard" e2e__clipboard_is "$text"
}

# e2e_wait_exit SECONDS: the program ends by itself; fails unless its exit
# status is 0.
e2e_wait_exit() {
  e2e_wait_for "$1" "velmora to end" e2e_gone "$APP_PID"
  local status=0
  wait "$APP_PID" || status=$?
  [ "$status" -eq 0 ] || e2e_fail "velmora ended with status $status (see $E2E_OUT/app-$E2E_APP_COUNT.log)"
}

# Ctrl+Q, then the program must end by itself.
e2e_quit() {
  e2e_focus "$APP_WID"
  xdotool key ctrl+q
  e2e_wait_exit 10
}

# e2e_ini SECTION KEY: the value in the program's settings file (names in
# any letter case, blanks around them ignored); empty when missing.
e2e_ini() {
  local file="$APP_DIR/velmora.INI"
  [ -f "$file" ] || return 0
  awk -v section="$1" -v key="$2" '
    function trim(s) { gsub(/^[ \t\r]+|[ \t\r]+$/, "", s); return s }
    /^[ \t]*\[/ { name = $0; sub(/^[ \t]*\[/, "", name); sub(/\].*$/, "", name)
                  inside = tolower(trim(name)) == tolower(section); next }
    inside && index($0, "=") {
      k = trim(substr($0, 1, index($0, "=") - 1))
      if (tolower(k) == tolower(key)) { print trim(substr($0, index($0, "=") + 1)); exit }
    }' "$file"
}

# e2e_expect_ini SECTION KEY VALUE
e2e_expect_ini() {
  local value
  value=$(e2e_ini "$1" "$2")
  [ "$value" = "$3" ] || e2e_fail "settings file: [$1] $2 is '$value', expected '$3'"$'\n'"$(cat "$APP_DIR/velmora.INI" 2>/dev/null)"
}

# --- MIDI through JACK ---------------------------------------------------------
# A JACK server of the test's own, and what reaches a JACK MIDI input,
# recorded by jack_midi_recorder (tests/support). Usage, after e2e_setup:
#   e2e_jack_setup RECORDER          # the recorder binary; starts the server
#   e2e_start_app --ini $'[MIDI]\nOutput=virtual'
#   e2e_midi_listen                  # records what velmora's port sends
#   xdotool keydown c
#   e2e_midi_expect "C held" "90 30 7f"
# Messages are written as the recorder prints them, without the time: hex
# bytes, e.g. "90 30 7f" or "c0 00".

E2E_RECORDER=""
E2E_JACK_NAME=""
E2E_JACK_PID=""
E2E_JACK_LOCK_FD=""
E2E_JACK_RATE=48000 # of the servers started from then on
VELMORA_PORT=""
E2E_MIDI_NAME=""
E2E_MIDI_FILE=""
E2E_MIDI_PID=""
E2E_MIDI_EXPECTED=() # every message the current recording must hold, in order
# The [MIDI] Output of the tests that record Velmora's messages: its own
# published port here; velmora.exe in Wine sends to the MIDI mapper.
E2E_MIDI_OUTPUT=virtual

# Whether velmora's "virtual" port goes to the ALSA sequencer (tried before
# JACK), out of the recorder's reach.
e2e_alsa_sequencer() { [ -r /dev/snd/seq ] && [ -w /dev/snd/seq ]; }

# The socket files and semaphores a killed server leaves in /dev/shm carry
# its name.
e2e__jack_remove_leftovers() {
  [ -n "$E2E_JACK_NAME" ] || return 0
  find /dev/shm -maxdepth 1 -name "jack*_${E2E_JACK_NAME}_*" -exec rm -rf {} + 2>/dev/null || true
}

e2e__jack_up() {
  if [ -z "$E2E_JACK_PID" ] || e2e_gone "$E2E_JACK_PID"; then
    # A server of this name that a killed test left may still be on its way
    # out; ours then ends at once and is started again.
    # -S: the server waits for every client in each cycle. Asynchronous, it
    # lets a client that falls behind on a busy machine miss a cycle, and
    # that cycle's MIDI is lost (8 of 2000 messages when tried here).
    jackd -S --no-realtime -n "$E2E_JACK_NAME" -d dummy -r "$E2E_JACK_RATE" -p 64 >>"$E2E_OUT/jackd.log" 2>&1 &
    E2E_JACK_PID=$!
    E2E_PIDS+=("$E2E_JACK_PID")
  fi
  timeout 5 jack_lsp >/dev/null 2>&1 && ! e2e_gone "$E2E_JACK_PID"
}

# e2e_jack_restart: kills the JACK server with SIGKILL, as a crash would,
# and starts a new one of the same name; returns once it answers.
e2e_jack_restart() {
  kill -KILL "$E2E_JACK_PID" 2>/dev/null || true
  e2e_wait_for 10 "the killed JACK server to end" e2e_gone "$E2E_JACK_PID"
  e2e__jack_remove_leftovers
  e2e_wait_for 20 "a new JACK server $E2E_JACK_NAME to answer (see $E2E_OUT/jackd.log)" e2e__jack_up
  e2e_log "JACK server restarted, pid $E2E_JACK_PID"
}

# e2e_jack_key_peak LEFT RIGHT: sets E2E_PEAK to the peak (of 32767) of what
# the ports LEFT and RIGHT play in six seconds in which C is held for 0.4 s.
E2E_PEAK=0
e2e_jack_key_peak() {
  local left=$1 right=$2 recording="$E2E_TMP/jack-$E2E_APP_COUNT-$RANDOM.wav"
  jack_rec -f "$recording" -d 6 -b 16 "$left" "$right" >>"$E2E_OUT/jack_rec.log" 2>&1 &
  local recorder_pid=$!
  E2E_PIDS+=("$recorder_pid")
  listening() { timeout 5 jack_lsp -c "$left" 2>/dev/null | grep -q ':input1$'; }
  e2e_wait_for 5 "the recorder to listen to $left" listening
  xdotool keydown c
  e2e_wait_keys held 5 C
  sleep 0.4
  xdotool keyup c
  e2e_wait_for 10 "the recorder to finish" e2e_gone "$recorder_pid"
  [ -s "$recording" ] || e2e_fail "jack_rec recorded nothing: $(cat "$E2E_OUT/jack_rec.log")"
  # The loudest sample after the 44-byte header; silence gives 0.
  E2E_PEAK=$(od -An -v -j 44 -td2 -w2 "$recording" | awk '{ v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m + 0 }')
}

# e2e_jack_setup_virtual RECORDER: e2e_jack_setup for a test that records
# Velmora's "virtual" port; skipped (77) where that port goes to the ALSA
# sequencer, out of the recorder's reach.
e2e_jack_setup_virtual() {
  if e2e_alsa_sequencer; then
    e2e_log "SKIPPED: velmora publishes its port on the ALSA sequencer here, which the JACK recorder does not see"
    exit 77
  fi
  e2e_jack_setup "$@"
}

# e2e_jack_setup RECORDER: a JACK server (dummy driver, E2E_JACK_RATE, 64 frames)
# for every JACK client started from here on, stopped on exit.
e2e_jack_setup() {
  E2E_RECORDER=${1:-}
  if [ -z "$E2E_RECORDER" ] || [ ! -x "$E2E_RECORDER" ]; then
    e2e_fail "no jack_midi_recorder binary given (argument 2): '$E2E_RECORDER'"
  fi
  need_programs jackd jack_lsp flock
  # One JACK test at a time on the machine, whichever server it uses: libjack
  # names a client's socket after the client alone, so clients of the same
  # name on two servers tear down each other's. The port tests take the same
  # lock. Being alone, the server can keep one name, and a new one takes over
  # the entry a killed one left in JACK's registry of at most eight servers.
  local lock="${TMPDIR:-/tmp}/velmora-jack-tests.lock"
  exec {E2E_JACK_LOCK_FD}<>"$lock" || e2e_fail "cannot open $lock"
  flock -w 120 "$E2E_JACK_LOCK_FD" || e2e_fail "another JACK test held $lock for 120s"
  E2E_JACK_NAME=velmora-e2e
  export JACK_DEFAULT_SERVER=$E2E_JACK_NAME JACK_NO_START_SERVER=1
  E2E_CLEANUP_HOOKS+=(e2e__jack_remove_leftovers)
  e2e__jack_remove_leftovers
  e2e_wait_for 20 "the JACK server $E2E_JACK_NAME to answer (see $E2E_OUT/jackd.log)" e2e__jack_up
  e2e_log "JACK server $E2E_JACK_NAME, pid $E2E_JACK_PID"
}

e2e__recorder_ready() {
  e2e_gone "$E2E_MIDI_PID" &&
    e2e_fail "the recorder ended early: $(cat "$E2E_OUT/$E2E_MIDI_NAME.log")"
  timeout 5 jack_lsp 2>/dev/null | grep -qxF "$E2E_MIDI_NAME:midi_in"
}

# e2e_midi_record NAME [RECORDER OPTION...]: a new recording by the JACK
# client NAME into $E2E_OUT/NAME.midi; returns once its input port exists.
e2e_midi_record() {
  E2E_MIDI_NAME=$1
  shift
  E2E_MIDI_FILE="$E2E_OUT/$E2E_MIDI_NAME.midi"
  E2E_MIDI_EXPECTED=()
  "$E2E_RECORDER" --name "$E2E_MIDI_NAME" "$@" >"$E2E_MIDI_FILE" 2>"$E2E_OUT/$E2E_MIDI_NAME.log" &
  E2E_MIDI_PID=$!
  E2E_PIDS+=("$E2E_MIDI_PID")
  e2e_wait_for 10 "the recorder's port $E2E_MIDI_NAME:midi_in" e2e__recorder_ready
}

e2e__velmora_port() {
  e2e_gone "$APP_PID" && e2e_fail "velmora exited early (see $E2E_OUT/app-$E2E_APP_COUNT.log)"
  VELMORA_PORT=$(timeout 5 jack_lsp 2>/dev/null | grep -m 1 ':Velmora$') || true
  [ -n "$VELMORA_PORT" ]
}

# e2e_jack_velmora_port: waits for the JACK port named "Velmora" and sets
# VELMORA_PORT to its full name.
e2e_jack_velmora_port() {
  e2e_wait_for 10 "velmora's port in jack_lsp" e2e__velmora_port
}

# e2e__connected PORT OTHER: jack_lsp -c lists the connections of PORT
# indented below it.
e2e__connected() {
  timeout 5 jack_lsp -c "$1" 2>/dev/null | sed -n 's/^[[:space:]]\{1,\}//p' | grep -qxF "$2"
}

# e2e_midi_listen [NAME]: a new recording connected to velmora's published
# port; returns once the connection stands.
e2e_midi_listen() {
  local name=${1:-velmora-e2e-rec}
  e2e_jack_velmora_port
  e2e_midi_record "$name" --connect "$VELMORA_PORT"
  e2e_wait_for 10 "$VELMORA_PORT to be connected to $name:midi_in" \
    e2e__connected "$VELMORA_PORT" "$name:midi_in"
}

# The number of complete messages recorded so far.
e2e_midi_count() { wc -l <"$E2E_MIDI_FILE"; }

# e2e_midi_received [FROM]: the complete messages recorded so far, one a
# line, without their times; from the FROM-th on (counted from 0).
e2e_midi_received() {
  head -n "$(e2e_midi_count)" "$E2E_MIDI_FILE" | tail -n "+$((${1:-0} + 1))" | cut -d' ' -f2-
}

# What else a failed recording check shows.
e2e__midi_context() {
  local xruns
  xruns=$(grep -c xrun "$E2E_OUT/$E2E_MIDI_NAME.log" 2>/dev/null) || true
  printf '%s\n%s\n%s' "JACK ports and connections:" "$(timeout 5 jack_lsp -c 2>&1)" "(the recorder noted ${xruns:-0} xruns)"
}

e2e__midi_mismatch() {
  local step=$1 why=$2
  local diff
  diff=$(diff <(printf '%s\n' "${E2E_MIDI_EXPECTED[@]}" | sed '/^$/d') <(e2e_midi_received) \
    --label expected --label received -u | tail -n +3) || true
  e2e_fail "$step: $why"$'\n'"$diff"$'\n'"$(e2e__midi_context)"
}

e2e__midi_check() {
  [ "$(e2e_midi_received)" = "$(printf '%s\n' "${E2E_MIDI_EXPECTED[@]}" | sed '/^$/d')" ] ||
    e2e__midi_mismatch "$1" "the messages received are not the ones expected"
}

# e2e_midi_expect STEP MESSAGE...: the step sends MESSAGEs: waits until as
# many messages have come as all steps so far expect, then the recording
# must be exactly those, in order. Extra messages of a step that expects
# none show at the next step, or at e2e_midi_finish.
e2e_midi_expect() { e2e_midi_expect_within 10 "$@"; }

# e2e_midi_expect_within SECONDS STEP MESSAGE...: the same, for steps that
# take long, such as songs.
e2e_midi_expect_within() {
  local seconds=$1 step=$2
  shift 2
  E2E_MIDI_EXPECTED+=("$@")
  local want=${#E2E_MIDI_EXPECTED[@]}
  local deadline=$(($(e2e_now_ms) + seconds * 1000))
  while (($(e2e_midi_count) < want)); do
    e2e_gone "$E2E_MIDI_PID" &&
      e2e__midi_mismatch "$step" "the recorder ended: $(cat "$E2E_OUT/$E2E_MIDI_NAME.log")"
    (($(e2e_now_ms) <= deadline)) || e2e__midi_mismatch "$step" "too few messages after ${seconds}s"
    sleep 0.05
  done
  e2e__midi_check "$step"
}

e2e__midi_has_new() {
  e2e_midi_received "${#E2E_MIDI_EXPECTED[@]}" | grep -qxF "$1"
}

# e2e_midi_wait_for STEP SECONDS MESSAGE: waits until MESSAGE comes after
# the ones expected so far, for steps whose messages the test judges itself;
# e2e_midi_accept then adds what came to the expected ones.
e2e_midi_wait_for() {
  e2e_wait_for "$2" "$1: the message $3" e2e__midi_has_new "$3"
}

e2e_midi_accept() {
  local message
  while read -r message; do E2E_MIDI_EXPECTED+=("$message"); done \
    < <(e2e_midi_received "${#E2E_MIDI_EXPECTED[@]}")
}

# e2e_midi_finish: quits velmora, ends the recording and checks all of it:
# nothing came after what the steps expected, the quit included.
e2e_midi_finish() {
  e2e_quit
  kill -TERM "$E2E_MIDI_PID" 2>/dev/null || true
  e2e_wait_for 10 "the recorder to end" e2e_gone "$E2E_MIDI_PID"
  local status=0
  wait "$E2E_MIDI_PID" || status=$?
  [ "$status" -eq 0 ] ||
    e2e_fail "the recorder ended with status $status: $(cat "$E2E_OUT/$E2E_MIDI_NAME.log")"
  e2e__midi_check "the whole recording of $E2E_MIDI_NAME"
}

# velmora.exe in Wine: the same tests, started the Windows way.
[ -z "${VELMORA_E2E_WINE:-}" ] || source "$(dirname "${BASH_SOURCE[0]}")/win32_lib.sh"
