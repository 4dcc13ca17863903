#!/usr/bin/env bash
# Compiles the named locales (UTF-8) into DIR, for tests that run with
# LOCPATH=DIR: a build machine may have none installed but C.
#
#   locales.sh DIR LOCALE...
set -euo pipefail
source "$(dirname "$0")/../support/need.sh"
dir=$1
shift
# The locales' sources come with Debian's locales package.
need_programs localedef
need_files /usr/share/i18n/charmaps/UTF-8.gz "${@/#//usr/share/i18n/locales/}"
mkdir -p "$dir"
for locale in "$@"; do
  [ -d "$dir/$locale.UTF-8" ] && continue
  localedef -i "$locale" -f UTF-8 "$dir/$locale.UTF-8" >"$dir/localedef.log" 2>&1 ||
    { cat "$dir/localedef.log"; exit 1; }
done
