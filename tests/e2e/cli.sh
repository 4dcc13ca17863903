#!/usr/bin/env bash
# --help, --version and --list-outputs from the real binary with no display
# at all: they answer and end before the window system is touched. Without
# them the same environment makes the program fail for want of a display,
# which shows that the answers come before it is looked for.
set -euo pipefail
bin=$1
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/velmora-cli.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# A copy of its own, so no settings file is left beside the built binary.
cp "$bin" "$tmp/velmora"
no_display() { env -i PATH=/usr/bin:/bin HOME="$tmp" "$@"; }

# arguments | LANG ("-" for none) | expected exit status | first line of stdout ("-" for none)
cases=(
  "--version|-|0|Velmora 1.0"
  "/SWEDISH --version|-|0|Velmora 1.0"
  "--help|-|0|Usage: velmora [/SWEDISH | /ENGLISH]"
  "-h|-|0|Usage: velmora [/SWEDISH | /ENGLISH]"
  "--help /other|sv_SE.UTF-8|0|Användning: velmora [/SWEDISH | /ENGLISH]"
  "/english --help|sv_SE.UTF-8|0|Usage: velmora [/SWEDISH | /ENGLISH]"
  "x --version --help|-|0|Velmora 1.0"
  "--list-outputs|-|0|Output=synth"$'\t'"the embedded synthesizer"
  "/SWEDISH --list-outputs|-|0|Output=synth"$'\t'"den inbyggda synten"
  "--help --list-outputs|-|0|Usage: velmora [/SWEDISH | /ENGLISH]"
)
for row in "${cases[@]}"; do
  IFS='|' read -r args lang want_status want_first <<<"$row"
  env=()
  [ "$lang" = - ] || env=("LANG=$lang")
  status=0
  # shellcheck disable=SC2086 # the arguments are split on purpose
  no_display "${env[@]}" "$tmp/velmora" $args >"$tmp/out" 2>"$tmp/err" </dev/null || status=$?
  [ "$status" = "$want_status" ] || fail "velmora $args: exit status $status, expected $want_status"
  first=$(head -n 1 "$tmp/out")
  [ "$first" = "$want_first" ] || fail "velmora $args: first line '$first', expected '$want_first'"
  [ ! -s "$tmp/err" ] || fail "velmora $args wrote to stderr: $(cat "$tmp/err")"
done
[ -z "$(find "$tmp" -name '*.INI')" ] || fail "a settings file was written"

# Output that cannot be written is an error, not silence.
status=0
no_display "$tmp/velmora" --help >/dev/full 2>/dev/null || status=$?
[ "$status" -eq 1 ] || fail "--help to a full device: exit status $status, expected 1"

# Without a display to open, one line and exit status 1, whichever way Qt
# looks for one; not its abort (134, and a core file).
mkdir -m 700 "$tmp/xdg"
dead=99
while [ -e "/tmp/.X11-unix/X$dead" ]; do dead=$((dead + 1)); done
english="velmora: no display to open the window on (DISPLAY, WAYLAND_DISPLAY); velmora --help lists the options"
swedish="velmora: ingen skärm att öppna fönstret på (DISPLAY, WAYLAND_DISPLAY); velmora --help visar flaggorna"
# environment ("-" for none) | the line on stderr
no_display_cases=(
  "-|$english"
  "DISPLAY=:$dead|$english"
  "QT_QPA_PLATFORM=xcb|$english"
  "QT_QPA_PLATFORM=wayland XDG_RUNTIME_DIR=$tmp/xdg|$english"
  "XDG_SESSION_TYPE=wayland XDG_RUNTIME_DIR=$tmp/xdg|$english"
  "LANG=sv_SE.UTF-8|$swedish"
  "/SWEDISH|$swedish"
)
for row in "${no_display_cases[@]}"; do
  IFS='|' read -r settings want <<<"$row"
  env=() args=()
  # shellcheck disable=SC2206 # the settings are split on purpose
  [ "$settings" = - ] || { [[ $settings == /* ]] && args=($settings) || env=($settings); }
  status=0
  no_display "${env[@]}" timeout 20 "$tmp/velmora" "${args[@]}" >"$tmp/out" 2>"$tmp/err" </dev/null || status=$?
  [ "$status" -eq 1 ] || fail "no display ($settings): exit status $status, expected 1"
  [ "$(cat "$tmp/err")" = "$want" ] || fail "no display ($settings): stderr '$(cat "$tmp/err")', expected '$want'"
  [ ! -s "$tmp/out" ] || fail "no display ($settings) wrote to stdout: $(cat "$tmp/out")"
done

# Qt's offscreen platform needs no display: the program runs, and ends as
# usual on SIGTERM once it handles it.
printf '[MIDI]\nOutput=none\n' >"$tmp/velmora.INI"
env -i PATH=/usr/bin:/bin HOME="$tmp" QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$tmp/xdg" \
  "$tmp/velmora" >"$tmp/out" 2>&1 </dev/null &
pid=$!
takes_sigterm() {
  local mask
  mask=$(awk '/^SigCgt:/ {print $2}' "/proc/$pid/status" 2>/dev/null) || return 1
  [ -n "$mask" ] && (((0x$mask >> 14) & 1))
}
for _ in $(seq 400); do
  takes_sigterm && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
if takes_sigterm; then
  kill -TERM "$pid"
  status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "offscreen: exit status $status after SIGTERM, expected 0: $(cat "$tmp/out")"
else
  kill -KILL "$pid" 2>/dev/null || true
  status=0
  wait "$pid" || status=$?
  fail "offscreen: velmora never came to handle SIGTERM (exit status $status): $(cat "$tmp/out")"
fi

[ "$failures" -eq 0 ] || exit 1
echo "passed"
