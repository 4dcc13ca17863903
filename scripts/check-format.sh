#!/usr/bin/env bash
# Fails when any C or C++ source of the project differs from what
# clang-format makes of it (.clang-format), and shows where.
#   bash scripts/check-format.sh            check
#   bash scripts/check-format.sh --apply    format in place (scripts/format.sh)
# The format is clang-format 14's (other versions break some lines
# differently); CLANG_FORMAT names another binary.
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-$(command -v clang-format-14 || command -v clang-format || echo clang-format-14)}

# Every C and C++ source, NUL-separated: in a git checkout the tracked files
# and the new ones not ignored (build folders are); elsewhere (a source
# tarball) the tree without its build folders. CMake templates (*.in) are
# not C++.
sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard -- \
        '*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp' |
      while IFS= read -r -d '' f; do [ -f "$f" ] && printf '%s\0' "$f"; done
  else
    find . -type d \( -name 'build*' -o -name .git \) -prune -o -type f \( -name '*.c' -o -name '*.cc' \
      -o -name '*.cpp' -o -name '*.cxx' -o -name '*.h' -o -name '*.hh' -o -name '*.hpp' \) -print0 | sort -z
  fi
}

if [ "${1:-}" = --apply ]; then
  sources | xargs -0 -r "$clang_format" -i
  exit 0
fi
status=0
while IFS= read -r -d '' file; do
  "$clang_format" --dry-run --Werror "$file" || status=1
done < <(sources)
[ "$status" = 0 ] || echo "Formatting differs: bash scripts/format.sh applies it." >&2
exit "$status"
