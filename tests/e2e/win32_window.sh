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

# At 144 dots per inch (Wine's LogPixels, for every program of the prefix
# started meanwhile): the window lays itself out from the layout at 96, each
# edge times 1.5. Keys keep their outlines and colours; the panels their
# place.
set_dpi() {
  if [ "$1" = 96 ]; then
    wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f
  else
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f
  fi </dev/null >>"$E2E_OUT/reg.log" 2>&1
}
restore_dpi() { set_dpi 96 || true; }
E2E_CLEANUP_HOOKS+=(restore_dpi)
set_dpi 144 || e2e_fail "could not set Wine's resolution: $(cat "$E2E_OUT/reg.log")"
APP_DIR=$(mktemp -d "$E2E_TMP/app.XXXXXX")
cp "$E2E_BIN" "$APP_DIR/velmora.exe"
wine "$APP_DIR/velmora.exe" </dev/null >"$E2E_OUT/app-144dpi.log" 2>&1 &
APP_PID=$!
E2E_PIDS+=("$APP_PID")
E2E_APP_COUNT=$((E2E_APP_COUNT + 1))
e2e_wait_for 30 "the window of velmora.exe at 144 dpi" e2e__find_window
# client x y: "r g b" of a grabbed window whose client area is 362 high.
pixel144() {
  local height
  height=$(awk '/^ *Height:/ {print $2}' <<<"$(xwininfo -id "$APP_WID")")
  od -An -tu1 -j "$(((($2 + height - 362) * 410 + $1) * 3))" -N 3 "$E2E_TMP/144.rgb" | xargs
}
painted144() {
  import -window "$APP_WID" -depth 8 "rgb:$E2E_TMP/144.rgb" 2>/dev/null && [ "$(pixel144 60 171)" = "$E2E_WHITE" ]
}
e2e_wait_for 10 "the first paint at 144 dpi" painted144
info=$(xwininfo -id "$APP_WID")
width=$(awk '/^ *Width:/ {print $2}' <<<"$info")
height=$(awk '/^ *Height:/ {print $2}' <<<"$info")
[ "$width" -eq 410 ] && [ "$height" -gt 362 ] ||
  e2e_fail "at 144 dpi the window is ${width}x$height, expected 410 wide and a 362 high client area below the menu"
convert -size "${width}x$height" -depth 8 "rgb:$E2E_TMP/144.rgb" "$E2E_OUT/window-144dpi.png"
# client x y | colour ("-" for neither key colour)
for row in "36 36|$E2E_BLACK" "35 35|-" "60 171|$E2E_WHITE" "84 90|$E2E_BLACK" "372 193|$E2E_BLACK" "373 194|-" \
  "36 216|$E2E_WHITE" "35 215|-" "60 250|-"; do
  IFS='|' read -r at colour <<<"$row"
  read -r x y <<<"$at"
  got=$(pixel144 "$x" "$y")
  if [ "$colour" = - ]; then
    [ "$got" != "$E2E_BLACK" ] && [ "$got" != "$E2E_WHITE" ] || e2e_fail "at 144 dpi: pixel $x,$y is ($got)"
  else
    [ "$got" = "$colour" ] || e2e_fail "at 144 dpi: pixel $x,$y is ($got), expected ($colour)"
  fi
done
e2e_focus "$APP_WID"
xdotool key ctrl+q
e2e_wait_exit 10
set_dpi 96 || e2e_fail "could not set Wine's resolution back: $(cat "$E2E_OUT/reg.log")"
e2e_log "passed"
