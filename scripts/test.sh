#!/usr/bin/env bash
# Installs what Velmora needs, builds it with its tests and runs every test.
# The window tests run headless; the end-to-end tests start their own X
# server and JACK server and stop them again. Then the sanitizer builds and
# the fuzz runs of test-hardening.sh (VELMORA_HARDENING=0 leaves them out).
# A source out of the house format (scripts/check-format.sh) fails it too.
set -euo pipefail
here=$(dirname "$0")
bash "$here/setup.sh" test
bash "$here/build.sh" test
status=0
# A change that the house format would alter does not land.
bash "$here/check-format.sh" || status=1
# Everything a test may need is installed above: a test that finds a program
# missing fails here instead of skipping (tests/support/need.sh).
export VELMORA_REQUIRE_TOOLS=1
log=$(mktemp)
trap 'rm -f "$log"' EXIT
ctest --test-dir "$here/../${VELMORA_BUILD_DIR:-build}" --output-on-failure --timeout 600 -j "$(nproc)" |
  tee "$log" || status=1
# What is still skipped is for want of something of the machine itself (an
# ALSA sequencer present, no huge pages): said once more where it is seen.
skipped=$(grep -E '^[[:space:]]*[0-9]+ - .*\(Skipped\)$' "$log" || true)
if [ -n "$skipped" ]; then
  printf '\n*** %d tests were skipped on this machine and did not test anything:\n%s\n\n' \
    "$(wc -l <<<"$skipped")" "$skipped"
fi
if [ "${VELMORA_HARDENING:-1}" != 0 ]; then bash "$here/test-hardening.sh" || status=1; fi
exit "$status"
