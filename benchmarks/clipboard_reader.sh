#!/usr/bin/env bash
# The program's own X11 clipboard reader against Qt's clipboard (QClipboard,
# what Velmora would read through without it), for the inputs the reader is
# kept for and for an ordinary paste. Each read is one fresh probe process
# on a private Xvfb, the two ways in turns (own, qt, own, qt, ...):
#   silent       an owner that never answers: how long the read takes, and
#                the longest stretch in which the window could not paint
#   plain, incr  a large text (MEGABYTES MiB, 20 by default) in one property
#                and in pieces: the peak memory the read adds, over the
#                text's size, and whether the text arrived byte for byte
#   false-size   in pieces, announcing 4 GiB: the same, and the address
#   huge-size    space the process reached; the same announcing 1 GiB
#   latin1       a song whose bytes are no UTF-8 (Latin-1 letters): whether
#                they arrive as they were served
#   paste        an ordinary paste, a 43-byte song served by xclip: the
#                read's time (median of RUNS, 20 by default)
# The bad inputs run 3 times each way. Prints figures and asserts nothing.
#
#   benchmarks/clipboard_reader.sh PROBE CLIPBOARD_OWNER [MEGABYTES [RUNS]]
#   cmake --build build --target benchmark_clipboard_reader
set -euo pipefail
probe=$(realpath "${1:?usage: clipboard_reader.sh PROBE CLIPBOARD_OWNER [MEGABYTES [RUNS]]}")
owner=$(realpath "${2:?usage: clipboard_reader.sh PROBE CLIPBOARD_OWNER [MEGABYTES [RUNS]]}")
megabytes=${3:-20}
runs=${4:-20}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "${TMPDIR:-/tmp}/velmora-bench-out"
cd "${TMPDIR:-/tmp}/velmora-bench-out"
# shellcheck source=lib.sh
source "$here/lib.sh"
# shellcheck source=../tests/e2e/lib.sh
source "$here/../tests/e2e/lib.sh"
e2e_setup "$probe"

large="$E2E_TMP/large"
large_song "$large" "$megabytes" 'C C C'
latin1="$E2E_TMP/latin1"
printf '$-MIDI-$ C D E \345\344\366 F G A \311 B' >"$latin1"
song="$E2E_TMP/song"
printf '$-MIDI-$ #V=100 C D E F G A B C D E F G' >"$song"

SERVER=""
owner_ready() { grep -qx ready "$E2E_TMP/owner.log"; }
offers_text() { xclip -selection clipboard -t TARGETS -o 2>/dev/null | grep -qx UTF8_STRING; }
# serve MODE FILE: the tests' owner serves FILE as MODE says; "xclip" serves
# it with xclip.
serve() {
  stop_serving
  if [ "$1" = xclip ]; then
    xclip -selection clipboard -t UTF8_STRING -i -quiet "$2" >/dev/null 2>&1 &
    SERVER=$!
    E2E_PIDS+=("$SERVER")
    e2e_wait_for 30 "xclip to serve the clipboard" offers_text
  else
    "$owner" "$1" "$2" 262144 >"$E2E_TMP/owner.log" 2>&1 &
    SERVER=$!
    E2E_PIDS+=("$SERVER")
    e2e_wait_for 30 "the clipboard owner to serve $1" owner_ready
  fi
}
stop_serving() {
  [ -z "$SERVER" ] || e2e_kill "$SERVER"
  SERVER=""
}

# read_once WAY SERVED: one probe run; prints its line, with same=1 when the
# text is the served file's bytes.
read_once() {
  local line
  line=$("$probe" "$1" "$E2E_TMP/got")
  if cmp -s "$E2E_TMP/got" "$2"; then echo "$line same=1"; else echo "$line same=0"; fi
}

value() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }

# row SHAPE FILE TIMES: TIMES reads each way in turns; one line per way with
# the medians of the runs.
row() {
  local shape=$1 file=$2 times=$3 way line bytes
  bytes=$(stat -c %s "$file")
  : >"$E2E_TMP/own.txt"
  : >"$E2E_TMP/qt.txt"
  for _ in $(seq "$times"); do
    for way in own qt; do
      read_once "$way" "$file" >>"$E2E_TMP/$way.txt"
    done
  done
  for way in own qt; do
    awk -v shape="$shape" -v way="$way" -v bytes="$bytes" '
      function median(a, n,   i, j, t) {
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
      }
      {
        for (f = 1; f <= NF; f++) { split($f, kv, "="); v[kv[1]] = kv[2] }
        n++; ms[n] = v["ms"]; frozen[n] = v["frozen_ms"]; added[n] = (v["hwm_after_kb"] - v["hwm_before_kb"]) * 1024 / bytes
        vm[n] = v["peak_vm_kb"] / 1024; same += v["same"]; status = status (n > 1 ? "," : "") v["status"]
      }
      END {
        # Below a megabyte the peak moves with everything else in the process.
        ratio = bytes >= 1048576 ? sprintf("%.2f", median(added, n)) : "-"
        printf "%-11s %-4s %9.1f %10.1f %11s %10.0f %6d/%d  %s\n", shape, way, median(ms, n), median(frozen, n),
               ratio, median(vm, n), same, n, status
      }' "$E2E_TMP/$way.txt"
  done
}

echo "clipboard reads, own reader against QClipboard; medians of the runs"
printf '%-11s %-4s %9s %10s %11s %10s %8s  %s\n' shape way "read ms" "frozen ms" "added/size" "peak VM MB" "whole" status
serve silent "$song"
row silent "$song" 3
serve plain "$large"
row plain "$large" 3
serve incr "$large"
row incr "$large" 3
serve false-size "$large"
row false-size "$large" 3
serve huge-size "$large"
row huge-size "$large" 3
serve plain "$latin1"
row latin1 "$latin1" 3
serve xclip "$song"
row paste "$song" "$runs"
stop_serving
