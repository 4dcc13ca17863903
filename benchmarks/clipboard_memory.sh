#!/usr/bin/env bash
# Peak memory of reading a large clipboard, with the real binary on a
# private Xvfb and the clipboard served by xclip. Prints figures and asserts
# nothing.
#
#   benchmarks/clipboard_memory.sh VELMORA [MEGABYTES]
#   cmake --build build --target benchmark_clipboard_memory
#
# For each content the program starts afresh (no synthesizer, so that only
# the clipboard moves the figure), gets Ctrl+V, and then C: the key lights
# once the clipboard has been read and the text tested, as key events wait
# for the handler that reads it. The peak is the process's VmHWM (its
# highest resident memory) at that moment. The baseline is the same run
# with an empty clipboard; "added" is the peak minus the baseline, and the
# ratios are to the clipboard's size.
set -euo pipefail
velmora=$(realpath "${1:?usage: clipboard_memory.sh VELMORA [MEGABYTES]}")
megabytes=${2:-50}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "${TMPDIR:-/tmp}/velmora-bench-out"
cd "${TMPDIR:-/tmp}/velmora-bench-out"
# shellcheck source=../tests/e2e/lib.sh
source "$here/../tests/e2e/lib.sh"
e2e_setup "$velmora"

size=$((megabytes * 1024 * 1024))
make_content() {
  case $1 in
    empty) : ;;
    ascii) head -c "$size" /dev/zero | tr '\0' 'a' ;;
    bytes-0x80) head -c "$size" /dev/zero | tr '\0' '\200' ;;
    utf-8) head -c "$((size / 2))" /dev/zero | tr '\0' '\351' | sed 's/\xe9/\xc3\xa9/g' ;;
    song-of-rests) printf '$-MIDI-$'; head -c "$((size - 8))" /dev/zero | tr '\0' ' ' ;;
  esac
}

offers_text() { xclip -selection clipboard -t TARGETS -o 2>/dev/null | grep -qx UTF8_STRING; }

peak_kb() { awk '/^VmHWM:/ {print $2}' "/proc/$APP_PID/status"; }

measure() {
  local content=$1 file="$E2E_TMP/clipboard"
  make_content "$content" >"$file"
  e2e_start_app --ini $'[MIDI]\nOutput=none'
  if [ -s "$file" ]; then
    xclip -selection clipboard -t UTF8_STRING -i -quiet "$file" >/dev/null 2>&1 &
    E2E_PIDS+=($!)
    e2e_wait_for 30 "xclip to serve the clipboard" offers_text
  fi
  xdotool key ctrl+v
  xdotool keydown c
  e2e_wait_keys "$content-read" 120 C
  xdotool keyup c
  PEAK=$(peak_kb)
  BYTES=$(stat -c %s "$file")
  e2e_quit
  [ -z "${E2E_PIDS[-1]:-}" ] || e2e_kill "${E2E_PIDS[-1]}"
  rm -f "$file"
}

measure empty
baseline=$PEAK
printf 'baseline (empty clipboard): peak %d MB\n' "$((baseline / 1024))"
printf '%-14s %10s %10s %10s %12s %12s\n' content "size MB" "peak MB" "added MB" "peak/size" "added/size"
for content in ascii bytes-0x80 utf-8 song-of-rests; do
  measure "$content"
  awk -v c="$content" -v b="$BYTES" -v p="$PEAK" -v base="$baseline" 'BEGIN {
    mb = 1024 * 1024
    printf "%-14s %10.1f %10.1f %10.1f %12.2f %12.2f\n", c, b / mb, p / 1024, (p - base) / 1024, p * 1024 / b, (p - base) * 1024 / b
  }'
done
