#!/usr/bin/env bats
# Commands killed at chosen calls of the RCS programs: one row per command,
# kill point and signal. After the kill every archive still parses, no
# committed revision and no text of the user is gone, no lock makes the next
# command wait, and the next plain run of the command reaches what an
# uninterrupted run reaches.

load helpers
load kill_helpers

# A row is a test `@test "NAME" { row ARGUMENTS; }`, ARGUMENTS being
# SCENARIO PROGRAM MATCH NOT WHEN SIGNAL TARGET [NTH] (see kill_trial in
# kill_helpers.bash). Rows spend most of their time waiting for the second in
# which a command wrote a file to pass, so setup_file runs every row written
# on one line, a few at a time, and each test reads its row's outcome; a row
# written otherwise runs in its own test, and one marked `skip` not at all.
setup_file() {
  export KILL_REF_DIR="$BATS_FILE_TMPDIR/reference"
  mkdir -p "$KILL_REF_DIR"
  local line scenario
  local -a rows
  mapfile -t rows < <(sed -n 's/^@test ".*" { row \(.*\); }$/\1/p' "$BATS_TEST_FILENAME")
  # The uninterrupted runs first, one per scenario.
  for scenario in $(printf '%s\n' "${rows[@]}" | cut -d' ' -f1 | sort -u); do
    (reference_state "$scenario" >/dev/null) 3>&- &
  done
  wait
  for line in "${rows[@]}"; do
    eval "set -- $line"
    pool_wait "${KILL_JOBS:-3}"
    kill_trial_in "$(row_dir "$@")" "$1" "$2" "$3" "$4" "${8:-1}" "$5" "$6" "$7" &
  done
  wait
}

# row_dir ARGUMENTS: where the trial of the row with these arguments runs.
row_dir() { echo "$BATS_FILE_TMPDIR/row.$(printf '%s\n' "$@" | cksum | cut -d' ' -f1)"; }

# row ARGUMENTS: the row's trial passes when the next plain run of the
# command got everything back. A row setup_file did not run (a test chosen
# by name) runs here.
row() {
  local dir
  dir=$(row_dir "$@")
  [ -e "$dir/outcome" ] ||
    kill_trial_in "$dir" "$1" "$2" "$3" "$4" "${8:-1}" "$5" "$6" "$7"
  case $(cat "$dir/outcome") in
    recovered) ;;
    *)
      echo "outcome: $(cat "$dir/outcome")"
      cat "$dir/notes"
      return 1
      ;;
  esac
}

# commit: a.c modified, b.c removed, n.c added (in that order).
@test "commit: after rcs -l of a.c, SIGKILL to the group" { row commit rcs '* -l */a.c ' '' after KILL group; }
@test "commit: after rcs -l of a.c, SIGINT to the group" { row commit rcs '* -l */a.c ' '' after INT group; }
@test "commit: after rcs -l of a.c, SIGTERM to hob" { row commit rcs '* -l */a.c ' '' after TERM hob; }
@test "commit: after ci of a.c, before co, SIGKILL to the group" {
  row commit ci '*/a.c ' '' after KILL group
}
@test "commit: after ci of a.c, before co, SIGINT to the group" {
  row commit ci '*/a.c ' '' after INT group
}
@test "commit: after ci of a.c, before co, SIGTERM to hob" { row commit ci '*/a.c ' '' after TERM hob; }
@test "commit: SIGKILL to hob as ci of a.c starts (ci finishes alone)" {
  row commit ci '*/a.c ' '' before KILL hob
}
@test "commit: after co of a.c (before b.c's removal), SIGKILL to the group" {
  row commit co '*/a.c ' '* -p *' after KILL group
}
@test "commit: after co of a.c (before b.c's removal), SIGINT to the group" { row commit co '*/a.c ' '* -p *' after INT group; }
@test "commit: after co of a.c (before b.c's removal), SIGTERM to hob" { row commit co '*/a.c ' '* -p *' after TERM hob; }
@test "commit: after b.c's removal, before rcs -i of n.c, SIGKILL to the group" { row commit rcs '* -i *' '' before KILL group; }
@test "commit: after b.c's removal, before rcs -i of n.c, SIGINT to the group" { row commit rcs '* -i *' '' before INT group; }
@test "commit: after b.c's removal, before rcs -i of n.c, SIGKILL to hob" { row commit rcs '* -i *' '' before KILL hob; }
@test "commit: after rcs -i of n.c, SIGKILL to the group" { row commit rcs '* -i *' '' after KILL group; }
@test "commit: after rcs -i of n.c, SIGINT to the group" { row commit rcs '* -i *' '' after INT group; }
@test "commit: after rcs -i of n.c, SIGTERM to hob" { row commit rcs '* -i *' '' after TERM hob; }
@test "commit: after ci of n.c, before co, SIGKILL to the group" { row commit ci '*/n.c ' '' after KILL group; }
@test "commit: after ci of n.c, before co, SIGINT to the group" { row commit ci '*/n.c ' '' after INT group; }
@test "commit: after ci of n.c, before co, SIGTERM to hob" { row commit ci '*/n.c ' '' after TERM hob; }
@test "commit: after co of n.c, SIGKILL to the group" {
  row commit co '*/n.c ' '* -p *' after KILL group
}
@test "commit: after co of n.c, SIGINT to the group" { row commit co '*/n.c ' '* -p *' after INT group; }
@test "commit: after co of n.c, SIGTERM to hob" { row commit co '*/n.c ' '* -p *' after TERM hob; }

# update: a.c merges cleanly, b.c is checked out, c.c merges with a conflict.
@test "update: after rcsmerge of a.c, SIGKILL to the group" { row update rcsmerge '*/a.c ' '' after KILL group; }
@test "update: after rcsmerge of a.c, SIGINT to the group" { row update rcsmerge '*/a.c ' '' after INT group; }
@test "update: after rcsmerge of a.c, SIGTERM to hob" { row update rcsmerge '*/a.c ' '' after TERM hob; }
@test "update: after rcsmerge of c.c (a conflict), SIGKILL to the group" { row update rcsmerge '*/c.c ' '' after KILL group; }
@test "update: after rcsmerge of c.c (a conflict), SIGINT to the group" { row update rcsmerge '*/c.c ' '' after INT group; }
@test "update: after rcsmerge of c.c (a conflict), SIGTERM to hob" { row update rcsmerge '*/c.c ' '' after TERM hob; }
@test "update: SIGKILL to hob as rcsmerge of c.c starts (rcsmerge finishes alone)" { row update rcsmerge '*/c.c ' '' before KILL hob; }
@test "update: while co writes b.c, SIGKILL to the group" { row update co '*/b.c *' '* -p *' during KILL group; }
@test "update: while co writes b.c, SIGINT to the group" { row update co '*/b.c *' '* -p *' during INT group; }
@test "update: while co writes b.c, SIGTERM to the group" { row update co '*/b.c *' '* -p *' during TERM group; }

# tag and rtag: proj and proj/sub, one rcs run per directory and revision.
@test "tag: after the first rcs -N, SIGKILL to the group" { row tag rcs '* -NT1:*' '' after KILL group; }
@test "tag: after the first rcs -N, SIGINT to the group" { row tag rcs '* -NT1:*' '' after INT group; }
@test "tag: after the first rcs -N, SIGTERM to hob" { row tag rcs '* -NT1:*' '' after TERM hob; }
@test "rtag: after the first rcs -N, SIGKILL to the group" { row rtag rcs '* -NR1:*' '' after KILL group; }
@test "rtag: after the first rcs -N, SIGINT to the group" { row rtag rcs '* -NR1:*' '' after INT group; }
@test "rtag: after the first rcs -N, SIGTERM to hob" { row rtag rcs '* -NR1:*' '' after TERM hob; }

# import: a second release over the first; the vendor's tree stays as it is.
@test "import: after the first vendor ci, SIGKILL to the group" { row import ci '*' '' after KILL group; }
@test "import: after the first vendor ci, SIGINT to the group" { row import ci '*' '' after INT group; }
@test "import: after the first vendor ci, SIGTERM to hob" { row import ci '*' '' after TERM hob; }

# checkout of proj and proj/sub into a new working directory.
@test "checkout: after the first co, SIGKILL to the group" { row checkout co '*' '* -p *' after KILL group; }
@test "checkout: after the first co, SIGINT to the group" { row checkout co '*' '* -p *' after INT group; }
@test "checkout: after the first co, SIGTERM to hob" { row checkout co '*' '* -p *' after TERM hob; }
