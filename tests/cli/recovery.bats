#!/usr/bin/env bats
# After a command is killed part-way, the next plain command gets on with the
# work: new archives appear whole or not at all, and what an interrupted
# commit left behind is cleared.

load helpers

setup() {
  common_setup
  make_archive proj a.c "a1
"
  checkout_workdir w proj
  cd w
}

# kill_commit_in_ci: runs `hob commit -m new` with a ci that kills the whole
# command (hob included) as soon as it starts.
kill_commit_in_ci() {
  fake_rcs_bin "$BATS_TEST_TMPDIR/bin" ci 'kill -KILL $PPID; exit 1'
  RCSBIN="$BATS_TEST_TMPDIR/bin" run "$HOB_BIN" commit -m new
  [ "$status" -eq 137 ]
}

@test "a commit killed before the first check-in of a new file leaves no archive; the next commit adds it" {
  printf 'n1\n' > n.c
  hob -Q add n.c
  kill_commit_in_ci
  # Nobody sees a half-made archive.
  [ ! -e "$REPO/proj/RCS/n.c" ]
  # The next command clears the dead command's locks.
  run hob -q update
  [ "$status" -eq 0 ]
  [[ "${lines[0]}" == "hob update: removed stale lock $REPO/proj/#hoblock (process "*" no longer runs)" ]]
  [ "${lines[-1]}" = "A n.c" ]
  run hob commit -m new
  [ "$status" -eq 0 ]
  [ "$(RCSINIT=-x co -q -p "$REPO/proj/RCS/n.c")" = n1 ]
  # Nothing of the interrupted run is left beside the archives.
  [ "$(ls -A "$REPO/proj/RCS")" = "a.c
n.c" ]
}

@test "an archive without revisions left in place by an older interruption is cleared by add and commit" {
  printf 'n1\n' > n.c
  (cd "$REPO/proj" && RCSINIT=-x rcs -q -i -t-x RCS/n.c </dev/null)
  run hob add n.c
  [ "$status" -eq 0 ]
  run hob commit -m new
  [ "$status" -eq 0 ]
  [[ "$output" == *"hob commit: removing $REPO/proj/RCS/n.c, an archive without revisions left by an interrupted commit"* ]]
  [ "$(RCSINIT=-x co -q -p "$REPO/proj/RCS/n.c")" = n1 ]
  run hob -q update
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
}
