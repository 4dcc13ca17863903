#!/usr/bin/env bash
# MIDI timing of the real binary on a private Xvfb, received through a JACK
# connection. Prints figures and asserts nothing.
#
#   benchmarks/latency.sh VELMORA JACK_MIDI_RECORDER PROBE [PRESSES]
#   cmake --build build --target benchmark_latency     (builds all three)
#
# PROBE is velmora_latency_probe (latency_probe.cpp, beside this script). It
# stamps each X key event it sends, and each message it sends itself, with
# JACK time just before sending. Two receivers take every message:
#   stamped     jack_midi_recorder's stamp: the start of the delivering
#               cycle, as JACK reckons it from the frame count;
#   delivered   the probe's listening client: JACK time when that cycle is
#               processed, that is when a receiving program gets it.
# With the dummy driver, not realtime, a cycle runs late (or early) against
# its stamp whenever the machine is busy; "stamp error" shows by how much,
# over every cycle of the run. It is why a stamped latency can be negative.
# Measured:
#   key to note-on  PRESSES presses of C through XTest into the window;
#   direct          as many note-ons sent from an RtMidi JACK client, the
#                   way Velmora sends: what JACK alone adds;
#   song            a 60-note clipboard song at the base tempo: each note's
#                   sounding time (note-on to note-off) and each gap (note-off
#                   to the next note-on) against its nominal length, and the
#                   whole song against the sum of the nominal lengths. The
#                   direct client's held notes are the baseline: how much an
#                   interval moves on its way through JACK alone.
# The JACK server is the end-to-end tests' (tests/e2e/lib.sh): dummy driver,
# 48 kHz, 64 frames, synchronous, not realtime.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
usage="usage: latency.sh VELMORA JACK_MIDI_RECORDER PROBE [PRESSES]"
velmora=${1:?$usage}
recorder=${2:?$usage}
probe=${3:?$usage}
presses=${4:-100}

source "$here/../tests/e2e/lib.sh"
e2e_setup "$velmora"
e2e_jack_setup "$recorder"
command -v jack_connect >/dev/null || e2e_fail "jack_connect is missing (scripts/setup.sh installs it)"
out=$E2E_OUT

# stats: n, min, median, p99 (nearest rank) and max of the microsecond
# values on stdin, in ms.
stats() {
  sort -n | awk '{ v[NR] = $1 } END {
    if (NR == 0) { printf "%5d  (nothing measured)", 0; exit }
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    r = int(0.99 * NR); if (r < 0.99 * NR) r++
    printf "%6d %8.3f %8.3f %8.3f %8.3f", NR, v[1] / 1000, m / 1000, v[r] / 1000, v[NR] / 1000 }'
}

# errors: n, median and worst (the largest in size, with its sign) of the
# microsecond values on stdin, in ms.
errors() {
  sort -n | awk '{ v[NR] = $1; a = $1 < 0 ? -$1 : $1; if (NR == 1 || a > worst_abs) { worst_abs = a; worst = $1 } }
    END {
      if (NR == 0) { printf "%4d  (nothing measured)", 0; exit }
      m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%4d %+8.3f %+8.3f", NR, m / 1000, worst / 1000 }'
}

# times MESSAGE FILE: the times of MESSAGE in FILE ("<usecs> <hex bytes>").
times() { awk -v m="$1" 'substr($0, index($0, " ") + 1) == m { print $1 }' "$2"; }

# latencies SENT TAG MESSAGE RECEIVED: for the i-th "<usecs> TAG" of SENT
# and the i-th MESSAGE of RECEIVED, the difference. Nothing when the counts
# differ: the pairs would be wrong.
latencies() {
  local a b
  a=$(awk -v t="$2" '$2 == t { print $1 }' "$1")
  b=$(times "$3" "$4")
  if [ "$(wc -w <<<"$a")" != "$(wc -w <<<"$b")" ]; then
    echo "! $2: $(wc -w <<<"$a") sent, $(wc -w <<<"$b") received in $4" >&2
    return 0
  fi
  paste -d' ' <(echo "$a") <(echo "$b") | awk '{ print $2 - $1 }'
}

# holds SENT RECEIVED: for each of the direct client's notes, the time it
# was held on arrival minus the time it was held when sent.
holds() {
  paste -d' ' <(awk '$2 == "on" { on = $1 } $2 == "off" { print $1 - on }' "$1") \
    <(awk '$2 == "90" { on = $1 } $2 == "80" { print $1 - on }' "$2") |
    awk 'NF == 2 { print $2 - $1 }'
}

# song_notes RECEIVED: one line per note of the song: nominal length,
# note-on time, note-off time.
song_notes() {
  awk '$2 == "90" { on[++n] = $1 } $2 == "80" { off[++m] = $1 } END {
         for (i = 1; i <= n; i++) print on[i], off[i] }' "$1" |
    paste -d' ' "$out/song-nominal.txt" -
}

# received_at_least COUNT MESSAGE: the recording holds MESSAGE COUNT times.
received_at_least() { [ "$(e2e_midi_received | grep -cxF "$2")" -ge "$1" ]; }

period_ms=$(awk 'BEGIN { printf "%.3f", 64 / 48000 * 1000 }')
read -r _ to_mono _ to_raw < <("$probe" clock)
clock=neither
if [ "${to_raw#-}" -le 100 ]; then
  clock=CLOCK_MONOTONIC_RAW
elif [ "${to_mono#-}" -le 100 ]; then
  clock=CLOCK_MONOTONIC
fi

echo "velmora MIDI timing through JACK, on Xvfb $DISPLAY"
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "JACK: $(jackd --version 2>/dev/null | head -n 1 | cut -d' ' -f1-3), dummy driver, 48000 Hz, period 64 frames = $period_ms ms, synchronous, not realtime"
echo "clock: jack_get_time - CLOCK_MONOTONIC = $to_mono us, - CLOCK_MONOTONIC_RAW = $to_raw us: JACK time is $clock here"
echo "measuring: $presses direct notes, $presses key presses, a 60-note song ..."
echo

"$probe" listen >"$out/listen.txt" 2>"$out/listen.log" &
listen_pid=$!
E2E_PIDS+=("$listen_pid")
listening() { timeout 5 jack_lsp 2>/dev/null | grep -qxF latency_listen:in; }
e2e_wait_for 10 "the listening probe's port" listening

# --- Direct sends. -------------------------------------------------------------
e2e_midi_record latency-direct
"$probe" direct "$presses" 50 150 latency-direct:midi_in latency_listen:in >"$out/direct-sent.txt"
e2e_wait_for 10 "the direct client's last note-off" received_at_least "$presses" "80 3c 7f"
cp "$E2E_MIDI_FILE" "$out/direct-stamped.midi"

# --- Key presses into velmora. ------------------------------------------------
e2e_start_app --ini $'[MIDI]\nOutput=virtual'
e2e_midi_listen latency-velmora
jack_connect "$VELMORA_PORT" latency_listen:in
e2e_wait_for 10 "$VELMORA_PORT to be connected to latency_listen:in" \
  e2e__connected "$VELMORA_PORT" latency_listen:in
"$probe" keys "$presses" 50 150 >"$out/keys-sent.txt"
e2e_wait_for 10 "velmora's last note-off" received_at_least "$presses" "80 30 7f"
keys_end=$(e2e_midi_count)
head -n "$keys_end" "$E2E_MIDI_FILE" >"$out/keys-stamped.midi"

# --- A 60-note song at the base tempo. -----------------------------------------
# Long (upper case, 500 ms) and short (lower case, 200 ms) notes in the
# pattern L S S L L S, over all twelve keys: 30 of each.
names=(C C# D D# E F F# G G# A A# B)
pattern=(L S S L L S)
words=() nominal=()
for ((i = 0; i < 60; i++)); do
  name=${names[i % 12]}
  if [ "${pattern[i % 6]}" = L ]; then
    words+=("$name") nominal+=(500000)
  else
    words+=("${name,,}") nominal+=(200000)
  fi
done
printf '%s\n' "${nominal[@]}" >"$out/song-nominal.txt"
e2e_midi_accept
e2e_clipboard "\$-MIDI-\$ ${words[*]}"
xdotool key ctrl+v
e2e_wait_for 90 "the end of the song" e2e__midi_has_new "c0 00"
tail -n "+$((keys_end + 1))" "$E2E_MIDI_FILE" | head -n "$(($(e2e_midi_count) - keys_end))" >"$out/song-stamped.midi"
e2e_quit

kill -TERM "$listen_pid"
e2e_wait_for 10 "the listening probe to end" e2e_gone "$listen_pid"
# The listener's messages, by delivery time, cut into the three parts by
# their counts: the direct notes, the key presses, the song.
direct_count=$(wc -l <"$out/direct-stamped.midi")
awk -v a="$direct_count" -v b="$keys_end" -v d="$out" '$1 == "event" {
      n++; line = $2; for (i = 4; i <= NF; i++) line = line " " $i
      print line > (n <= a ? d "/direct-delivered.midi" : n <= a + b ? d "/keys-delivered.midi" : d "/song-delivered.midi") }
    ' "$out/listen.txt"
awk '$1 == "cycle" { print $2 }' "$out/listen.txt" >"$out/stamp-errors.txt"

printf '%-44s %6s %8s %8s %8s %8s\n' "send to receive, ms" n min median p99 max
for kind in stamped delivered; do
  printf '%-44s %s\n' "direct RtMidi note-on, $kind" \
    "$(latencies "$out/direct-sent.txt" on "90 3c 7f" "$out/direct-$kind.midi" | stats)"
done
for kind in stamped delivered; do
  printf '%-44s %s\n' "velmora key-down to note-on, $kind" \
    "$(latencies "$out/keys-sent.txt" down "90 30 7f" "$out/keys-$kind.midi" | stats)"
done
for kind in stamped delivered; do
  printf '%-44s %s\n' "velmora key-up to note-off, $kind" \
    "$(latencies "$out/keys-sent.txt" up "80 30 7f" "$out/keys-$kind.midi" | stats)"
done
printf '%-44s %s\n' "stamp error: cycle processed - its stamp" "$(stats <"$out/stamp-errors.txt")"
echo

echo "60-note song at the base tempo: 30 long notes of 500 ms, 30 short of 200 ms, a gap of 100 ms after each"
printf '%-30s %-23s   %s\n' "error (measured - nominal), ms" "stamped" "delivered"
printf '%-30s %4s %8s %8s   %4s %8s %8s\n' "" n median worst n median worst
for kind in stamped delivered; do
  song_notes "$out/song-$kind.midi" >"$out/song-$kind.txt"
  notes=$(awk 'NF == 3' "$out/song-$kind.txt" | wc -l)
  [ "$notes" -eq 60 ] || echo "! $kind: $notes complete notes, not 60: see $out/song-$kind.midi"
done
row() {
  printf '%-30s %s   %s\n' "$1" "$(awk "$2" "$out/song-stamped.txt" | errors)" \
    "$(awk "$2" "$out/song-delivered.txt" | errors)"
}
# shellcheck disable=SC2016 # awk programs
{
  row "long notes sounding" '$1 == 500000 && NF == 3 { print $3 - $2 - $1 }'
  row "short notes sounding" '$1 == 200000 && NF == 3 { print $3 - $2 - $1 }'
  row "gaps" 'NR > 1 && NF == 3 { print $2 - off - 100000 } { off = $3 }'
}
printf '%-30s %s   %s\n' "baseline: direct 50 ms holds" \
  "$(holds "$out/direct-sent.txt" "$out/direct-stamped.midi" | errors)" \
  "$(holds "$out/direct-sent.txt" "$out/direct-delivered.midi" | errors)"
for kind in stamped delivered; do
  awk -v kind="$kind" 'NF == 3 { sum += $1; n++; if (n == 1) first = $2; last = $3 } END {
      nominal = (sum + (n - 1) * 100000) / 1000; measured = (last - first) / 1000
      printf "song length, %s: first note-on to last note-off %.1f ms against %.1f ms nominal, ratio %.4f (%+.2f ms a note)\n",
        kind, measured, nominal, measured / nominal, (measured - nominal) / n }' "$out/song-$kind.txt"
done
