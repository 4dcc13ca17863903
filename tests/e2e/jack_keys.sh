#!/usr/bin/env bash
# Playing with the computer keyboard and the mouse, judged by the MIDI bytes
# another program receives from Velmora's published port: exactly the
# messages each step must send, in order, and nothing else. velmora.exe in
# Wine is judged the same way through a stand-in MIDI mapper (win32_lib.sh).
#   jack_keys.sh VELMORA JACK_MIDI_RECORDER
#   VELMORA_E2E_WINE=DIR jack_keys.sh VELMORA_EXE MIDIMAP_DLL
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
need_programs xmessage
e2e_jack_setup_virtual "${2:-}"

layout=$(setxkbmap -query | awk '/^layout:/ {print $2}')
[ "$layout" = us ] || e2e_fail "the X server's keyboard layout is '$layout', these tests need 'us'"
# Auto-repeat only where it is the point: a key held longer than 660 ms on a
# busy machine would otherwise repeat in every step.
xset r off

# The program change at start-up goes out before anyone can connect to the
# published port; the connection gets the current one first (velmora.exe's
# mapper gets it from the start).
e2e_start_app --ini $'[MIDI]\nOutput='"$E2E_MIDI_OUTPUT"
e2e_midi_listen
e2e_midi_expect "connected" "c0 00"

# --- Note keys at octave 4: the press sends the note-on, the release the
# note-off. Shift plays the black keys.
# xdotool key, note (hex)
note_keys=(
  "c 30"
  "g 37"
  "shift+c 31"
  "shift+a 3a"
)
for row in "${note_keys[@]}"; do
  read -r keys note <<<"$row"
  letter=${keys#shift+}
  if [ "$letter" = "$keys" ]; then
    xdotool keydown "$letter"
    e2e_midi_expect "$keys pressed" "90 $note 7f"
    xdotool keyup "$letter"
  else
    xdotool keydown shift keydown "$letter"
    e2e_midi_expect "$keys pressed" "90 $note 7f"
    # The letter goes up before Shift, or the release would be the white
    # key's.
    xdotool keyup "$letter" keyup shift
  fi
  e2e_midi_expect "$keys released" "80 $note 7f"
done

# --- The octave changes while C is held: the release addresses C5, which
# does not sound, so C4 sounds on until C is played again at octave 4.
xdotool keydown c
e2e_midi_expect "C pressed at octave 4" "90 30 7f"
xdotool key KP_Add
xdotool keyup c
xdotool keydown c
# Nothing between the two note-ons: the release at octave 5 sent nothing.
e2e_midi_expect "C pressed at octave 5" "90 3c 7f"
xdotool keyup c
e2e_midi_expect "C released at octave 5" "80 3c 7f"
xdotool key minus
# C4 still sounds: pressing it again sends nothing, releasing it ends it.
xdotool keydown c
xdotool keyup c
e2e_midi_expect "C played again at octave 4" "80 30 7f"

# --- The instrument wraps below 0, and comes back.
xdotool key Page_Up
e2e_midi_expect "Page Up at instrument 0" "c0 7f"
xdotool key Page_Down
e2e_midi_expect "Page Down at instrument 127" "c0 00"

# --- An open menu takes the keyboard, as the menu loop does on Windows: a
# key pressed while it is open plays nothing, moves neither the octave nor
# the instrument and starts no song; a key-up acts as always, and lets go of
# a key held when the menu opened.
menu_popups() { xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null | grep -vxF "$APP_WID" || true; }
menu_open() { [ -n "$(menu_popups)" ]; }
menu_closed() { [ -z "$(menu_popups)" ]; }
e2e_clipboard '$-MIDI-$ E'
xdotool keydown g
e2e_midi_expect "G held before the menu opens" "90 37 7f"
xdotool key alt+f
e2e_wait_for 10 "the File menu to open" menu_open
xdotool keyup g
e2e_midi_expect "G released while the menu is open" "80 37 7f"
xdotool key c KP_Add Page_Down shift+d ctrl+v
xdotool keydown a
menu_open || e2e_fail "a key pressed in the menu closed it"
# The first Esc closes the menu, the second leaves the menu bar (Windows).
xdotool key Escape Escape
e2e_wait_for 10 "the File menu to close" menu_closed
xdotool keyup a
# Octave 4, instrument 0, nothing sounding and no song.
xdotool key d
e2e_midi_expect "D after the menu closed" "90 32 7f" "80 32 7f"
xdotool key c
e2e_midi_expect "C after the menu closed" "90 30 7f" "80 30 7f"

# --- A held key auto-repeats (after 660 ms, every 40 ms): one note-on, one
# note-off all the same.
xset r on
[[ $(xset q) =~ auto\ repeat:\ *on ]] || e2e_fail "X11 auto-repeat is off"
xdotool keydown d
e2e_midi_expect "D pressed" "90 32 7f"
sleep 1.5
xdotool keyup d
e2e_midi_expect "D released after auto-repeat" "80 32 7f"
xset r off

# --- A key held across a focus change. Another window (xmessage) takes the
# focus while C is held and Shift goes down there; back in Velmora the X
# server repeats C with Shift. Those repeats are C's, not C#'s, and the
# release with Shift held is Shift+C's, which leaves C sounding (as without
# the focus change) until C is played again.
e2e_other_window
xset r on
xdotool keydown c
e2e_midi_expect "C held" "90 30 7f"
e2e_focus "$OTHER_WID"
xdotool keydown shift
sleep 1
e2e_focus "$APP_WID"
# Repeats of C with Shift reach Velmora all this time.
sleep 1
xdotool keyup c keyup shift
xset r off
xdotool key c
e2e_midi_expect "C played again after its repeats with Shift" "80 30 7f"
# A key let go while the focus was away is pressed anew when it comes back.
xdotool keydown c
e2e_midi_expect "C held again" "90 30 7f"
e2e_focus "$OTHER_WID"
xdotool keyup c
e2e_focus "$APP_WID"
xdotool keydown shift keydown c
e2e_midi_expect "Shift+C after C was let go elsewhere" "90 31 7f"
xdotool keyup c keyup shift
e2e_midi_expect "Shift+C released" "80 31 7f"
xdotool key c
e2e_midi_expect "C, left sounding by its release elsewhere, played again" "80 30 7f"
e2e_kill "$OTHER_PID"

# --- Every mouse button plays the key under the pointer until released.
# button, key, note (hex)
clicks=(
  "1 E 34"
  "2 F# 36"
  "3 B 3b"
)
for row in "${clicks[@]}"; do
  read -r button key note <<<"$row"
  e2e_mouse_to "${E2E_KEY_X[$key]}" "${E2E_KEY_Y[$key]}"
  xdotool mousedown "$button"
  e2e_midi_expect "button $button pressed on $key" "90 $note 7f"
  xdotool mouseup "$button"
  e2e_midi_expect "button $button released on $key" "80 $note 7f"
done

# --- Two buttons at once: a press plays the key under the pointer; only the
# left button's release follows its capture, the other's goes to the key
# under the pointer then. Nothing is left sounding.
# button pressed over key, ... as "down|up BUTTON KEY", then the messages
two_buttons=(
  "down 1 C,down 3 D,up 3 D,up 1 D|90 30 7f,90 32 7f,80 32 7f,80 30 7f"
  "down 2 E,down 1 F,up 2 E,up 1 E|90 34 7f,90 35 7f,80 34 7f,80 35 7f"
)
for row in "${two_buttons[@]}"; do
  IFS='|' read -r steps messages <<<"$row"
  IFS=',' read -r -a steps <<<"$steps"
  IFS=',' read -r -a messages <<<"$messages"
  for step in "${steps[@]}"; do
    read -r action button key <<<"$step"
    e2e_mouse_to "${E2E_KEY_X[$key]}" "${E2E_KEY_Y[$key]}"
    xdotool "mouse$action" "$button"
  done
  e2e_midi_expect "two buttons: ${steps[*]}" "${messages[@]}"
done

e2e_midi_finish
e2e_log "passed"
