#!/usr/bin/env bash
# The hardening part of the test command, in build folders of its own:
# 1. the unit and window tests (window tests offscreen) built with clang,
#    AddressSanitizer and UndefinedBehaviorSanitizer, run by ctest together
#    with a replay of every fuzz corpus;
# 2. the same tests built with GCC and the same sanitizers, unoptimized: the
#    two compilers instrument differently, so a test must hold under both;
# 3. each fuzz target for a bounded time (VELMORA_FUZZ_SECONDS, 60 s) from
#    its corpus, all side by side. New inputs go to a temporary folder
#    and are not kept; a crash, leak or timeout fails the run and its input is
#    printed as hex.
# Expects the packages of scripts/setup.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build_dir=${VELMORA_HARDENING_BUILD_DIR:-build-asan}
gcc_build_dir=${VELMORA_HARDENING_GCC_BUILD_DIR:-build-asan-gcc}
fuzz_seconds=${VELMORA_FUZZ_SECONDS:-60}

# The "hardening" preset builds in build-asan/, "hardening-gcc" in
# build-asan-gcc/.
cmake --preset hardening -B "$build_dir"
cmake --build "$build_dir" --parallel "$(nproc)"
cmake --preset hardening-gcc -B "$gcc_build_dir"
cmake --build "$gcc_build_dir" --parallel "$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0

status=0
# The end-to-end and install tests drive the real binary or the package;
# they run in the ordinary build only.
for dir in "$build_dir" "$gcc_build_dir"; do
  ctest --test-dir "$dir" --label-exclude "e2e|install" --output-on-failure --timeout 600 -j "$(nproc)" || status=1
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
targets=(settings song numbers clipboard clipboard_transport startup font)
for t in "${targets[@]}"; do
  mkdir -p "$work/$t/new" "$work/$t/artifacts"
  # FluidSynth's own leaks on broken fonts (see the file) are let be, and
  # not looked for after every input, which would stop at each of them.
  suppressions=$root/tests/sanitizers/lsan.supp
  leaks_each_input=1
  if [ "$t" = font ]; then
    suppressions=$root/tests/sanitizers/lsan-font.supp
    leaks_each_input=0
  fi
  LSAN_OPTIONS=suppressions=$suppressions:print_suppressions=0 \
  "$build_dir/fuzz/fuzz_$t" -max_total_time="$fuzz_seconds" -timeout=10 -print_final_stats=1 \
    -detect_leaks="$leaks_each_input" \
    -dict="fuzz/dict/$t.dict" -artifact_prefix="$work/$t/artifacts/" \
    "$work/$t/new" "fuzz/corpus/$t" >"$work/$t/log" 2>&1 &
  echo $! >"$work/$t/pid"
done
echo "Fuzzing: ${targets[*]} for ${fuzz_seconds} s each, side by side"
for t in "${targets[@]}"; do
  if wait "$(cat "$work/$t/pid")"; then result=passed; else result=FAILED; status=1; fi
  figure() { sed -n "s/^stat::$1: *//p" "$work/$t/log"; }
  echo "fuzz_$t: $result, $(figure number_of_executed_units) runs, $(figure average_exec_per_sec) runs/s," \
       "$(figure new_units_added) new inputs, peak $(figure peak_rss_mb) MB"
  if [ "$result" = FAILED ]; then
    tail -n 80 "$work/$t/log"
    for input in "$work/$t/artifacts"/*; do
      [ -f "$input" ] || continue
      echo "--- $(basename "$input") ($(stat -c %s "$input") bytes), as hex:"
      od -An -tx1 -v "$input"
      echo "--- the same as base64 (base64 -d turns it back into the file):"
      base64 -w0 "$input"; echo
    done
  fi
done
exit "$status"
