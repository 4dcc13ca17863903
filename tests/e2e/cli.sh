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

# The control: without an option and without a display, the program fails.
status=0
no_display timeout 20 "$tmp/velmora" >"$tmp/out" 2>&1 </dev/null || status=$?
[ "$status" -ne 0 ] && [ "$status" -ne 124 ] || fail "without a display velmora gave exit status $status"

[ "$failures" -eq 0 ] || exit 1
echo "passed"
