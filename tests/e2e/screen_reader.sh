#!/usr/bin/env bash
# What a blind musician hears: the desktop's screen reader, Orca, against
# the real program on an accessibility bus of the test's own, with its echo
# of typed keys off. It must say the note of each key played (C, C# with
# Shift, the same note again), and the new panel text of each change of
# instrument or octave, by key or by a song. Every word Orca would speak is
# a line of its debug file. Skipped (77) where Orca or its speech is missing.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/accessibility_lib.sh"
e2e_setup "$@"
for tool in orca openbox speech-dispatcher pulseaudio pactl xprop; do
  command -v "$tool" >/dev/null || a11y_skip "$tool is missing (scripts/setup.sh installs it)"
done
a11y_setup

# Orca's settings, speech's and the sound server's, all in the test's folder.
export HOME="$E2E_TMP/home" XDG_CONFIG_HOME="$E2E_TMP/home/.config" XDG_DATA_HOME="$E2E_TMP/home/.local/share"
mkdir -p "$XDG_DATA_HOME/orca" "$XDG_CONFIG_HOME"
cat >"$XDG_DATA_HOME/orca/orca-customizations.py" <<'PY'
import orca.debug
import orca.settings

# Only what the program says, not the keys typed.
orca.settings.enableKeyEcho = False
# Each line as it is written: the file's end is read while Orca runs.
orca.debug.debugFile = open(orca.debug.debugFile.name, "a", buffering=1)
PY

# Speech needs a sound server to speak into; without one Orca waits on its
# first word. A null sink of the test's own.
mkdir -m 700 "$E2E_TMP/pulse"
export PULSE_RUNTIME_PATH="$E2E_TMP/pulse" PULSE_STATE_PATH="$E2E_TMP/pulse"
export PULSE_SERVER="unix:$E2E_TMP/pulse/native" PULSE_COOKIE="$E2E_TMP/pulse/cookie"
pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 --use-pid-file=no \
  -L "module-native-protocol-unix socket=$E2E_TMP/pulse/native auth-anonymous=1" \
  -L "module-null-sink sink_name=e2e_null" >"$E2E_OUT/pulseaudio.log" 2>&1 &
E2E_PIDS+=($!)
pulse_up() { pactl info >/dev/null 2>&1; }
e2e_wait_for 30 "the PulseAudio server" pulse_up

# Orca starts speech-dispatcher by itself, which outlives it.
speech_stop() {
  local pid
  pid=$(cat "$XDG_RUNTIME_DIR/speech-dispatcher/pid/speech-dispatcher.pid" 2>/dev/null) || return 0
  e2e_kill "$pid"
}
E2E_CLEANUP_HOOKS+=(speech_stop)

# Without a window manager no window is active, and Orca follows none.
openbox >"$E2E_OUT/openbox.log" 2>&1 &
E2E_PIDS+=($!)
wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
e2e_wait_for 30 "openbox" wm_up

said="$E2E_OUT/orca-debug.txt"
orca --replace --debug-file="$said" >"$E2E_OUT/orca.log" 2>&1 &
E2E_PIDS+=($!)
# heard_from: the first line of the debug file that the next step reads.
heard_from=1
# says PATTERN: Orca has spoken words matching the extended regular
# expression PATTERN since the step began.
# The words of a line "HH:MM:SS.micro - SPEECH OUTPUT: 'WORDS'{voice}".
words() { tail -n "+$heard_from" "$said" 2>/dev/null | sed -n "s/^.* SPEECH OUTPUT: '\(.*\)'{[^']*'established.*$/\1/p"; }
says() { words | grep -qE -- "$1"; }
spoken() { words | paste -sd '|'; }
# hear STEP PATTERN: waits for the words of a step; what was said meanwhile
# goes into the failure.
hear() {
  local deadline=$(($(e2e_now_ms) + 30000))
  until says "$2"; do
    (($(e2e_now_ms) <= deadline)) || e2e_fail "$1: Orca did not say /$2/ within 30s; it said: $(spoken)"
    e2e_gone "$APP_PID" && e2e_fail "$1: velmora has ended"
    sleep 0.1
  done
  e2e_log "$1: $(spoken)"
  heard_from=$(($(wc -l <"$said") + 1))
}
hear "Orca's start" "^Screen reader on"

e2e_start_app
timeout 10 xdotool windowactivate --sync "$APP_WID" || e2e_fail "openbox did not activate the window"
hear "the window" "Velmora 1\.0 frame"

# A word of its own: the note alone or with the key's role, not part of
# another word.
note() { printf '^%s([ .,]|$)' "$1"; }
xdotool key c
hear "C" "$(note C)"
xdotool key shift+c
hear "Shift+C" "$(note 'C(#| sharp)')"
xdotool key c
hear "C again" "$(note C)"
xdotool key Next
hear "Page Down" "\[1\] Bright Acoustic Piano"
xdotool key Next
hear "Page Down again" "\[2\] Electric Grand Piano"
xdotool key equal
hear "octave up" "^(Octave|Oktav) 5"

# A song changes the octave and puts it back at its end. The program
# answers the screen reader only between the song's notes, so what it says
# of the song's own octave may come late, when the panel shows the octave
# put back: that one it must say.
e2e_clipboard '$-MIDI-$ #O=7 E'
xdotool key ctrl+v
hear "the song" "^Octave 5"
e2e_quit
