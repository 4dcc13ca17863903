#!/usr/bin/env bash
# Time and peak memory of reading and saving a huge settings file, for two
# shapes: nothing but line breaks, and 80-character lines. Prints figures and
# asserts nothing.
#
#   benchmarks/settings_file.sh PROBE [MEGABYTES] [BASELINE_PROBE]
#   cmake --build build --target benchmark_settings_file
#
# Each shape is measured at MEGABYTES and at a quarter of it: the time ratio
# between them shows whether the work grows linearly (about 4). "peak/size"
# is the probe's peak resident memory over the file's size; the probe's own
# memory without a file is measured first and taken off. A second probe
# (built from another commit) is measured in the same run, shape by shape.
# SETTINGS_SHAPES="lines" measures one shape only.
set -euo pipefail
probe=$(realpath "${1:?usage: settings_file.sh PROBE [MEGABYTES] [BASELINE_PROBE]}")
megabytes=${2:-128}
baseline=${3:+$(realpath "$3")}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_file() {  # shape bytes file
  {
    printf '[Main]\nOctave=3\nInstrument=5\n'
    case $1 in
      breaks) head -c "$2" /dev/zero | tr '\0' '\n' ;;
      lines) (yes "; $(printf '%077d' 0)" || true) | head -c "$2" ;;
    esac
    printf '[MIDI]\nOutput=none\n'
  } >"$3"
}

measure() {  # probe shape megabytes
  local file="$work/velmora.INI" bytes=$(($3 * 1024 * 1024))
  make_file "$2" "$bytes" "$file"
  sync
  read -r read_s write_s peak_kib _ < <("$1" "$file")
  echo "$read_s $write_s $peak_kib $bytes"
}

rm -f "$work/empty.INI"
read -r _ _ base_kib _ < <("$probe" "$work/empty.INI")
printf '%-8s %-9s %8s %8s %10s %9s\n' shape build size read_s save_s peak/size
for shape in ${SETTINGS_SHAPES:-breaks lines}; do
  for build in new ${baseline:+baseline}; do
    p=$probe
    [ "$build" = baseline ] && p=$baseline
    for mb in $((megabytes / 4)) "$megabytes"; do
      read -r r w peak bytes < <(measure "$p" "$shape" "$mb")
      ratio=$(awk -v p="$peak" -v b="$base_kib" -v s="$bytes" 'BEGIN { printf "%.2f", (p - b) * 1024 / s }')
      printf '%-8s %-9s %6sMB %8s %10s %9s\n' "$shape" "$build" "$mb" "$r" "$w" "$ratio"
    done
  done
done
