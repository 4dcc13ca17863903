#!/usr/bin/env bash
# Installs what Velmora needs, builds it and starts it.
set -euo pipefail
here=$(dirname "$0")
bash "$here/setup.sh"
bash "$here/build.sh" program
exec "$here/../${VELMORA_BUILD_DIR:-build}/velmora" "$@"
