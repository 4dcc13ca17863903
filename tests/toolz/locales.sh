#!/usr/bin/env bash
# Compiles the named locales (UTF-8) into DIR, for tests that run with
# LOCPATH=DIR: a build machine may have none installed but C.
#
#   locales.sh DIR LOCALE...
set -euo pipefail
dir=$1
shift
mkdir -p "$dir"
for locale in "$@"; do
  [ -d "$dir/$locale.UTF-8" ] && continue
  localedef -i "$locale" -f UTF-8 "$dir/$locale.UTF-8" >"$dir/localedef.log" 2>&1 ||
    { cat "$dir/localedef.log"; exit 1; }
done
