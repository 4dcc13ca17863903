#!/usr/bin/env bash
# Installs what building and running Velmora need (no test tools), builds
# the program alone and starts it.
set -euo pipefail
here=$(dirname "$0")
bash "$here/setup.sh" run
bash "$here/build.sh" program
exec "$here/../${VELMORA_BUILD_DIR:-build}/velmora" "$@"
