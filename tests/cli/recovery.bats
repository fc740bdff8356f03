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

# rlog's lock lines of proj/RCS/a.c ("" when none).
archive_locks() { RCSINIT=-x rlog -h "$REPO/proj/RCS/a.c" | sed -n '/^locks:/,/^access list:/p' | sed '1d;$d'; }

@test "a revision lock left by a killed commit is cleared by the next commit, with a warning" {
  printf 'a2\n' > a.c
  kill_commit_in_ci
  [ "$(archive_locks)" = "	tester: 1.1" ]
  # Another user commits the same file.
  cd "$WORK" && LOGNAME=other checkout_workdir w2 proj && cd w2
  printf 'a3\n' > a.c
  LOGNAME=other run hob -q commit -m other
  [ "$status" -eq 0 ]
  [[ "$output" == *"hob commit: clearing the lock of tester on revision 1.1 of $REPO/proj/RCS/a.c, left by an interrupted commit"* ]]
  [ "$(RCSINIT=-x co -q -p "$REPO/proj/RCS/a.c")" = a3 ]
  [ -z "$(archive_locks)" ]
}

@test "a commit that ends on a fatal error after locking leaves no revision lock" {
  printf 'a2\n' > a.c
  # ci can't be started: a fatal error after rcs -l.
  fake_rcs_bin "$BATS_TEST_TMPDIR/bin" ci ""
  RCSBIN="$BATS_TEST_TMPDIR/bin" run hob -q commit -m new
  [ "$status" -eq 1 ]
  [[ "$output" == *"could not check in a.c"* ]]
  [ -z "$(archive_locks)" ]
  [ "$(cat a.c)" = a2 ]
  [ -z "$(find "$REPO" -name '#hoblock' -o -name '*.wfl')" ]
}

@test "an import killed after a vendor check-in keeps the vendor's tree, and a re-run tags every file" {
  mkdir -p "$BATS_TEST_TMPDIR/vendor" && cd "$BATS_TEST_TMPDIR/vendor"
  printf 'v1\n' > v.c && printf 'w1\n' > w.c
  hob -Q import -m first vend V R1
  printf 'v2\n' > v.c && printf 'w2\n' > w.c
  # ci does its work, then the whole import is killed.
  fake_rcs_bin "$BATS_TEST_TMPDIR/bin" ci "'$(command -v ci)' \"\$@\"; kill -KILL \$PPID"
  RCSBIN="$BATS_TEST_TMPDIR/bin" run "$HOB_BIN" -Q import -m second vend V R2
  [ "$status" -eq 137 ]
  [ "$(cat v.c)" = v2 ]
  [ "$(cat w.c)" = w2 ]
  run hob -Q import -m second vend V R2
  [ "$status" -eq 0 ]
  cd "$WORK"
  run hob -Q checkout -r R2 vend
  [ "$status" -eq 0 ]
  [ "$(cat vend/v.c)" = v2 ]
  [ "$(cat vend/w.c)" = w2 ]
}

@test "an RCS lock file left by a killed RCS program is named, with what to do" {
  : > "$REPO/proj/RCS/a._"
  run hob tag T1
  [ "$status" -eq 1 ]
  [[ "$output" == *"hob tag: $REPO/proj/RCS/a.c is in use: $REPO/proj/RCS/a._ was left by an RCS program that did not finish; remove it once no RCS program works in $REPO/proj/RCS"* ]]
  rm "$REPO/proj/RCS/a._"
  run hob -Q tag T1
  [ "$status" -eq 0 ]
}

@test "an update killed after rcsmerge, before Entries records it, is undone by the next command: one merge, no text lost" {
  commit_revision proj a.c "a1
two
"
  hob -Q update
  printf 'mine\na1\ntwo\n' > a.c
  commit_revision proj a.c "a1
two
theirs
"
  fake_rcs_bin "$BATS_TEST_TMPDIR/bin" rcsmerge "'$(command -v rcsmerge)' \"\$@\"; kill -KILL \$PPID"
  RCSBIN="$BATS_TEST_TMPDIR/bin" run "$HOB_BIN" -q update
  [ "$status" -eq 137 ]
  [ -e HOB/Journal ]
  run hob -q update
  [ "$status" -eq 0 ]
  [ "${lines[0]}" = "hob update: undid the interrupted merge into a.c: its text before the merge is back" ]
  [ "${lines[-1]}" = "M a.c" ]
  [ "$(cat a.c)" = "mine
a1
two
theirs" ]
  [ ! -e HOB/Journal ]
  run hob -q update
  [ "$output" = "M a.c" ]
}

@test "a commit killed between ci and co is finished by the next command: the file is back and up to date" {
  printf 'a2\n' > a.c
  # co gives the file back after ci; this one ends the commit instead. (The
  # comparisons before it check revisions out into a private directory.)
  fake_rcs_bin "$BATS_TEST_TMPDIR/bin" co \
    "case \" \$* \" in *'$TMPDIR/hob'*) exec '$(command -v co)' \"\$@\";; esac; kill -KILL \$PPID"
  RCSBIN="$BATS_TEST_TMPDIR/bin" run "$HOB_BIN" -Q commit -m two
  [ "$status" -eq 137 ]
  [ ! -e a.c ]
  run hob -q update
  [ "$status" -eq 0 ]
  [[ "$output" == *"hob update: finished the interrupted commit of a.c (revision 1.2)"* ]]
  [ "$(cat a.c)" = a2 ]
  [ "$(RCSINIT=-x co -q -p "$REPO/proj/RCS/a.c")" = a2 ]
  run hob -Q status a.c
  [[ "$output" == *"Status: Up-to-date"* ]]
  [ -w a.c ] && [ "$(stat -c %a a.c)" = 644 ]
  # Nothing left to commit: no second revision.
  run hob -Q commit -m again
  [ "$status" -eq 0 ]
  [ "$(RCSINIT=-x rlog -h "$REPO/proj/RCS/a.c" | grep '^head:')" = "head: 1.2" ]
}

@test "a checkout killed while it made a subdirectory's HOB is completed by the next checkout and update -d" {
  make_archive proj/sub d.c "d1
"
  make_archive proj/sub2 e.c "e1
"
  cd "$WORK"
  rm -rf w
  # What the killed run left: sub made, its HOB still being filled under
  # another name; sub2 made, its HOB not begun.
  mkdir -p w2/proj/sub/HOB.new w2/proj/sub2
  (cd w2 && hob -Q checkout -l proj)
  printf '%s\n' "$REPO/other" > w2/proj/sub/HOB.new/Reposit.ory
  cd w2
  run hob -Q checkout proj
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  [ "$(cat proj/sub/d.c)" = d1 ]
  [ "$(cat proj/sub/HOB/Reposit.ory)" = "$REPO/proj/sub" ]
  [ ! -e proj/sub/HOB.new ]
  [ "$(cat proj/sub2/e.c)" = e1 ]

  # Without -d a directory that is no working directory is left alone.
  rm -rf proj/sub2/HOB proj/sub2/e.c
  run hob -Q update
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  [ ! -e proj/sub2/HOB ]
  run hob -Q update -d
  [ "$status" -eq 0 ]
  [ "$(cat proj/sub2/e.c)" = e1 ]
}
