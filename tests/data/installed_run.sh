#!/usr/bin/env bash
# The installed binary, started from its staging prefix made read-only as
# /usr is for a user: it shows its fixed-size window with its icon, and
# Ctrl+Q ends it cleanly.
source "$(dirname "$0")/../e2e/lib.sh"
stage=$1
e2e_setup "$stage/bin/velmora"
need_programs xprop

# Read-only for real: root ignores permission bits, so it gets a read-only
# bind mount in a mount namespace of the program's own; anyone else, a
# prefix without write permission.
run_read_only() {
  if [ "$(id -u)" -eq 0 ]; then
    # shellcheck disable=SC2016 # expanded by the inner shell
    exec unshare --mount sh -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && shift && exec "$@"' \
      sh "$stage" "$@"
  else
    chmod -R a-w "$stage"
    exec "$@"
  fi
}
if [ "$(id -u)" -ne 0 ]; then
  E2E_CLEANUP_HOOKS+=(restore_write)
  restore_write() { chmod -R u+w "$stage"; }
fi

home="$E2E_TMP/home"
mkdir -p "$home"
E2E_APP_COUNT=1
(cd / && HOME=$home XDG_CONFIG_HOME=$home/config run_read_only "$stage/bin/velmora") >"$E2E_OUT/app-1.log" 2>&1 &
APP_PID=$!
E2E_PIDS+=("$APP_PID")
e2e_wait_for 20 "the window of the installed velmora" e2e__find_window
e2e__read_geometry
e2e_wait_for 10 "the first paint of the keys" e2e__painted
e2e_shot installed-window

# The prefix really is read-only for the program.
if [ "$(id -u)" -eq 0 ]; then
  options=$(awk -v m="$stage" '$5 == m {print $6}' "/proc/$APP_PID/mountinfo")
  [[ $options == ro* ]] || e2e_fail "$stage is not mounted read-only for velmora: '$options'"
fi

hints=$(xprop -id "$APP_WID" WM_NORMAL_HINTS WM_CLASS _NET_WM_ICON)
# The icons' pictures in characters are left out.
grep -v '^[[:space:]]' <<<"$hints" >"$E2E_OUT/xprop.txt"
grep -o 'Icon ([0-9]* x [0-9]*)' <<<"$hints" >>"$E2E_OUT/xprop.txt" || true
grep 'size' <<<"$hints" >>"$E2E_OUT/xprop.txt" || true
e2e_log "window properties: $(tr '\n' ' ' <"$E2E_OUT/xprop.txt")"
# Fixed size: the window manager is told it can be neither smaller nor larger.
min=$(sed -n 's/.*program specified minimum size: \([0-9]* by [0-9]*\).*/\1/p' <<<"$hints")
max=$(sed -n 's/.*program specified maximum size: \([0-9]* by [0-9]*\).*/\1/p' <<<"$hints")
[ -n "$min" ] && [ "$min" = "$max" ] && [ "$min" = "$APP_W by $APP_H" ] ||
  e2e_fail "not of fixed size $APP_W by $APP_H: minimum '$min', maximum '$max'"
# Its class names its menu entry on X11 (StartupWMClass there).
grep -q 'WM_CLASS(STRING) = "velmora", "velmora"' "$E2E_OUT/xprop.txt" ||
  e2e_fail "WM_CLASS is not velmora: $(grep WM_CLASS "$E2E_OUT/xprop.txt")"
# The icon, built into the executable, in the sizes a desktop uses (xprop
# reads no further than 128 x 128).
for size in 16 32 48 128; do
  grep -q "Icon ($size x $size)" <<<"$hints" || e2e_fail "the window has no $size x $size icon"
done

e2e_quit
[ -z "$(find "$stage" -newer "$E2E_OUT/app-1.log" -print -quit)" ] || e2e_fail "something was written under $stage"
e2e_log "passed"
