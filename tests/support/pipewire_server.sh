# shellcheck shell=bash
# A private PipeWire with its pulse server and WirePlumber, and a null sink
# at 48 kHz, for the sound tests and the audio benchmark. Nothing of another
# sound server on the machine is touched: every socket lives in DIR.
#
#   source tests/support/pipewire_server.sh
#   pipewire_start DIR LOGDIR SINK    # exports the clients' environment
#   ... pactl, pw-cat, velmora ...
#   pipewire_stop
#
# Clients reach the pulse server through PULSE_SERVER, PipeWire itself
# through XDG_RUNTIME_DIR. PIPEWIRE_PIDS lists what was started (the bus
# last), for a caller's own cleanup.

PIPEWIRE_PIDS=()

# pipewire_start DIR LOGDIR SINK: false when the pulse server does not answer
# within 10 s.
pipewire_start() {
  local dir=$1 logs=$2 sink=$3
  mkdir -p "$dir/config/pipewire/pipewire.conf.d" "$dir/state"
  mkdir -p -m 700 "$dir/xdg"
  cat >"$dir/config/pipewire/pipewire.conf.d/velmora-null-sink.conf" <<CONF
context.objects = [
  { factory = adapter
    args = {
      factory.name     = support.null-audio-sink
      node.name        = $sink
      node.description = "Null sink"
      media.class      = Audio/Sink
      audio.rate       = 48000
      audio.position   = [ FL FR ]
      object.linger    = true
    }
  }
]
CONF
  export XDG_RUNTIME_DIR="$dir/xdg" XDG_CONFIG_HOME="$dir/config" XDG_STATE_HOME="$dir/state"
  export PULSE_SERVER="unix:$dir/xdg/pulse/native"
  unset PULSE_RUNTIME_PATH PULSE_STATE_PATH PULSE_COOKIE PIPEWIRE_REMOTE PIPEWIRE_LATENCY
  # WirePlumber wants a session bus; a private one.
  dbus-daemon --session --nofork --address="unix:path=$dir/bus" >"$logs/dbus.log" 2>&1 &
  PIPEWIRE_PIDS=($!)
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"
  for _ in $(seq 50); do [ -S "$dir/bus" ] && break; sleep 0.1; done
  pipewire >"$logs/pipewire.log" 2>&1 &
  PIPEWIRE_PIDS=($! "${PIPEWIRE_PIDS[@]}")
  for _ in $(seq 50); do [ -S "$dir/xdg/pipewire-0" ] && break; sleep 0.1; done
  wireplumber >"$logs/wireplumber.log" 2>&1 &
  PIPEWIRE_PIDS=($! "${PIPEWIRE_PIDS[@]}")
  pipewire-pulse >"$logs/pipewire-pulse.log" 2>&1 &
  PIPEWIRE_PIDS=($! "${PIPEWIRE_PIDS[@]}")
  for _ in $(seq 100); do
    pactl info 2>/dev/null | grep -q "^Default Sink: $sink\$" && return 0
    sleep 0.1
  done
  return 1
}

# The pids of pipewire, pipewire-pulse and WirePlumber, for their CPU.
pipewire_daemon_pid() { echo "${PIPEWIRE_PIDS[2]}"; }
pipewire_pulse_pid() { echo "${PIPEWIRE_PIDS[0]}"; }
pipewire_session_pid() { echo "${PIPEWIRE_PIDS[1]}"; }

pipewire_stop() {
  local pid
  for pid in "${PIPEWIRE_PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${PIPEWIRE_PIDS[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  PIPEWIRE_PIDS=()
}
