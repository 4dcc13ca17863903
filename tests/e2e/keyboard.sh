#!/usr/bin/env bash
# Playing with the computer keyboard, through the real X11 key events: the
# note keys light their on-screen key while held, the octave and instrument
# keys change the panels and end up in the settings file.
source "$(dirname "$0")/lib.sh"
e2e_setup "$@"

# xdotool names keys by keysym; "equal" is the key that carries "+" only on
# a US layout.
layout=$(setxkbmap -query | awk '/^layout:/ {print $2}')
[ "$layout" = us ] || e2e_fail "the X server's keyboard layout is '$layout', these tests need 'us'"
[[ $(xset q) =~ auto\ repeat:\ *on ]] || e2e_fail "X11 auto-repeat is off"

e2e_start_app

# --- Note keys: held, exactly their key is lit; released, all idle. --------
# keysym, with Shift?, on-screen key
note_keys=(
  "c 0 C" "d 0 D" "e 0 E" "f 0 F" "g 0 G" "a 0 A" "b 0 B"
  "c 1 C#" "d 1 D#" "f 1 F#" "g 1 G#" "a 1 A#"
)
for row in "${note_keys[@]}"; do
  read -r keysym shifted key <<<"$row"
  name="held-${key/\#/s}"
  if [ "$shifted" = 1 ]; then
    xdotool keydown shift keydown "$keysym"
    e2e_wait_keys "$name" 5 "$key"
    # The letter goes up before Shift: released the other way round, the
    # release would be that of the white key.
    xdotool keyup "$keysym" keyup shift
  else
    xdotool keydown "$keysym"
    e2e_wait_keys "$name" 5 "$key"
    xdotool keyup "$keysym"
  fi
  e2e_wait_keys "released-${key/\#/s}" 5
done

# --- Combinations that play nothing. ---------------------------------------
# Each is followed by a plain C: once C shows lit, the combination has been
# handled, and nothing else may be lit.
for combo in shift+e shift+b ctrl+c ctrl+d; do
  xdotool key "$combo"
  xdotool keydown c
  e2e_wait_keys "after-${combo/+/-}" 5 C
  xdotool keyup c
  e2e_wait_keys "after-${combo/+/-}-released" 5
done

# --- Auto-repeat: a held key stays lit through the repeats and goes idle at
# the real release. The X server repeats after 660 ms, every 40 ms.
xdotool keydown g
e2e_wait_keys held-G-repeat-start 5 G
hold_until=$(($(e2e_now_ms) + 1500))
polls=0
while (($(e2e_now_ms) < hold_until)); do
  e2e_grab "$E2E_TMP/repeat.rgb" || e2e_fail "screenshot failed"
  why=$(e2e_keys_state "$E2E_TMP/repeat.rgb" G) || e2e_fail "while G auto-repeats: $why"
  polls=$((polls + 1))
done
e2e_shot held-G-repeating
xdotool keyup g
e2e_wait_keys released-G-repeat 5
e2e_log "G stayed lit in $polls screenshots during auto-repeat"

# --- Octave and instrument keys: each step changes its panel; the way back
# shows the earlier picture again.
e2e_grab "$E2E_TMP/start.rgb" || e2e_fail "screenshot failed"
e2e_crop "$E2E_TMP/start.rgb" "$E2E_PANEL_OCTAVE" "$E2E_TMP/octave4.rgb"
e2e_crop "$E2E_TMP/start.rgb" "$E2E_PANEL_INSTRUMENT" "$E2E_TMP/instrument0.rgb"

cp "$E2E_TMP/octave4.rgb" "$E2E_TMP/octave.rgb"
xdotool key equal
e2e_wait_panel_change octave-5 "$E2E_PANEL_OCTAVE" "$E2E_TMP/octave.rgb"
cp "$E2E_TMP/octave.rgb" "$E2E_TMP/octave5.rgb"
xdotool key KP_Add
e2e_wait_panel_change octave-6 "$E2E_PANEL_OCTAVE" "$E2E_TMP/octave.rgb"
xdotool key minus
e2e_wait_panel_equals octave-5-again "$E2E_PANEL_OCTAVE" "$E2E_TMP/octave5.rgb"
xdotool key KP_Subtract
e2e_wait_panel_equals octave-4-again "$E2E_PANEL_OCTAVE" "$E2E_TMP/octave4.rgb"
xdotool key equal
e2e_wait_panel_equals octave-5-final "$E2E_PANEL_OCTAVE" "$E2E_TMP/octave5.rgb"

# Shift with the "=" key types "+", which is not the octave key: no change.
xdotool key shift+equal
xdotool keydown c
e2e_wait_keys after-shift-equal 5 C
e2e_crop "$E2E_TMP/poll.rgb" "$E2E_PANEL_OCTAVE" "$E2E_TMP/octave.rgb"
xdotool keyup c
e2e_wait_keys after-shift-equal-released 5
cmp -s "$E2E_TMP/octave.rgb" "$E2E_TMP/octave5.rgb" || e2e_fail "Shift+= changed the octave panel"

cp "$E2E_TMP/instrument0.rgb" "$E2E_TMP/instrument.rgb"
xdotool key Page_Down
e2e_wait_panel_change instrument-1 "$E2E_PANEL_INSTRUMENT" "$E2E_TMP/instrument.rgb"
xdotool key Page_Up
e2e_wait_panel_equals instrument-0-again "$E2E_PANEL_INSTRUMENT" "$E2E_TMP/instrument0.rgb"
cp "$E2E_TMP/instrument0.rgb" "$E2E_TMP/instrument.rgb"
xdotool key Page_Up
e2e_wait_panel_change instrument-127 "$E2E_PANEL_INSTRUMENT" "$E2E_TMP/instrument.rgb"
cp "$E2E_TMP/instrument.rgb" "$E2E_TMP/instrument127.rgb"

e2e_quit
e2e_expect_ini Main Octave 5
e2e_expect_ini Main Instrument 127

# --- The next start reads them back: the same panels as before the end. -----
e2e_start_app --same-dir
e2e_wait_panel_equals restart-octave-5 "$E2E_PANEL_OCTAVE" "$E2E_TMP/octave5.rgb"
e2e_wait_panel_equals restart-instrument-127 "$E2E_PANEL_INSTRUMENT" "$E2E_TMP/instrument127.rgb"
e2e_quit
e2e_expect_ini Main Octave 5
e2e_expect_ini Main Instrument 127

# --- A held key repeats only with the modifiers of its first press: X keeps
# repeating C after Shift goes down, now as Shift+C, which must not play C#;
# V repeated with Ctrl must not start the song.
# watch_only NAME SECONDS LIT...: every screenshot for SECONDS shows
# exactly the keys named lit.
watch_only() {
  local name=$1 until=$(($(e2e_now_ms) + $2 * 1000)) why
  shift 2
  while (($(e2e_now_ms) < until)); do
    e2e_grab "$E2E_TMP/watch.rgb" || e2e_fail "screenshot failed"
    if ! why=$(e2e_keys_state "$E2E_TMP/watch.rgb" "$@"); then
      e2e_keep "$E2E_TMP/watch.rgb" "$name"
      e2e_fail "$name: $why"
    fi
  done
}

e2e_start_app
e2e_clipboard '$-MIDI-$ C'
xdotool keydown c
e2e_wait_keys repeat-C-held 5 C
sleep 1 # the repeats have begun
xdotool keydown shift
watch_only repeat-C-with-Shift 1 C
xdotool keyup shift
sleep 0.3
xdotool keyup c
e2e_wait_keys repeat-C-released 5

xdotool keydown v
sleep 1
xdotool keydown ctrl
watch_only repeat-V-with-Ctrl 1
xdotool keyup ctrl keyup v
e2e_quit

# --- Layout groups: with a non-Latin group active the letter keys play the
# Latin letter of their key; Latin layouts keep their printed letters.
# layouts | keysym xdotool types | the key that must light
layout_keys=(
  "ru|Cyrillic_es|C"
  "ru|Cyrillic_ve|D"
  "gr|Greek_psi|C"
  "il|hebrew_shin|A"
  "ru,us|Cyrillic_a|F"
  # The first Latin group decides, not the US places: with French behind
  # Russian, the key of US Q carries A.
  "ru,fr|Cyrillic_shorti|A"
  "fr|a|A"
  "de|y|"
)
# Wine quirk: Wine gives letter keys their virtual-key codes from its own
# tables of X keyboards, and gave none to the Cyrillic keys once the layout
# changed under it; Windows takes them from the key's place whatever the
# layout. The Linux window is what this part tests.
[ -n "${VELMORA_E2E_WINE:-}" ] && layout_keys=()
e2e_start_app
for row in "${layout_keys[@]}"; do
  IFS='|' read -r layouts keysym key <<<"$row"
  # The program follows a change of the keymap while it runs.
  setxkbmap -layout "$layouts" || e2e_fail "setxkbmap $layouts failed"
  name="layout-${layouts/,/-}-$keysym"
  xdotool keydown "$keysym"
  if [ -n "$key" ]; then
    e2e_wait_keys "$name-held" 5 "$key"
  else
    sleep 0.3
    e2e_shot "$name-held"
    e2e_grab "$E2E_TMP/none.rgb" && why=$(e2e_keys_state "$E2E_TMP/none.rgb") || e2e_fail "$name: $why"
  fi
  xdotool keyup "$keysym"
  e2e_wait_keys "$name-released" 5
  if [ "$keysym" = Cyrillic_es ] && [ "$layouts" = ru ]; then
    # Ctrl with the key of V plays the clipboard.
    e2e_clipboard '$-MIDI-$ C'
    xdotool key ctrl+Cyrillic_em
    e2e_wait_keys "$name-ctrl-v-song" 5 C
    e2e_wait_keys "$name-ctrl-v-song-end" 5
  fi
done
e2e_quit

# --- Ctrl+Q quits by the key's place where no layout has Latin letters:
# Russian puts a Cyrillic letter on it, Greek a semicolon. xdotool sends the
# key by its code, 24, the key of Q.
if [ -z "${VELMORA_E2E_WINE:-}" ]; then
  for layouts in ru gr; do
    e2e_start_app --ini $'[Main]\nOctave=3'
    setxkbmap -layout "$layouts" || e2e_fail "setxkbmap $layouts failed"
    xdotool key ctrl+24
    e2e_wait_for 10 "Ctrl+Q to end velmora with the layout $layouts" e2e_gone "$APP_PID"
    wait "$APP_PID" || e2e_fail "velmora ended with an error after Ctrl+Q with the layout $layouts"
    e2e_expect_ini Main Octave 3
    setxkbmap -layout us
  done
fi
setxkbmap -layout us
e2e_log "passed"
