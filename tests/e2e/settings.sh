#!/usr/bin/env bash
# Where the real binary keeps its settings, and what it does with odd
# things at the settings path:
#  - a copy in a folder it cannot write (an installed copy) keeps them in
#    $XDG_CONFIG_HOME/velmora/velmora.INI (~/.config/... without it), reads
#    them back at the next start, and touches nothing beside itself;
#  - so does a copy installed in a folder it can write (the bin folder of a
#    prefix that holds the menu entry), whatever stands beside it;
#  - a copy in a writable folder, or in one that holds its settings file,
#    uses the file beside it exactly as before;
#  - a program file replaced while it runs still saves beside its own path;
#  - a FIFO or a link to /dev/zero at the settings path neither hangs the
#    start nor gets written through.
# SETTINGS_SCENARIOS (names below, blank separated) runs a part only.
#
# As root a read-only folder is a read-only bind mount, made in a mount
# namespace of this script's own so that nothing outlives it; where that
# cannot be had the test is skipped (77).
if [ "$(id -u)" = 0 ] && [ -z "${VELMORA_E2E_OWN_MOUNTS:-}" ] &&
  unshare --mount --propagation private true 2>/dev/null; then
  VELMORA_E2E_OWN_MOUNTS=1 exec unshare --mount --propagation private bash "$0" "$@"
fi

source "$(dirname "$0")/lib.sh"
e2e_setup "$@"

layout=$(setxkbmap -query | awk '/^layout:/ {print $2}')
[ "$layout" = us ] || e2e_fail "the X server's keyboard layout is '$layout', these tests need 'us'"

# Nothing of these runs may reach the real home folder.
export HOME="$E2E_TMP/home"
mkdir -p "$HOME"
unset XDG_CONFIG_HOME

READ_ONLY=()
# Writable again at the end, so the temporary folder can be removed.
writable_again() {
  local folder
  for folder in "${READ_ONLY[@]}"; do
    if [ "$(id -u)" = 0 ]; then umount "$folder"; else chmod u+w "$folder"; fi
  done
}
E2E_CLEANUP_HOOKS+=(writable_again)

# read_only FOLDER: files can no longer be made or changed in FOLDER, not
# even by root.
read_only() {
  READ_ONLY+=("$1")
  if [ "$(id -u)" = 0 ]; then
    if [ -z "${VELMORA_E2E_OWN_MOUNTS:-}" ]; then
      e2e_log "SKIPPED: no mount namespace of our own for a read-only folder"
      exit 77
    fi
    mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" || {
      e2e_log "SKIPPED: cannot mount $1 read-only"
      exit 77
    }
  else
    chmod a-w "$1"
  fi
  if touch "$1/probe" 2>/dev/null; then e2e_fail "$1 is still writable"; fi
}

# new_folder [SETTINGS]: a fresh folder holding a copy of the binary (and
# SETTINGS as its settings file), for e2e_start_app --same-dir.
new_folder() {
  APP_DIR=$(mktemp -d "$E2E_TMP/app.XXXXXX")
  cp "$E2E_BIN" "$APP_DIR/velmora"
  [ $# -eq 0 ] || printf '%s' "$1" >"$APP_DIR/velmora.INI"
}

# panel GEOMETRY OUT: the panel as the window shows it now.
panel() {
  e2e_grab "$E2E_TMP/panel-shot.rgb" || e2e_fail "screenshot failed"
  e2e_crop "$E2E_TMP/panel-shot.rgb" "$1" "$2"
}

# step NAME KEY GEOMETRY: a key that changes the panel at GEOMETRY; waits
# for the change.
step() {
  panel "$3" "$E2E_TMP/before-step.rgb"
  xdotool key "$2"
  e2e_wait_panel_change "$1" "$3" "$E2E_TMP/before-step.rgb"
}

# expect_file FILE CONTENT: FILE holds exactly CONTENT, byte for byte.
expect_file() {
  [ -f "$1" ] || e2e_fail "$1 does not exist"
  cmp -s "$1" <(printf '%s' "$2") ||
    e2e_fail "$1 holds $(od -c "$1" | head -n 20)"$'\n'"expected $(printf '%s' "$2" | od -c | head -n 20)"
}

expect_missing() { [ ! -e "$1" ] && [ ! -L "$1" ] || e2e_fail "$1 exists: $(ls -la "$1")"; }

# An installed copy: its folder cannot be written and holds no settings.
scenario_installed() {
  new_folder
  read_only "$APP_DIR"
  local install=$APP_DIR

  # Without XDG_CONFIG_HOME: ~/.config/velmora/velmora.INI.
  e2e_start_app --same-dir
  step installed-octave-5 equal "$E2E_PANEL_OCTAVE"
  step installed-instrument-1 Next "$E2E_PANEL_INSTRUMENT"
  panel "$E2E_PANEL_OCTAVE" "$E2E_TMP/octave5.rgb"
  panel "$E2E_PANEL_INSTRUMENT" "$E2E_TMP/instrument1.rgb"
  e2e_quit
  expect_file "$HOME/.config/velmora/velmora.INI" $'[Main]\nOctave=5\nInstrument=1\n'
  [ "$(stat -c %a "$HOME/.config/velmora")" = 700 ] || e2e_fail "the new settings folder is not the user's alone"
  expect_missing "$install/velmora.INI"

  # The next start reads them back.
  e2e_start_app --same-dir
  e2e_wait_panel_equals installed-restored-octave "$E2E_PANEL_OCTAVE" "$E2E_TMP/octave5.rgb"
  e2e_wait_panel_equals installed-restored-instrument "$E2E_PANEL_INSTRUMENT" "$E2E_TMP/instrument1.rgb"
  step installed-octave-6 equal "$E2E_PANEL_OCTAVE"
  panel "$E2E_PANEL_OCTAVE" "$E2E_TMP/octave6.rgb"
  e2e_quit
  expect_file "$HOME/.config/velmora/velmora.INI" $'[Main]\nOctave=6\nInstrument=1\n'

  # With XDG_CONFIG_HOME: the file there (CR line ends and all), the one in
  # ~/.config untouched.
  local xdg="$E2E_TMP/xdg"
  mkdir -p "$xdg/velmora"
  printf '; mine\r\n[Main]\r\nOctave=5\r' >"$xdg/velmora/velmora.INI"
  e2e_start_app --same-dir --env "XDG_CONFIG_HOME=$xdg"
  e2e_wait_panel_equals installed-xdg-restored "$E2E_PANEL_OCTAVE" "$E2E_TMP/octave5.rgb"
  step installed-xdg-instrument-1 Next "$E2E_PANEL_INSTRUMENT"
  e2e_quit
  expect_file "$xdg/velmora/velmora.INI" $'; mine\r\n[Main]\r\nOctave=5\rInstrument=1\r\n'
  expect_file "$HOME/.config/velmora/velmora.INI" $'[Main]\nOctave=6\nInstrument=1\n'
  expect_missing "$install/velmora.INI"
}

# An installed copy in a folder it can write, as /usr/bin is for root or
# ~/.local/bin for its user: the bin folder of a prefix that holds the menu
# entry. Its settings still go to the user's folder, and a file beside it
# (left by an older version) is neither read nor written.
scenario_installed_writable() {
  local prefix="$E2E_TMP/prefix"
  mkdir -p "$prefix/bin" "$prefix/share/applications"
  : >"$prefix/share/applications/${VELMORA_APP_ID:?the application ID, from CMake}.desktop"
  APP_DIR="$prefix/bin"
  cp "$E2E_BIN" "$APP_DIR/velmora"
  printf '[Main]\nOctave=2\nInstrument=7\n' >"$APP_DIR/velmora.INI"
  local xdg="$E2E_TMP/xdg-installed"
  e2e_start_app --same-dir --env "XDG_CONFIG_HOME=$xdg"
  step installed-writable-octave-5 equal "$E2E_PANEL_OCTAVE"
  e2e_quit
  expect_file "$xdg/velmora/velmora.INI" $'[Main]\nOctave=5\nInstrument=0\n'
  expect_file "$APP_DIR/velmora.INI" $'[Main]\nOctave=2\nInstrument=7\n'
}

# A copy in a writable folder with its settings file: that file, as before;
# nothing in the user's settings folder.
scenario_portable() {
  local xdg="$E2E_TMP/xdg-portable"
  new_folder $'; mine\n[Main]\nOctave=2\nInstrument=7\n[MIDI]\nOutput=none\n'
  e2e_start_app --same-dir --env "XDG_CONFIG_HOME=$xdg"
  panel "$E2E_PANEL_OCTAVE" "$E2E_TMP/octave2.rgb"
  panel "$E2E_PANEL_INSTRUMENT" "$E2E_TMP/instrument7.rgb"
  step portable-octave-3 equal "$E2E_PANEL_OCTAVE"
  e2e_quit
  expect_file "$APP_DIR/velmora.INI" $'; mine\n[Main]\nOctave=3\nInstrument=7\n[MIDI]\nOutput=none\n'
  expect_missing "$xdg/velmora"
  expect_missing "$HOME/.config/velmora"

  # A read-only folder that holds the file: read from there, and nothing is
  # saved anywhere.
  new_folder $'[Main]\nOctave=2\nInstrument=7\n'
  read_only "$APP_DIR"
  e2e_start_app --same-dir --env "XDG_CONFIG_HOME=$xdg"
  e2e_wait_panel_equals read-only-octave "$E2E_PANEL_OCTAVE" "$E2E_TMP/octave2.rgb"
  e2e_wait_panel_equals read-only-instrument "$E2E_PANEL_INSTRUMENT" "$E2E_TMP/instrument7.rgb"
  step read-only-octave-3 equal "$E2E_PANEL_OCTAVE"
  e2e_quit
  expect_file "$APP_DIR/velmora.INI" $'[Main]\nOctave=2\nInstrument=7\n'
  expect_missing "$xdg/velmora"
  expect_missing "$HOME/.config/velmora"
}

# The program file replaced while the program runs, as a rebuild or an
# upgrade does: the settings still go to the file the start read.
scenario_replaced() {
  new_folder $'[Main]\nOctave=2\n'
  e2e_start_app --same-dir
  rm "$APP_DIR/velmora"
  cp "$E2E_BIN" "$APP_DIR/velmora"
  step replaced-octave-3 equal "$E2E_PANEL_OCTAVE"
  e2e_quit
  expect_file "$APP_DIR/velmora.INI" $'[Main]\nOctave=3\nInstrument=0\n'
  local files
  files=$(cd "$APP_DIR" && ls -A)
  [ "$files" = $'velmora\nvelmora.INI' ] || e2e_fail "the folder holds:"$'\n'"$files"
}

# Things at the settings path that are no file: the window comes, the
# defaults are used, and nothing is written through them.
scenario_not_a_file() {
  new_folder
  mkfifo "$APP_DIR/velmora.INI"
  e2e_start_app --same-dir
  step fifo-octave-5 equal "$E2E_PANEL_OCTAVE"
  e2e_quit
  [ -p "$APP_DIR/velmora.INI" ] || e2e_fail "the FIFO was replaced"

  new_folder
  ln -s /dev/zero "$APP_DIR/velmora.INI"
  e2e_start_app --same-dir
  local rss
  rss=$(awk '/^VmHWM:/ {print $2}' "/proc/$APP_PID/status")
  e2e_log "peak memory with settings linked to /dev/zero: ${rss} kB"
  step zero-octave-5 equal "$E2E_PANEL_OCTAVE"
  e2e_quit
  [ "$(readlink "$APP_DIR/velmora.INI")" = /dev/zero ] || e2e_fail "the link to /dev/zero was replaced"
}

for scenario in ${SETTINGS_SCENARIOS:-replaced not_a_file portable installed installed_writable}; do
  e2e_log "--- $scenario"
  "scenario_$scenario"
done
e2e_log "passed"
