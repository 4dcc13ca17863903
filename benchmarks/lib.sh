# shellcheck shell=bash
# Helpers shared by the benchmark scripts: source "$here/lib.sh".

# Ended, or a zombie waiting for init to reap it.
gone() {
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) || return 0
  [ -z "$state" ] || [ "$state" = Z ]
}

# wait_gone PID TENTHS: true once PID is gone, false when TENTHS tenths of a
# second pass first.
wait_gone() {
  local pid=$1 tenths=$2
  for _ in $(seq "$tenths"); do
    gone "$pid" && return 0
    sleep 0.1
  done
  return 1
}

# field NAME TEXT: the number after "NAME=" in a probe's output line.
field() { sed -n "s/.*\\b$1=\\([0-9.]*\\).*/\\1/p" <<<"$2"; }

# summary WIDTH: min / median / max of the numbers on stdin, in columns
# WIDTH wide.
summary() {
  sort -n | awk -v w="$1" '{ v[NR] = $1 } END {
    if (NR == 0) { print "-"; exit }
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%*.1f %*.1f %*.1f", w, v[1], w, m, w, v[NR] }'
}

# large_song FILE MEGABYTES WORDS: a song of MEGABYTES MiB of one byte that
# is no note (0x80, no UTF-8 either), then WORDS, to be served as the
# clipboard.
large_song() {
  {
    printf '$-MIDI-$ '
    head -c "$(($2 * 1024 * 1024))" /dev/zero | tr '\0' '\200'
    printf ' %s' "$3"
  } >"$1"
}
