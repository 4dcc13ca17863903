#!/usr/bin/env bash
# The window at twice the size, however the scale is asked for (the scale
# factor, the screen's factor, the font resolution): a click on a device
# pixel lights the key drawn on that pixel, also on the last device pixel of
# a logical one, where a position rounded to the nearest logical pixel falls
# on the next key.
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"

# Client coordinates of logical pixels: the key drawn there.
points=(
  "119 114 E"  # E's last column; F begins at 120
  "55 114 C"   # C's last column; D begins at 56
  "47 60 C"    # C beside C#, which begins at 48
  "63 60 C#"   # C#'s last column
  "216 87 A#"  # A#'s last row
)

for setting in QT_SCALE_FACTOR=2 QT_SCREEN_SCALE_FACTORS=2 QT_FONT_DPI=192; do
  name=${setting%%=*}
  APP_DIR=$(mktemp -d "$E2E_TMP/app.XXXXXX")
  cp "$E2E_BIN" "$APP_DIR/velmora"
  printf '[MIDI]\nOutput=none\n' >"$APP_DIR/velmora.INI"
  E2E_APP_COUNT=$((E2E_APP_COUNT + 1))
  env "$setting" "$APP_DIR/velmora" >"$E2E_OUT/app-$E2E_APP_COUNT.log" 2>&1 &
  APP_PID=$!
  E2E_PIDS+=("$APP_PID")
  e2e_wait_for 20 "the window with $setting" e2e__find_window
  info=$(xwininfo -id "$APP_WID")
  APP_X=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info")
  APP_Y=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")
  APP_W=$(awk '/^ *Width:/ {print $2}' <<<"$info")
  APP_H=$(awk '/^ *Height:/ {print $2}' <<<"$info")
  [ "$APP_W" -eq $((2 * E2E_CLIENT_W)) ] || e2e_fail "$setting: the window is $APP_W pixels wide, not twice $E2E_CLIENT_W"
  top=$((APP_H - 2 * E2E_CLIENT_H)) # the client area's first device row
  # dpixel FILE X Y: "r g b" of device pixel X,Y of the window.
  dpixel() { od -An -tu1 -j $(((($3) * APP_W + $2) * 3)) -N 3 "$1" | xargs; }
  painted() {
    e2e_grab "$E2E_TMP/first.rgb" && [ "$(dpixel "$E2E_TMP/first.rgb" 80 $((top + 228)))" = "$E2E_WHITE" ]
  }
  e2e_wait_for 10 "the first paint with $setting" painted
  e2e_focus "$APP_WID"
  for row in "${points[@]}"; do
    read -r x y key <<<"$row"
    # The second of the two device pixels of logical pixel x, y.
    dx=$((2 * x + 1)) dy=$((top + 2 * y + 1))
    e2e_mouse_to_screen $((APP_X + dx)) $((APP_Y + dy))
    xdotool mousedown 1
    deadline=$(($(e2e_now_ms) + 5000))
    until e2e_grab "$E2E_TMP/lit.rgb" && [ "$(dpixel "$E2E_TMP/lit.rgb" "$dx" "$dy")" = "${E2E_KEY_LIT[$key]}" ]; do
      if (($(e2e_now_ms) > deadline)); then
        e2e_keep "$E2E_TMP/lit.rgb" "$name-$x-$y"
        e2e_fail "$setting: the click on logical $x,$y ($key) did not light the pixel under the pointer"
      fi
      sleep 0.05
    done
    xdotool mouseup 1
  done
  e2e_shot "$name"
  e2e_quit
done
e2e_log "passed"
