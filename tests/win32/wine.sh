#!/usr/bin/env bash
# Runs the Windows build's programs in Wine, in one private prefix per build
# folder, so Wine starts only once per test run.
#
#   wine.sh setup DIR          creates DIR/prefix (once) and the locales the
#                              language tests need in DIR/locales; starts a
#                              wineserver that stays until "stop"
#   wine.sh run DIR EXE ARG... runs EXE in that prefix; its output is shown
#                              once it has ended
#   wine.sh run-x DIR EXE ARG. the same on a private X server, for programs
#                              that open windows
#   wine.sh stop DIR           stops the wineserver and what runs under it
#
# Every Wine process writes to files, never to the caller's pipes: a
# lingering Wine service holding ctest's pipe would keep ctest waiting.
set -euo pipefail

action=$1
dir=$(realpath -m "$2")
shift 2

export WINEPREFIX="$dir/prefix"
export WINEDEBUG=-all
export WINEARCH=win64
# No Mono or Gecko installer dialogs, no menu entries on the desktop.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export LOCPATH="$dir/locales"

readonly LOCALES=(sv_SE sv_FI en_US de_DE)

case $action in
  setup)
    mkdir -p "$dir/locales"
    for locale in "${LOCALES[@]}"; do
      [ -d "$dir/locales/$locale.UTF-8" ] ||
        localedef -i "$locale" -f UTF-8 "$dir/locales/$locale.UTF-8" >"$dir/localedef.log" 2>&1 ||
        { cat "$dir/localedef.log"; exit 1; }
    done
    # Persistent: the tests that follow find it running.
    wineserver -p </dev/null >"$dir/wineserver.log" 2>&1
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      start=$(date +%s%3N)
      wineboot -i </dev/null >"$dir/wineboot.log" 2>&1 || { cat "$dir/wineboot.log"; exit 1; }
      echo "Wine prefix created in $(($(date +%s%3N) - start)) ms: $WINEPREFIX"
    fi
    ;;
  run | run-x)
    if [ "$action" = run-x ]; then
      fifo=$(mktemp -u "${TMPDIR:-/tmp}/velmora-xvfb.XXXXXX")
      mkfifo "$fifo"
      Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1024x768x24 3>"$fifo" </dev/null >/dev/null 2>&1 &
      xvfb=$!
      trap 'kill "$xvfb" 2>/dev/null || true; rm -f "$fifo"' EXIT
      read -r -t 15 display <"$fifo" || { echo "Xvfb did not start" >&2; exit 1; }
      export DISPLAY=":$display"
    fi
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
    ;;
  *)
    echo "usage: $0 setup|run|stop DIR [EXE ARG...]" >&2
    exit 2
    ;;
esac
