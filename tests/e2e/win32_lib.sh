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

: "${VELMORA_E2E_WINE:?}"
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
  local start
  start=$(e2e_now_ms)
  env "${env[@]}" wine "$APP_DIR/velmora.exe" "$@" </dev/null >"$E2E_OUT/app-$E2E_APP_COUNT.log" 2>&1 &
  APP_PID=$!
  E2E_PIDS+=("$APP_PID")
  e2e_wait_for 30 "the window of velmora.exe $*" e2e__find_window
  e2e__read_geometry
  e2e_wait_for 10 "the first paint of the keys" e2e__painted
  e2e_log "velmora.exe painted its window $(($(e2e_now_ms) - start)) ms after wine was started"
  e2e_focus "$APP_WID"
}
