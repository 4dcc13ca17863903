# shellcheck shell=bash
# The end-to-end tests on velmora.exe in Wine: lib.sh sources this when
# VELMORA_E2E_WINE names the folder of the Wine prefix (tests/win32/wine.sh
# creates it), and the tests themselves stay as they are.
#
# What differs from the Linux binary, and why:
# - The program is started by wine, in the shared prefix, on the prefix's
#   X server; its settings file is velmora.INI beside velmora.exe.
# - Without a window manager Wine draws no title bar or border: the X window
#   is the menu bar and the client area, as the Qt window's is.
# - Wine has no MIDI device here. The tests that record MIDI give velmora.exe
#   a stand-in for the MIDI mapper (tests/win32/MidiMapperLog.cpp) that
#   writes every message to a file, in place of the JACK recorder.

: "${VELMORA_E2E_WINE:?}"
need_programs wine xdpyinfo
export WINEPREFIX="$VELMORA_E2E_WINE/prefix"
export WINEDEBUG=-all
export WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export LOCPATH="$VELMORA_E2E_WINE/locales"
[ -d "$WINEPREFIX/drive_c/windows" ] && [ -f "$VELMORA_E2E_WINE/display" ] ||
  e2e_fail "no Wine prefix in $VELMORA_E2E_WINE (tests/win32/wine.sh setup makes it)"

# The X server of the Wine prefix, not one of the test's own: see
# tests/win32/wine.sh. The tests run one at a time, so they do not meet.
e2e_start_xvfb() {
  DISPLAY=$(cat "$VELMORA_E2E_WINE/display")
  export DISPLAY
  xdpyinfo >/dev/null 2>&1 || e2e_fail "the X server of the Wine prefix ($DISPLAY) does not answer"
  # Each test starts from the server's default, auto-repeat on, whatever the
  # one before it left.
  xset r on
  e2e_log "Xvfb of the Wine prefix on $DISPLAY"
}

# As in lib.sh, for velmora.exe under wine.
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
    cp "$E2E_BIN" "$APP_DIR/velmora.exe"
  fi
  [ -z "$ini" ] || printf '%s\r\n' "${ini//$'\n'/$'\r\n'}" >"$APP_DIR/velmora.INI"
  E2E_APP_COUNT=$((E2E_APP_COUNT + 1))
  if [ -n "$E2E_MIDIMAP_DLL" ]; then
    # Beside the program, where the loader looks first: the prefix that the
    # other tests share keeps Wine's own mapper (and no MIDI at all).
    cp "$E2E_MIDIMAP_DLL" "$APP_DIR/midimap.dll"
    E2E_MIDI_NAME=midi-$E2E_APP_COUNT
    E2E_MIDI_FILE="$E2E_OUT/$E2E_MIDI_NAME.log"
    E2E_MIDI_EXPECTED=()
    : >"$E2E_MIDI_FILE"
    env+=("WINEDLLOVERRIDES=$WINEDLLOVERRIDES;midimap=n" "VELMORA_MIDIMAP_LOG=Z:${E2E_MIDI_FILE//\//\\}")
  fi
  local start
  start=$(e2e_now_ms)
  env "${env[@]}" wine "$APP_DIR/velmora.exe" "$@" </dev/null >"$E2E_OUT/app-$E2E_APP_COUNT.log" 2>&1 &
  APP_PID=$!
  E2E_PIDS+=("$APP_PID")
  # The recording lasts as long as the program.
  E2E_MIDI_PID=$APP_PID
  e2e_wait_for 30 "the window of velmora.exe $*" e2e__find_window
  e2e__read_geometry
  e2e_wait_for 10 "the first paint of the keys" e2e__painted
  e2e_log "velmora.exe painted its window $(($(e2e_now_ms) - start)) ms after wine was started"
  e2e_focus "$APP_WID"
}

# e2e_find_about TITLE: a visible window of that title other than the
# program's own (the About box) exists; ABOUT_WID is set to it.
e2e_find_about() {
  local wid
  for wid in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
    [ "$wid" != "$APP_WID" ] && ABOUT_WID=$wid && return 0
  done
  return 1
}
e2e_no_about() { ! e2e_find_about "$1"; }

# --- MIDI through the stand-in mapper --------------------------------------------
# The recording helpers of lib.sh work on its file unchanged: one message a
# line as the JACK recorder prints them, with "open" and "close" around them.

E2E_MIDIMAP_DLL=""
E2E_MIDI_OUTPUT=synth

# e2e_midimap_setup MIDIMAP_DLL: every velmora.exe started from here on
# sends to the stand-in, which records into $E2E_OUT/midi-N.log.
e2e_midimap_setup() {
  E2E_MIDIMAP_DLL=${1:-}
  [ -n "$E2E_MIDIMAP_DLL" ] && [ -f "$E2E_MIDIMAP_DLL" ] ||
    e2e_fail "no stand-in midimap.dll given (argument 2): '$E2E_MIDIMAP_DLL'"
}
e2e_jack_setup() { e2e_midimap_setup "$@"; }
e2e_jack_setup_virtual() { e2e_midimap_setup "$@"; }

# The mapper is recorded from the program's start: it was opened. The
# program change of the stored instrument follows, where a connection to the
# published port gets the current program first.
e2e_midi_listen() {
  e2e_wait_for 10 "velmora.exe to open the MIDI mapper" e2e__midi_has_new open
  E2E_MIDI_EXPECTED+=(open)
}

# Ctrl+Q: the mapper is closed last, with nothing after it.
e2e_midi_finish() {
  e2e_quit
  E2E_MIDI_EXPECTED+=(close)
  e2e__midi_check "the whole recording of velmora.exe"
}

e2e__midi_context() { printf 'velmora.exe ran %s; the mapper log is %s' "$(e2e_gone "$APP_PID" && echo "no more" || echo "on")" "$E2E_MIDI_FILE"; }
