#!/usr/bin/env bash
# Start-up of velmora.exe in Wine on a private Xvfb. Prints figures and
# asserts nothing.
#
#   benchmarks/win32_startup.sh VELMORA_EXE PROBE WINE_DIR [RUNS]
#   cmake --build build --target benchmark_win32_startup   (builds all first)
#
# PROBE is velmora_startup_probe (see startup.sh): it starts "wine
# velmora.exe" and polls the X server, so the times are from the start of
# wine to the window mapped and to the keys painted. WINE_DIR holds the
# prefix and locales that tests/win32/wine.sh makes; its wineserver is kept
# running during the runs, as in the tests. Baseline from the same run:
# wine starting and ending a console program of Wine's own (cmd /c exit).
set -euo pipefail

exe=${1:?usage: win32_startup.sh VELMORA_EXE PROBE WINE_DIR [RUNS]}
probe=${2:?usage: win32_startup.sh VELMORA_EXE PROBE WINE_DIR [RUNS]}
wine_dir=$(realpath "${3:?usage: win32_startup.sh VELMORA_EXE PROBE WINE_DIR [RUNS]}")
runs=${4:-5}
here=$(dirname "$0")
# shellcheck source=lib.sh
source "$here/lib.sh"

bash "$here/../tests/win32/wine.sh" setup "$wine_dir"
export WINEPREFIX="$wine_dir/prefix" WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" LOCPATH="$wine_dir/locales"
unset LANG LANGUAGE LC_ALL LC_MESSAGES

tmp=$(mktemp -d "${TMPDIR:-/tmp}/velmora-bench.XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  bash "$here/../tests/win32/wine.sh" stop "$wine_dir"
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkfifo "$tmp/displayfd"
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1024x768x24 3>"$tmp/displayfd" >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
disown
read -r -t 15 display <"$tmp/displayfd" || { echo "Xvfb did not start" >&2; exit 2; }
export DISPLAY=":$display"

# shellcheck disable=SC2054 # the commas are part of each argument
paint_pixels=(--pixel 40,-127,ffffff --pixel 24,-217,000000)
mapped=() painted=() baseline=() notes=()
for ((i = 1; i <= runs; i++)); do
  out=$("$probe" --timeout 10000 --exit -- wine cmd /c exit </dev/null) || true
  [ -z "$(field exited_ms "$out")" ] || baseline+=("$(field exited_ms "$out")")

  dir="$tmp/run-$i"
  mkdir "$dir"
  cp "$exe" "$dir/velmora.exe"
  out=$("$probe" --timeout 60000 --log "$dir/out.log" "${paint_pixels[@]}" -- wine "$dir/velmora.exe" </dev/null) || true
  pid=$(field pid "$out")
  pids+=("$pid")
  if [ -z "$(field painted_ms "$out")" ]; then
    notes+=("run $i: $out")
    kill -KILL "$pid" 2>/dev/null || true
    continue
  fi
  mapped+=("$(field mapped_ms "$out")")
  painted+=("$(field painted_ms "$out")")
  wid=$(xdotool search --onlyvisible --pid "$pid" | head -n 1)
  timeout 10 xdotool windowfocus --sync "$wid" key ctrl+q || true
  wait_gone "$pid" 100 || { notes+=("run $i: still running 10 s after Ctrl+Q, killed"); kill -KILL "$pid" 2>/dev/null || true; }
done

echo "velmora.exe ($(stat -c %s "$exe") bytes) in $(wine --version) on Xvfb $DISPLAY, $runs runs"
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-28s %5s   %s\n' "ms from the start of wine" runs "     min   median      max"
printf '%-28s %5d   %s\n' "velmora.exe window mapped" "${#mapped[@]}" "$(printf '%s\n' "${mapped[@]}" | summary 8)"
printf '%-28s %5d   %s\n' "velmora.exe keys painted" "${#painted[@]}" "$(printf '%s\n' "${painted[@]}" | summary 8)"
printf '%-28s %5d   %s\n' "baseline: cmd /c exit, ended" "${#baseline[@]}" "$(printf '%s\n' "${baseline[@]}" | summary 8)"
for note in "${notes[@]}"; do printf '  ! %s\n' "$note"; done
