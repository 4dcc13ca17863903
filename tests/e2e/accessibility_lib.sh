# shellcheck shell=bash
# The accessibility bus for the tests that read Velmora as assistive
# technology does: a private session bus, the accessibility bus launcher on
# it, and Qt's accessibility turned on in the program. Sourced after lib.sh,
# after e2e_setup; a test whose tools are missing is skipped (77, or fails
# under VELMORA_REQUIRE_TOOLS: support/need.sh).

A11Y_PYTHON=/usr/bin/python3
A11Y_PROBE="$(dirname "${BASH_SOURCE[0]}")/atspi_probe.py"
A11Y_LAUNCHER=""

a11y__bus_up() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1
}

# a11y_setup [orca]: the buses, for every program started from here on;
# with orca, skipped unless Orca, its speech, a sound server and openbox are
# there too.
a11y_setup() {
  local launcher
  [ "${1:-}" != orca ] || need_programs orca openbox speech-dispatcher pulseaudio pactl xprop
  for launcher in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher ""; do
    [ -z "$launcher" ] || [ -x "$launcher" ] && break
  done
  [ -n "$launcher" ] || need_missing "at-spi-bus-launcher (at-spi2-core)"
  A11Y_LAUNCHER=$launcher
  need_programs dbus-daemon dbus-send
  need_python_modules "$A11Y_PYTHON" pyatspi
  dbus-daemon --session --nofork --address="unix:path=$E2E_TMP/bus" >"$E2E_OUT/dbus.log" 2>&1 &
  E2E_PIDS+=($!)
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$E2E_TMP/bus"
  unset AT_SPI_BUS_ADDRESS
  "$A11Y_LAUNCHER" --launch-immediately >"$E2E_OUT/at-spi-bus.log" 2>&1 &
  E2E_PIDS+=($!)
  e2e_wait_for 20 "the accessibility bus" a11y__bus_up
  # Qt's accessibility does not wait for a desktop that asks for it.
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
}

# The screen position of the client area's top left corner.
a11y_client_left() { echo "$APP_X"; }
a11y_client_top() { echo $((APP_Y + APP_H - E2E_CLIENT_H)); }

# a11y_start_pulse: a PulseAudio server of the test's own with a null sink,
# the default of every client from here on, and one more for Orca's speech,
# so that what it says is not in the program's sound.
a11y_start_pulse() {
  mkdir -m 700 "$E2E_TMP/pulse"
  export PULSE_RUNTIME_PATH="$E2E_TMP/pulse" PULSE_STATE_PATH="$E2E_TMP/pulse"
  export PULSE_SERVER="unix:$E2E_TMP/pulse/native" PULSE_COOKIE="$E2E_TMP/pulse/cookie"
  pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 --use-pid-file=no \
    -L "module-native-protocol-unix socket=$E2E_TMP/pulse/native auth-anonymous=1" \
    -L "module-null-sink sink_name=e2e_null rate=48000" -L "module-null-sink sink_name=e2e_speech" \
    >"$E2E_OUT/pulseaudio.log" 2>&1 &
  E2E_PIDS+=($!)
  e2e_wait_for 30 "the PulseAudio server" a11y__pulse_up
  pactl set-default-sink e2e_null >/dev/null
}
a11y__pulse_up() { pactl info >/dev/null 2>&1; }

# Orca starts speech-dispatcher by itself, which outlives it.
a11y__speech_stop() {
  local pid
  pid=$(cat "$XDG_RUNTIME_DIR/speech-dispatcher/pid/speech-dispatcher.pid" 2>/dev/null) || return 0
  e2e_kill "$pid"
}
a11y__wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
a11y__orca_up() { grep -q "SPEECH OUTPUT: 'Screen reader on" "$1" 2>/dev/null; }

# a11y_start_orca FILE: a window manager, then Orca with its echo of typed
# keys off, writing every word it would speak to its debug FILE; returns
# once it speaks. Speech goes to the sound server of a11y_start_pulse.
a11y_start_orca() {
  local said=$1
  # Orca's settings and speech's in the test's folder.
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
  E2E_CLEANUP_HOOKS+=(a11y__speech_stop)
  # Without a window manager no window is active, and Orca follows none.
  openbox >"$E2E_OUT/openbox.log" 2>&1 &
  E2E_PIDS+=($!)
  e2e_wait_for 30 "openbox" a11y__wm_up
  PULSE_SINK=e2e_speech orca --replace --debug-file="$said" >"$E2E_OUT/orca.log" 2>&1 &
  E2E_PIDS+=($!)
  e2e_wait_for 60 "Orca to speak (see $E2E_OUT/orca.log)" a11y__orca_up "$said"
}
