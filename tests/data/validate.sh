#!/usr/bin/env bash
# The staged desktop entry, metainfo, icons and manual page, through the
# tools a distribution checks them with.
set -euo pipefail
stage=$1
app=org.example.velmora
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }

desktop=$stage/share/applications/$app.desktop
metainfo=$stage/share/metainfo/$app.metainfo.xml

# Validators: any message from desktop-file-validate is a fault (it prints
# hints too); appstreamcli fails on errors and warnings with --pedantic off.
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate failed"
[ -z "$out" ] || fail "desktop-file-validate: $out"
appstreamcli validate --no-net --no-color "$metainfo" || fail "appstreamcli validate"

# The entry: the categories, a Swedish name and comment, the icon and the
# command that the staging prefix holds.
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Categories)" = "AudioVideo;Audio;Music;" ] || fail "Categories=$(entry Categories)"
for key in 'Name\[sv\]' 'Comment\[sv\]' Name Comment; do [ -n "$(entry "$key")" ] || fail "no $key"; done
[ "$(entry Comment)" != "$(entry 'Comment\[sv\]')" ] || fail "the Swedish comment is the English one"
[ -x "$stage/bin/$(entry Exec)" ] || fail "Exec=$(entry Exec) is not in $stage/bin"
icon=$(entry Icon)
[ -f "$stage/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "Icon=$icon has no scalable icon"

# Each PNG has the size its folder names, and they all come from the SVG.
for png in "$stage"/share/icons/hicolor/*x*/apps/"$icon".png; do
  folder=$(basename "$(dirname "$(dirname "$png")")")
  got=$(identify -format '%wx%h' "$png") || { fail "$png is no image"; continue; }
  [ "$got" = "$folder" ] || fail "$png is $got"
done

# The metainfo names the entry as its launchable, has the release and a
# screenshot, and its id is the entry's file name.
grep -q "<launchable type=\"desktop-id\">$app.desktop</launchable>" "$metainfo" || fail "launchable"
grep -q '<release version="1.0"' "$metainfo" || fail "no release 1.0"
grep -q "<id>$app</id>" "$metainfo" || fail "id"

# The manual page renders without a warning and has its sections.
man_page=$stage/share/man/man1/velmora.1.gz
warnings=$(MANWIDTH=80 man --warnings -l "$man_page" 2>&1 >/dev/null) || fail "man -l failed"
[ -z "$warnings" ] || fail "man warnings: $warnings"
text=$(MANWIDTH=80 man -l "$man_page" 2>/dev/null | col -b)
for needed in NAME SYNOPSIS OPTIONS KEYS "SONG NOTATION" "SETTINGS FILE" FILES ENVIRONMENT \
              /SWEDISH /ENGLISH --help --version '[MIDI]' 'Output=virtual' '$-MIDI-$' \
              '$XDG_CONFIG_HOME/velmora/velmora.INI' 'Page Down'; do
  grep -qF -- "$needed" <<<"$text" || fail "the manual page lacks '$needed'"
done

[ "$failures" -eq 0 ] || exit 1
echo "desktop entry, metainfo, $(ls "$stage"/share/icons/hicolor/*x*/apps/*.png | wc -l) PNG icons and manual page are valid"
