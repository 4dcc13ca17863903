#!/usr/bin/env bash
# Peak memory of reading a large clipboard, with the real binary on a
# private Xvfb, for each way an owner may hand the text over:
#   xclip        in pieces (INCR), telling no size, as xclip does
#   plain        the whole text in one property
#   incr         in pieces, telling its size
#   lower-bound  in pieces, telling 15/16 of its size (a lower bound, as ICCCM allows)
#   false-size   in pieces, telling 4 GiB
# the last four served by the tests' clipboard owner. Prints figures and
# asserts nothing.
#
#   benchmarks/clipboard_memory.sh VELMORA CLIPBOARD_OWNER [MEGABYTES]
#   cmake --build build --target benchmark_clipboard_memory
#
# The clipboard holds a song: its header, MEGABYTES MiB of the byte 0x80 (one
# long word that plays nothing) and, at its very end, notes C, so that C
# lights only once the whole text has been read. For each shape the program
# starts afresh (no synthesizer, so that only the clipboard moves the
# figure) and gets Ctrl+V; the peak is the process's VmHWM (its highest
# resident memory) once C lights. The baseline is the same run with an empty
# clipboard; "added" is the peak minus the baseline, and the ratios are to
# the clipboard's size.
#
# The whole read has about two seconds: a clipboard that takes longer (a
# large one on a busy machine) counts as one that cannot be opened, and its
# row says so; a smaller MEGABYTES then measures the same shapes.
set -euo pipefail
velmora=$(realpath "${1:?usage: clipboard_memory.sh VELMORA CLIPBOARD_OWNER [MEGABYTES]}")
owner=$(realpath "${2:?usage: clipboard_memory.sh VELMORA CLIPBOARD_OWNER [MEGABYTES]}")
megabytes=${3:-50}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "${TMPDIR:-/tmp}/velmora-bench-out"
cd "${TMPDIR:-/tmp}/velmora-bench-out"
# shellcheck source=lib.sh
source "$here/lib.sh"
# shellcheck source=../tests/e2e/lib.sh
source "$here/../tests/e2e/lib.sh"
e2e_setup "$velmora"

file="$E2E_TMP/clipboard"
large_song "$file" "$megabytes" '#V=100 C C C'
BYTES=$(stat -c %s "$file")

offers_text() { xclip -selection clipboard -t TARGETS -o 2>/dev/null | grep -qx UTF8_STRING; }
owner_ready() { grep -qx ready "$E2E_TMP/owner.log"; }
peak_kb() { awk '/^VmHWM:/ {print $2}' "/proc/$APP_PID/status"; }

# c_lights SECONDS: polls until key C is lit; false if it is not within SECONDS.
c_lights() {
  local deadline=$(($(e2e_now_ms) + $1 * 1000))
  until e2e_grab "$E2E_TMP/poll.rgb" && e2e_keys_state "$E2E_TMP/poll.rgb" C >/dev/null; do
    (($(e2e_now_ms) <= deadline)) || return 1
    sleep 0.05
  done
}

# measure SHAPE: sets PEAK (kB) and READ (1 once the whole text was read).
measure() {
  local shape=$1 server=""
  e2e_start_app --ini $'[MIDI]\nOutput=none'
  case $shape in
    empty) ;;
    xclip)
      xclip -selection clipboard -t UTF8_STRING -i -quiet "$file" >/dev/null 2>&1 &
      server=$!
      E2E_PIDS+=("$server")
      e2e_wait_for 30 "xclip to serve the clipboard" offers_text
      ;;
    *)
      "$owner" "$shape" "$file" 262144 >"$E2E_TMP/owner.log" 2>&1 &
      server=$!
      E2E_PIDS+=("$server")
      e2e_wait_for 30 "the clipboard owner to serve $shape" owner_ready
      ;;
  esac
  xdotool key ctrl+v
  READ=0
  if [ "$shape" = empty ]; then
    # C waits for the handler that reads the clipboard.
    xdotool keydown c
    e2e_wait_keys empty-read 30 C
    xdotool keyup c
    READ=1
  elif c_lights 60; then
    READ=1
  fi
  PEAK=$(peak_kb)
  e2e_quit
  [ -z "$server" ] || e2e_kill "$server"
}

measure empty
baseline=$PEAK
awk -v b="$BYTES" -v base="$baseline" 'BEGIN {
  printf "clipboard: %.1f MB; baseline (empty clipboard): peak %.1f MB\n", b / 1048576, base / 1024
}'
printf '%-12s %10s %10s %12s %12s\n' shape "peak MB" "added MB" "peak/size" "added/size"
for shape in xclip plain incr lower-bound false-size; do
  measure "$shape"
  if [ "$READ" = 1 ]; then
    awk -v s="$shape" -v b="$BYTES" -v p="$PEAK" -v base="$baseline" 'BEGIN {
      printf "%-12s %10.1f %10.1f %12.2f %12.2f\n", s, p / 1024, (p - base) / 1024, p * 1024 / b, (p - base) * 1024 / b
    }'
  else
    printf '%-12s not read within the deadline (peak %d MB)\n' "$shape" "$((PEAK / 1024))"
  fi
done
