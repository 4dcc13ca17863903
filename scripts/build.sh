#!/usr/bin/env bash
# Configures and builds one configuration of CMakePresets.json, by default
# "test" (everything the test command runs), in the preset's folder or in
# $VELMORA_BUILD_DIR. Further arguments go to the configure step.
#   bash scripts/build.sh [PRESET] [-DNAME=VALUE ...]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=test
if [ $# -gt 0 ] && [[ $1 != -* ]]; then preset=$1; shift; fi
if [ -n "${VELMORA_BUILD_DIR:-}" ]; then
  cmake --preset "$preset" -B "$VELMORA_BUILD_DIR" "$@"
  cmake --build "$VELMORA_BUILD_DIR" --parallel "$(nproc)"
else
  cmake --preset "$preset" "$@"
  cmake --build --preset "$preset" --parallel "$(nproc)"
fi
