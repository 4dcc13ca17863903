# shellcheck shell=bash
# The accessibility bus for the tests that read Velmora as assistive
# technology does: a private session bus, the accessibility bus launcher on
# it, and Qt's accessibility turned on in the program. Sourced after lib.sh,
# after e2e_setup; a test whose tools are missing is skipped (77).

A11Y_PYTHON=/usr/bin/python3
A11Y_PROBE="$(dirname "${BASH_SOURCE[0]}")/atspi_probe.py"
A11Y_LAUNCHER=""

a11y_skip() {
  e2e_log "SKIPPED: $*"
  exit 77
}

a11y__bus_up() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1
}

# a11y_setup: the buses, for every program started from here on.
a11y_setup() {
  local launcher
  for launcher in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher ""; do
    [ -z "$launcher" ] || [ -x "$launcher" ] && break
  done
  [ -n "$launcher" ] || a11y_skip "at-spi-bus-launcher is missing (scripts/setup.sh installs at-spi2-core)"
  A11Y_LAUNCHER=$launcher
  command -v dbus-daemon >/dev/null && command -v dbus-send >/dev/null || a11y_skip "dbus-daemon is missing"
  "$A11Y_PYTHON" -c 'import pyatspi' 2>/dev/null || a11y_skip "pyatspi is missing (python3-pyatspi)"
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
