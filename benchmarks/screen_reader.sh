#!/usr/bin/env bash
# What a screen reader listening costs the musician: key press to audible
# onset with Orca running on the accessibility bus, against the same binary
# kept off the bus, in turns (A B A B ...) on one PulseAudio server and one
# recording. Prints figures and asserts nothing.
#
#   benchmarks/screen_reader.sh VELMORA AUDIO_PROBE [OTHER_VELMORA] [ROUNDS] [PRESSES]
#   cmake --build build --target benchmark_screen_reader
#
# AUDIO_PROBE is velmora_audio_probe (audio_probe.cpp). Each round starts the
# program once per variant and plays PRESSES presses of C (woodblock, 0.3 to
# 0.7 s apart) through XTest; ROUNDS rounds (4 and 6 by default: 24 presses a
# variant). Variants:
#   off     no screen reader: the program finds no accessibility bus, so Qt's
#           accessibility stays off;
#   orca    Orca listening: every key event goes to Orca and back before the
#           window gets it, and each key's light is announced to Orca;
#   other-off, other-orca  the same for OTHER_VELMORA (an older build), when
#           given.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
usage="usage: screen_reader.sh VELMORA AUDIO_PROBE [OTHER_VELMORA] [ROUNDS] [PRESSES]"
velmora=${1:?$usage}
probe=${2:?$usage}
other=${3:-}
rounds=${4:-4}
presses=${5:-6}

source "$here/../tests/e2e/lib.sh"
source "$here/../tests/e2e/accessibility_lib.sh"
e2e_setup "$velmora"
a11y_setup orca
out=$E2E_OUT
a11y_start_pulse
a11y_start_orca "$out/orca-debug.txt"

# stats: n, median and p95 (nearest rank) of the numbers on stdin.
stats() {
  { grep -v nan || true; } | sort -n | awk '{ v[NR] = $1 } END {
    if (NR == 0) { printf "-"; exit }
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    r = int(0.95 * NR); if (r < 0.95 * NR) r++
    printf "%.2f / %.2f (n=%d)", m, v[r], NR }'
}

# One recording of the sink for the whole run; a silent stream keeps the
# monitor delivering between notes.
pacat -p --raw --format=s16le --rate=48000 --channels=2 --latency-msec=10 --stream-name=velmora-silence /dev/zero &
E2E_PIDS+=($!)
"$probe" record e2e_null.monitor "$out/keys" &
recorder=$!
E2E_PIDS+=("$recorder")
recording() { [ -s "$out/keys.times" ]; }
e2e_wait_for 10 "the recording" recording
sleep 1.2  # frames map to time from the recording's second second on

variants=(off orca)
[ -z "$other" ] || variants+=(other-off other-orca)
woodblock=$'[Main]\nOctave=4\nInstrument=115'
echo "velmora key to onset with and without Orca listening, on Xvfb $DISPLAY"
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Orca $(orca --version 2>&1 | head -n 1), speaking into a null sink of its own; the program into another, $rounds rounds of $presses presses a variant"
for ((round = 1; round <= rounds; round++)); do
  for variant in "${variants[@]}"; do
    E2E_BIN=$velmora
    env=()
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    [[ $variant != other-* ]] || E2E_BIN=$other
    if [[ $variant == *off ]]; then
      unset QT_LINUX_ACCESSIBILITY_ALWAYS_ON
      env=(--env DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent)
    fi
    e2e_start_app --ini "$woodblock" ${env[@]+"${env[@]}"}
    timeout 10 xdotool windowactivate --sync "$APP_WID"
    sleep 1.5  # the font in, the first stream up, Orca done with the window
    "$probe" keys "$presses" 150 300 700 c >>"$out/$variant.txt"
    e2e_quit
  done
done
e2e_kill "$recorder"
echo
printf '%-10s %s\n' variant "key to onset, ms: median / p95"
for variant in "${variants[@]}"; do
  printf '%-10s %s\n' "$variant" "$("$probe" onsets "$out/keys" "$out/$variant.txt" | stats)"
done
echo "Orca said after the presses: $(sed -n "s/^.* SPEECH OUTPUT: '\(.*\)'{.*$/\1/p" "$out/orca-debug.txt" | sort | uniq -c | sort -rn | head -n 4 | xargs)"
