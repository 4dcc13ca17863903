#!/usr/bin/env bash
# Formats every C and C++ source of the project in place (.clang-format).
set -euo pipefail
exec bash "$(dirname "$0")/check-format.sh" --apply
