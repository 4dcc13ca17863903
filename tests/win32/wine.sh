#!/usr/bin/env bash
# Runs the Windows build's programs in Wine, in one private prefix per build
# folder, so Wine starts only once per test run.
#
#   wine.sh setup DIR          creates DIR/prefix (once) and the locales the
#                              language tests need in DIR/locales; starts an
#                              X server and a wineserver that stay until "stop"
#   wine.sh run DIR EXE ARG... runs EXE in that prefix, on that X server; its
#                              output is shown once it has ended
#   wine.sh stop DIR           stops the wineserver, what runs under it, and
#                              the X server
#
# Wine quirk: the prefix's desktop process (explorer.exe) stays on the X
# display of the process that started it, and windows of later processes
# go there; started without a display, no process of the prefix can open a
# window. So every Wine process of a test run shares one Xvfb, DIR/display
# (the end-to-end tests too, see tests/e2e/win32_lib.sh).
#
# Every Wine process writes to files, never to the caller's pipes: a
# lingering Wine service holding ctest's pipe would keep ctest waiting.
set -euo pipefail

action=$1
dir=$(realpath -m "$2")
shift 2
source "$(dirname "$0")/../support/need.sh"
[ "$action" = stop ] || need_programs wine wineserver wineboot Xvfb localedef

export WINEPREFIX="$dir/prefix"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEARCH=win64
# No Mono or Gecko installer dialogs, no menu entries on the desktop.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export LOCPATH="$dir/locales"

readonly LOCALES=(sv_SE sv_FI en_US de_DE)

xvfb_running() { [ -f "$dir/xvfb.pid" ] && kill -0 "$(cat "$dir/xvfb.pid")" 2>/dev/null; }

case $action in
  setup)
    mkdir -p "$dir/locales"
    for locale in "${LOCALES[@]}"; do
      [ -d "$dir/locales/$locale.UTF-8" ] ||
        localedef -i "$locale" -f UTF-8 "$dir/locales/$locale.UTF-8" >"$dir/localedef.log" 2>&1 ||
        { cat "$dir/localedef.log"; exit 1; }
    done
    if ! xvfb_running; then
      fifo="$dir/displayfd"
      rm -f "$fifo"
      mkfifo "$fifo"
      Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1024x768x24 3>"$fifo" </dev/null >"$dir/xvfb.log" 2>&1 &
      echo $! >"$dir/xvfb.pid"
      display=""
      read -r -t 15 display <"$fifo" || true
      rm -f "$fifo"
      [ -n "$display" ] || { echo "Xvfb did not start" >&2; cat "$dir/xvfb.log"; exit 1; }
      echo ":$display" >"$dir/display"
    fi
    export DISPLAY
    DISPLAY=$(cat "$dir/display")
    # Persistent: the tests that follow find it running. It needs the
    # prefix's folder; wineboot fills it.
    mkdir -p "$WINEPREFIX"
    wineserver -p </dev/null >"$dir/wineserver.log" 2>&1 || { cat "$dir/wineserver.log"; exit 1; }
    if [ ! -d "$WINEPREFIX/drive_c/windows" ]; then
      start=$(date +%s%3N)
      wineboot -i </dev/null >"$dir/wineboot.log" 2>&1 || { cat "$dir/wineboot.log"; exit 1; }
      echo "Wine prefix created in $(($(date +%s%3N) - start)) ms: $WINEPREFIX"
    else
      wineboot </dev/null >"$dir/wineboot.log" 2>&1 || { cat "$dir/wineboot.log"; exit 1; }
    fi
    # Without a window manager nobody sends WM_TAKE_FOCUS, and a Wine window
    # that lost the focus to another X client would never be active again:
    # Wine is told to follow the X input focus instead.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v UseTakeFocus /t REG_SZ /d N /f </dev/null \
      >"$dir/reg.log" 2>&1 || { cat "$dir/reg.log"; exit 1; }
    echo "Wine on X display $DISPLAY"
    ;;
  run)
    xvfb_running || { echo "no X server for Wine: run \"$0 setup $dir\" first" >&2; exit 1; }
    export DISPLAY
    DISPLAY=$(cat "$dir/display")
    exe=$1
    shift
    log=$(mktemp "${TMPDIR:-/tmp}/velmora-wine.XXXXXX")
    status=0
    wine "$exe" "$@" </dev/null >"$log" 2>&1 || status=$?
    cat "$log"
    rm -f "$log"
    exit "$status"
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    if xvfb_running; then kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true; fi
    rm -f "$dir/xvfb.pid" "$dir/display"
    ;;
  *)
    echo "usage: $0 setup|run|stop DIR [EXE ARG...]" >&2
    exit 2
    ;;
esac
