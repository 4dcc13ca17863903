#!/usr/bin/env bash
# The staged desktop entry, metainfo, icons and manual page, through the
# tools a distribution checks them with; the release notes of this version
# in step in the metainfo, NEWS.md and the Debian changelog.
# Usage: validate.sh STAGE SOURCE_DIR VERSION APP_ID
set -euo pipefail
stage=$1 source=$2 version=$3 app=$4
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }
source "$(dirname "$0")/../support/need.sh"
need_programs desktop-file-validate appstreamcli appstream-util identify man col zcat

desktop=$stage/share/applications/$app.desktop
metainfo=$stage/share/metainfo/$app.metainfo.xml

# Validators: any message from desktop-file-validate is a fault (it prints
# hints too); appstreamcli fails on any message, pedantic ones included.
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate failed"
[ -z "$out" ] || fail "desktop-file-validate: $out"
out=$(appstreamcli validate --pedantic --no-net --no-color "$metainfo" 2>&1) || fail "appstreamcli validate"
grep -qx '✔ Validation was successful.' <<<"$out" || fail "appstreamcli validate --pedantic: $out"
# Fedora's check, which knows other rules.
out=$(appstream-util validate-relax --nonet "$metainfo" 2>&1) || fail "appstream-util validate-relax: $out"

# The entry: the categories, a Swedish name and comment, the icon and the
# command that the staging prefix holds.
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Categories)" = "AudioVideo;Audio;Midi;Music;" ] || fail "Categories=$(entry Categories)"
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

# The metainfo names the entry as its launchable, its id is the entry's
# file name, and it states the licences.
grep -q "<launchable type=\"desktop-id\">$app.desktop</launchable>" "$metainfo" || fail "launchable"
grep -q "<id>$app</id>" "$metainfo" || fail "id"
grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "no <project_license>MIT</project_license>"
grep -qE '<metadata_license>(FSFAP|CC0-1.0|MIT)</metadata_license>' "$metainfo" || fail "no permissive <metadata_license>"
# The copyright file gives the metainfo's source the licence it states.
copyright=$stage/share/doc/velmora/copyright
metadata_license=$(sed -n 's|.*<metadata_license>\(.*\)</metadata_license>.*|\1|p' "$metainfo")
stanza=$(awk '/^Files: .*metainfo\.xml/ {found = 1; next} found && /^License:/ {print $2; exit}' "$copyright")
[ "$stanza" = "$metadata_license" ] ||
  fail "the copyright file gives the metainfo '${stanza:-no stanza}', the metainfo says $metadata_license"
grep -q "^License: $metadata_license\$" <(awk '/^$/ {files = 0} /^Files:/ {files = 1} !files' "$copyright") ||
  fail "the copyright file has no stand-alone License: $metadata_license paragraph"

# This version's release: the newest in the metainfo, with a date and a
# description; the first in NEWS.md and the Debian changelog, same date.
release=$(grep -m 1 -o '<release [^>]*>' "$metainfo")
[[ $release == *"version=\"$version\""* ]] || fail "the newest release in the metainfo is not $version: $release"
date=$(sed -n 's/.* date="\([0-9-]*\)".*/\1/p' <<<"$release")
[ -n "$date" ] || fail "the metainfo's release $version has no date"
awk '/<release /,/<\/release>/' "$metainfo" | grep -q '<li>' || fail "the release $version has no list of what it does"
news=$(grep -s -m 1 "^## " "$source/NEWS.md" || true)
[ "$news" = "## $version ($date)" ] || fail "NEWS.md begins with '$news', expected '## $version ($date)'"
changelog=$(zcat "$stage/share/doc/velmora/changelog.gz")
head -n 1 <<<"$changelog" | grep -q "^velmora ($version) " || fail "the changelog's first entry is not $version"
trailer=$(grep -m 1 '^ -- ' <<<"$changelog")
[ "$(date -u -d "${trailer#*>  }" +%F 2>/dev/null)" = "$date" ] || fail "the changelog's date is not $date: $trailer"

# The manual page renders without a warning and has its sections.
man_page=$stage/share/man/man1/velmora.1.gz
warnings=$(MANWIDTH=80 man --warnings -l "$man_page" 2>&1 >/dev/null) || fail "man -l failed"
[ -z "$warnings" ] || fail "man warnings: $warnings"
text=$(MANWIDTH=80 man -l "$man_page" 2>/dev/null | col -b)
# What the README says about the command line, the settings file, the moments
# it is written and the [MIDI] section (text wrapped onto one line).
flat=$(tr -s '[:space:]' ' ' <<<"$text")
# shellcheck disable=SC2016,SC2088 # the texts as the page prints them
for needed in NAME SYNOPSIS OPTIONS KEYS "SONG NOTATION" "SETTINGS FILE" FILES ENVIRONMENT EXAMPLES BUGS AUTHORS \
              PULSE_SERVER JACK_DEFAULT_SERVER \
              /SWEDISH /ENGLISH --help --version 'Page Down' '$-MIDI-$' \
              'Ctrl+Q' 'close button' SIGTERM SIGHUP SIGINT 'end of the desktop session' 'finished first' \
              'the folder it was installed to' '$XDG_CONFIG_HOME/velmora/velmora.INI' \
              '~/.config/velmora/velmora.INI' 'whoever runs it' 'anywhere else' \
              'named like the executable with the extension .INI' 'build/velmora.INI' \
              'neither holds the file nor can be written' 'any letter case' 'one pair of quotes' 'UTF-16' \
              '[MIDI]' 'Output=synth' 'Output=virtual' 'Output=port:NAME' 'Output=none' \
              'Any other Output counts as synth' 'SoundFont=FILE' 'Latency=MS' 'the buffer adapts'; do
  grep -qF -- "$needed" <<<"$flat" || fail "the manual page lacks '$needed'"
done

[ "$failures" -eq 0 ] || exit 1
echo "desktop entry, metainfo, $(ls "$stage"/share/icons/hicolor/*x*/apps/*.png | wc -l) PNG icons and manual page are valid"
