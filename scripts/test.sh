#!/usr/bin/env bash
# Installs what Velmora needs, builds it with its tests and runs every test.
# The window tests run headless; the end-to-end tests start their own X
# server and JACK server and stop them again. Then the sanitizer builds and
# the fuzz runs of test-hardening.sh (VELMORA_HARDENING=0 leaves them out).
# A source out of the house format (scripts/check-format.sh) fails it too.
set -euo pipefail
here=$(dirname "$0")
bash "$here/setup.sh"
bash "$here/build.sh" test
status=0
# A change that the house format would alter does not land.
bash "$here/check-format.sh" || status=1
ctest --test-dir "$here/../${VELMORA_BUILD_DIR:-build}" --output-on-failure --timeout 600 -j "$(nproc)" || status=1
if [ "${VELMORA_HARDENING:-1}" != 0 ]; then bash "$here/test-hardening.sh" || status=1; fi
exit "$status"
