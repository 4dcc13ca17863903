#!/usr/bin/env bash
# Playing with the mouse, through real X11 pointer events: every button
# plays the topmost key under the pointer; the left button's release always
# reaches the key it pressed, the other buttons' release goes to whatever
# key is under the pointer then.
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"
e2e_start_app

# --- Press and release in place. -------------------------------------------
# button, client x, client y, the key that must light
clicks=(
  "1 40 114 C"
  "2 88 60 D#"
  "3 200 114 A"
  "1 50 40 C#"  # a black key over a white one: the black key plays
  "2 48 32 C#"  # the black key's top left pixel
  "3 47 32 C"   # the white key's pixel beside it
  "1 56 114 D"  # the column shared by C and D belongs to the right key
  "3 55 114 C"  # the column before it is C's alone
  "2 248 128 B" # the bottom right pixel of the last key
)
for row in "${clicks[@]}"; do
  read -r button x y key <<<"$row"
  name="button$button-at-$x-$y"
  e2e_mouse_to "$x" "$y"
  xdotool mousedown "$button"
  e2e_wait_keys "$name-held" 5 "$key"
  xdotool mouseup "$button"
  e2e_wait_keys "$name-released" 5
done

# --- The left button, released outside the window, still releases its key. -
e2e_mouse_to "${E2E_KEY_X[G]}" "${E2E_KEY_Y[G]}"
xdotool mousedown 1
e2e_wait_keys left-held-G 5 G
e2e_mouse_to_screen 5 5
xdotool mouseup 1
e2e_wait_keys left-released-outside 5

# --- The right and middle buttons release only what is under the pointer. --
# After the release a plain F is played: once it shows, the release has been
# handled, and the pressed key must still be lit.
# button, key pressed, where the pointer is let go (a key or "outside")
releases=(
  "3 C E"
  "2 A outside"
  "3 D# outside"
)
for row in "${releases[@]}"; do
  read -r button key target <<<"$row"
  name="button$button-${key/\#/s}-to-$target"
  e2e_mouse_to "${E2E_KEY_X[$key]}" "${E2E_KEY_Y[$key]}"
  xdotool mousedown "$button"
  e2e_wait_keys "$name-held" 5 "$key"
  if [ "$target" = outside ]; then
    e2e_mouse_to_screen 5 5
  else
    e2e_mouse_to "${E2E_KEY_X[$target]}" "${E2E_KEY_Y[$target]}"
  fi
  xdotool mouseup "$button"
  xdotool keydown f
  e2e_wait_keys "$name-released" 5 "$key" F
  xdotool keyup f
  e2e_wait_keys "$name-still-lit" 5 "$key"
  # Pressed and released again on the key itself, it goes idle.
  e2e_mouse_to "${E2E_KEY_X[$key]}" "${E2E_KEY_Y[$key]}"
  xdotool click "$button"
  e2e_wait_keys "$name-cleared" 5
done

# --- A press while another button is held plays the key under the pointer;
# the left button's release ends that key, not the first one.
e2e_mouse_to "${E2E_KEY_X[C]}" "${E2E_KEY_Y[C]}"
xdotool mousedown 3
e2e_wait_keys second-press-right-C 5 C
e2e_mouse_to "${E2E_KEY_X[E]}" "${E2E_KEY_Y[E]}"
xdotool mousedown 1
e2e_wait_keys second-press-left-E 5 C E
xdotool mouseup 1
e2e_wait_keys second-press-left-E-released 5 C
e2e_mouse_to "${E2E_KEY_X[C]}" "${E2E_KEY_Y[C]}"
xdotool mouseup 3
e2e_wait_keys second-press-right-C-released 5
# With the right button held beside the keys, a left click on G plays G.
e2e_mouse_to 10 200
xdotool mousedown 3
e2e_mouse_to "${E2E_KEY_X[G]}" "${E2E_KEY_Y[G]}"
xdotool mousedown 1
e2e_wait_keys beside-then-left-G 5 G
xdotool mouseup 1
e2e_wait_keys beside-then-left-G-released 5
xdotool mouseup 3

# --- A modal box between press and release: the right or middle button
# held on G while F1's About box opens and Enter closes it; the release over
# G still ends G.
find_box() {
  local wid
  for wid in $(xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null); do
    [ "$wid" != "$APP_WID" ] && BOX_WID=$wid && return 0
  done
  return 1
}
no_box() { ! find_box; }
for button in 3 2; do
  # The pointer already rests on G.
  xdotool mousedown "$button"
  e2e_wait_keys "modal-button$button-held" 5 G
  xdotool key F1
  e2e_wait_for 10 "the About box" find_box
  e2e_focus "$BOX_WID"
  xdotool key Return
  e2e_wait_for 10 "the About box to close" no_box
  e2e_focus "$APP_WID"
  xdotool mouseup "$button"
  e2e_wait_keys "modal-button$button-released" 5
done

e2e_quit
e2e_log "passed"
