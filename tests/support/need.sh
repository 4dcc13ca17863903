# shellcheck shell=bash
# A test that needs something the build itself does not (a server, a
# validator, Wine, the locale sources) is skipped where it is missing, as in
# a distribution's build chroot: it exits 77, which ctest counts as skipped
# (the test's SKIP_RETURN_CODE). The full test command installs all of it and
# sets VELMORA_REQUIRE_TOOLS=1: there a missing one fails the test instead, so
# that a skip never hides a test that should have run.
#   source tests/support/need.sh
#   need_programs PROGRAM...        in PATH
#   need_python_modules PYTHON MODULE...
#                                   importable by that python3, the one the
#                                   test runs
#   need_files FILE...              present (a package's data)

# need_missing WHAT...: skips the test, or fails it, for the things named.
need_missing() {
  [ "$#" -eq 0 ] && return 0
  if [ "${VELMORA_REQUIRE_TOOLS:-0}" != 0 ]; then
    printf 'FAIL: missing %s (scripts/setup.sh installs it); VELMORA_REQUIRE_TOOLS asks for every test to run\n' \
      "$*" >&2
    exit 1
  fi
  printf 'SKIPPED: missing %s (scripts/setup.sh installs it)\n' "$*" >&2
  exit 77
}

# need_each CHECK ITEM...: skips or fails for the items that CHECK ITEM
# does not accept.
need_each() {
  local check=$1 missing=() item
  shift
  for item in "$@"; do
    "$check" "$item" >/dev/null 2>&1 || missing+=("$item")
  done
  need_missing "${missing[@]}"
}

need__program() { command -v "$1"; }
need__python_module() { "$NEED_PYTHON" -c "import $1"; }
need__file() { [ -e "$1" ]; }

need_programs() { need_each need__program "$@"; }
need_python_modules() {
  local python=$1
  shift
  need_programs "$python"
  NEED_PYTHON=$python need_each need__python_module "$@"
}
need_files() { need_each need__file "$@"; }
