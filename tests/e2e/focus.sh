#!/usr/bin/env bash
# [MIDI] ReleaseOnFocusLoss, judged by the MIDI bytes Velmora sends. Without
# it a key whose release goes to another window sounds on; with it, the keys
# held by the keyboard and the mouse are released as another window takes
# the focus or a menu opens, and their late releases and repeats send
# nothing. velmora.exe in Wine is judged the same way through the stand-in
# MIDI mapper (win32_lib.sh).
#   focus.sh VELMORA JACK_MIDI_RECORDER
#   VELMORA_E2E_WINE=DIR focus.sh VELMORA_EXE MIDIMAP_DLL
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
e2e_jack_setup_virtual "${2:-}"
xset r off

e2e_other_window

# hold KEY: the left button goes down on KEY and stays down.
hold() {
  e2e_mouse_to "${E2E_KEY_X[$1]}" "${E2E_KEY_Y[$1]}"
  xdotool mousedown 1
}

# --- Without the setting: C let go in the other window sounds on, and lit,
# until it is played again.
e2e_start_app --ini $'[MIDI]\nOutput='"$E2E_MIDI_OUTPUT"
e2e_midi_listen
e2e_midi_expect "connected" "c0 00"
xdotool keydown c
e2e_midi_expect "C held" "90 30 7f"
e2e_focus "$OTHER_WID"
xdotool keyup c
e2e_focus "$APP_WID"
e2e_wait_keys "without-c-let-go-elsewhere" 5 C
xdotool key d
e2e_midi_expect "D played: nothing came for C" "90 32 7f" "80 32 7f"
xdotool key c
e2e_midi_expect "C played again" "80 30 7f"
e2e_midi_finish

# --- ReleaseOnFocusLoss=1: another window takes the focus while C is held
# by the keyboard and E by the left button: both are released at once and
# turn idle; C's key-up elsewhere and the button's release send nothing.
e2e_start_app --ini $'[MIDI]\nReleaseOnFocusLoss=1\nOutput='"$E2E_MIDI_OUTPUT"
e2e_midi_listen
e2e_midi_expect "connected" "c0 00"
xdotool keydown c
e2e_midi_expect "C held by the keyboard" "90 30 7f"
hold E
e2e_midi_expect "E held by the left button" "90 34 7f"
e2e_focus "$OTHER_WID"
# In either order: Windows takes the mouse capture away first.
for note in 30 34; do e2e_midi_wait_for "the other window took the focus" 10 "80 $note 7f"; done
released=$(e2e_midi_received "${#E2E_MIDI_EXPECTED[@]}" | sort)
[ "$released" = $'80 30 7f\n80 34 7f' ] || e2e_fail "the other window took the focus: sent"$'\n'"$released"
e2e_midi_accept
e2e_wait_keys "released-at-the-focus-loss" 5
xdotool keyup c
xdotool mouseup 1
e2e_focus "$APP_WID"
xdotool key d
e2e_midi_expect "D played: nothing came for C and E" "90 32 7f" "80 32 7f"

# A key held on while the focus goes and comes back: its repeats in
# Velmora and its release there send nothing.
xset r on
xdotool keydown c
e2e_midi_expect "C held again" "90 30 7f"
e2e_focus "$OTHER_WID"
e2e_midi_expect "the focus went again" "80 30 7f"
e2e_focus "$APP_WID"
# Repeats of C reach Velmora all this time.
sleep 1
xdotool keyup c
xset r off
xdotool key d
e2e_midi_expect "D played: C's repeats and release sent nothing" "90 32 7f" "80 32 7f"

# An open menu takes the keyboard: C is released as Alt+F opens it.
xdotool keydown c
e2e_midi_expect "C held before the menu" "90 30 7f"
xdotool key alt+f
e2e_midi_expect "the menu opened" "80 30 7f"
xdotool keyup c
# The first Esc closes the menu, the second leaves the menu bar (Windows);
# without a song Esc does nothing in the window.
xdotool key Escape Escape
e2e_focus "$APP_WID"
e2e_wait_keys "menu-closed" 5
xdotool key d
e2e_midi_expect "D played after the menu: nothing came for C" "90 32 7f" "80 32 7f"
e2e_midi_finish
e2e_kill "$OTHER_PID"
e2e_log "passed"
