#!/usr/bin/env bash
# The window in both languages: its title, the About box that F1 opens, its
# place on the screen, the panels and menu that follow the language, and the
# settings file that Ctrl+Q leaves behind on a first run.
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"

# The visible window of the program, other than the main one, titled $1.
find_other_window() {
  local wid
  for wid in $(xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null); do
    if [ "$wid" != "$APP_WID" ] && [ "$(xdotool getwindowname "$wid")" = "$1" ]; then
      OTHER_WID=$wid
      return 0
    fi
  done
  return 1
}

no_other_window() { ! find_other_window "$1"; }

# LANG ("-" for unset) | arguments | window title | About box title | language
runs=(
  "-|-|KR-Velmora 1.0|About KR-Velmora 1.0|en"
  "-|/SWEDISH|Velmora 1.0|Om Velmora 1.0|sv"
  "sv_SE.UTF-8|-|Velmora 1.0|Om Velmora 1.0|sv"
  "sv_SE.UTF-8|/english|KR-Velmora 1.0|About KR-Velmora 1.0|en"
  "en_US.UTF-8|/other /Swedish /ENGLISH|Velmora 1.0|Om Velmora 1.0|sv"
  # Options Qt would take for itself are the program's own parameters: they
  # count for the language and change nothing else (no style, caption or
  # place, no mirrored window).
  "sv_SE.UTF-8|-style /ENGLISH|KR-Velmora 1.0|About KR-Velmora 1.0|en"
  "sv_SE.UTF-8|-session /ENGLISH|KR-Velmora 1.0|About KR-Velmora 1.0|en"
  "sv_SE.UTF-8|-name /ENGLISH|KR-Velmora 1.0|About KR-Velmora 1.0|en"
  "sv_SE.UTF-8|-title /ENGLISH|KR-Velmora 1.0|About KR-Velmora 1.0|en"
  "-|-geometry +0+0|KR-Velmora 1.0|About KR-Velmora 1.0|en"
  "-|-reverse|KR-Velmora 1.0|About KR-Velmora 1.0|en"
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

  # Centred on the 1024x768 screen, to the pixel.
  for axis in "X $APP_X $APP_W 1024" "Y $APP_Y $APP_H 768"; do
    read -r label pos size screen <<<"$axis"
    off=$((pos - (screen - size) / 2))
    ((off >= -1 && off <= 1)) || e2e_fail "$name: window at $label=$pos, not centred (size $size)"
  done

  e2e_shot_screen "$name-screen"
  e2e_grab "$E2E_TMP/$name.rgb" || e2e_fail "screenshot failed"
  e2e_keep "$E2E_TMP/$name.rgb" "$name-window"
  e2e_crop "$E2E_TMP/$name.rgb" "$E2E_PANEL_OCTAVE" "$E2E_TMP/$name-octave.rgb"
  e2e_crop "$E2E_TMP/$name.rgb" "$E2E_PANEL_INSTRUMENT" "$E2E_TMP/$name-instrument.rgb"
  menu_h=$((APP_H - E2E_CLIENT_H)) # the rows above the client area
  e2e_crop "$E2E_TMP/$name.rgb" "${APP_W}x$menu_h+0+-$menu_h" "$E2E_TMP/$name-menu.rgb"
  # What depends on the language looks the same in every run of that
  # language; the instrument panel is the same in all.
  ref_octave="$E2E_TMP/ref-$language-octave.rgb"
  ref_menu="$E2E_TMP/ref-$language-menu.rgb"
  if [ -f "$ref_octave" ]; then
    cmp -s "$E2E_TMP/$name-octave.rgb" "$ref_octave" || e2e_fail "$name: the octave panel differs from the first $language run"
    cmp -s "$E2E_TMP/$name-menu.rgb" "$ref_menu" || e2e_fail "$name: the menu bar differs from the first $language run"
  else
    cp "$E2E_TMP/$name-octave.rgb" "$ref_octave"
    cp "$E2E_TMP/$name-menu.rgb" "$ref_menu"
  fi
  [ -f "$E2E_TMP/ref-instrument.rgb" ] || cp "$E2E_TMP/$name-instrument.rgb" "$E2E_TMP/ref-instrument.rgb"
  cmp -s "$E2E_TMP/$name-instrument.rgb" "$E2E_TMP/ref-instrument.rgb" ||
    e2e_fail "$name: the instrument panel changed with the language"

  # F1 opens the About box; Return closes it.
  xdotool key F1
  e2e_wait_for 10 "$name: a window titled '$about'" find_other_window "$about"
  e2e_shot_screen "$name-about"
  e2e_focus "$OTHER_WID"
  xdotool key Return
  e2e_wait_for 10 "$name: the About box to close" no_other_window "$about"

  # A first run saves the start values at Ctrl+Q.
  [ ! -e "$APP_DIR/velmora.INI" ] || e2e_fail "$name: a settings file exists before the end of the run"
  e2e_quit
  e2e_expect_ini Main Octave 4
  e2e_expect_ini Main Instrument 0
done

for part in octave menu; do
  cmp -s "$E2E_TMP/ref-en-$part.rgb" "$E2E_TMP/ref-sv-$part.rgb" &&
    e2e_fail "the $part looks the same in English and Swedish"
done
e2e_log "passed"
