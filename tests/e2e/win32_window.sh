#!/usr/bin/env bash
# velmora.exe in Wine: its window in both languages (title, place, keys and
# panels), the About box, and the settings file beside the executable after
# Ctrl+Q. Wine has no MIDI device here, so every run is also the case of a
# MIDI mapper that cannot be opened: the program must work on silently.
# Usage: win32_window.sh VELMORA_EXE WINE_DIR
VELMORA_E2E_WINE=$(realpath "$2")
export VELMORA_E2E_WINE
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"

# LANG ("-" for unset) | arguments | window title | About box title | language
runs=(
  "-|-|KR-Velmora 1.0|About KR-Velmora 1.0|en"
  "sv_SE.UTF-8|-|Velmora 1.0|Om Velmora 1.0|sv"
  # Swedish as used in Finland is another identifier: English.
  "sv_FI.UTF-8|-|KR-Velmora 1.0|About KR-Velmora 1.0|en"
  "sv_SE.UTF-8|/english|KR-Velmora 1.0|About KR-Velmora 1.0|en"
  "en_US.UTF-8|/other /Swedish /ENGLISH|Velmora 1.0|Om Velmora 1.0|sv"
)
n=0
for row in "${runs[@]}"; do
  IFS='|' read -r lang args title about language <<<"$row"
  n=$((n + 1))
  name="run$n-$language"
  [ "$args" = - ] && args=""
  env=()
  [ "$lang" = - ] || env=(--env "LANG=$lang")
  # shellcheck disable=SC2086 # the arguments are split on purpose
  e2e_start_app "${env[@]}" $args
  e2e_log "run $n: LANG=$lang arguments '$args'"

  got=$(xdotool getwindowname "$APP_WID")
  [ "$got" = "$title" ] || e2e_fail "$name: window title '$got', expected '$title'"

  # Centred on the 1024x768 screen. Wine quirk: with no window manager it
  # draws no title bar or border, yet the window's frame (which Windows
  # centres) still holds them, so the X window lies lower by up to the
  # title bar's height. Across, the borders are the same on both sides.
  off_x=$((APP_X - (1024 - APP_W) / 2))
  ((off_x >= -1 && off_x <= 1)) || e2e_fail "$name: window at X=$APP_X, not centred across (width $APP_W)"
  off_y=$((APP_Y - (768 - APP_H) / 2))
  ((off_y >= -1 && off_y <= 30)) || e2e_fail "$name: window at Y=$APP_Y, not centred (height $APP_H)"

  # All twelve keys idle in their colours, outlines where they belong.
  e2e_grab "$E2E_TMP/$name.rgb" || e2e_fail "screenshot failed"
  e2e_keep "$E2E_TMP/$name.rgb" "$name-window"
  why=$(e2e_keys_state "$E2E_TMP/$name.rgb") || e2e_fail "$name: $why"
  for pixel in "24 24 $E2E_BLACK" "56 128 $E2E_BLACK" "248 128 $E2E_BLACK" "48 32 $E2E_WHITE" "64 88 $E2E_WHITE" "23 23 "; do
    read -r x y r g b <<<"$pixel"
    got=$(e2e_pixel "$E2E_TMP/$name.rgb" "$x" "$y")
    if [ -n "$r" ]; then
      [ "$got" = "$r $g $b" ] || e2e_fail "$name: pixel $x,$y is ($got), expected ($r $g $b)"
    else
      # Outside the keys: the button face, neither key colour.
      [ "$got" != "$E2E_BLACK" ] && [ "$got" != "$E2E_WHITE" ] || e2e_fail "$name: pixel $x,$y is ($got)"
    fi
  done
  e2e_crop "$E2E_TMP/$name.rgb" "$E2E_PANEL_OCTAVE" "$E2E_TMP/$name-octave.rgb"
  menu_h=$((APP_H - E2E_CLIENT_H))
  e2e_crop "$E2E_TMP/$name.rgb" "${APP_W}x$menu_h+0+-$menu_h" "$E2E_TMP/$name-menu.rgb"
  ref_octave="$E2E_TMP/ref-$language-octave.rgb"
  ref_menu="$E2E_TMP/ref-$language-menu.rgb"
  if [ -f "$ref_octave" ]; then
    cmp -s "$E2E_TMP/$name-octave.rgb" "$ref_octave" || e2e_fail "$name: the octave panel differs from the first $language run"
    cmp -s "$E2E_TMP/$name-menu.rgb" "$ref_menu" || e2e_fail "$name: the menu bar differs from the first $language run"
  else
    cp "$E2E_TMP/$name-octave.rgb" "$ref_octave"
    cp "$E2E_TMP/$name-menu.rgb" "$ref_menu"
  fi

  # F1 opens the About box, owned by the window; Return closes it.
  xdotool key F1
  e2e_wait_for 20 "$name: a window titled '$about'" e2e_find_about "$about"
  e2e_shot_screen "$name-about"
  e2e_focus "$ABOUT_WID"
  xdotool key Return
  e2e_wait_for 10 "$name: the About box to close" e2e_no_about "$about"

  [ ! -e "$APP_DIR/velmora.INI" ] || e2e_fail "$name: a settings file exists before the end of the run"
  e2e_quit
  e2e_expect_ini Main Octave 4
  e2e_expect_ini Main Instrument 0
done

for part in octave menu; do
  cmp -s "$E2E_TMP/ref-en-$part.rgb" "$E2E_TMP/ref-sv-$part.rgb" &&
    e2e_fail "the $part looks the same in English and Swedish"
done

# Stored values: taken when in range, written back at the end whatever they
# were; other sections and keys stay.
# file content (\n between lines) | octave then | instrument then
stored=(
  '[Main]\nOctave=12\nInstrument=0x10\n[MIDI]\nOutput=synth|12|16'
  '[Main]\nOctave=-2\nInstrument=$10|4|16'
  '[Main]\nOctave= 7\nInstrument=abc|7|0'
)
for row in "${stored[@]}"; do
  IFS='|' read -r content octave instrument <<<"$row"
  e2e_start_app --ini "$(printf '%b' "$content")"
  e2e_quit
  e2e_expect_ini Main Octave "$octave"
  e2e_expect_ini Main Instrument "$instrument"
  [[ $content != *MIDI* ]] || e2e_expect_ini MIDI Output synth
done
e2e_log "passed"
