#!/usr/bin/env bats
# Which repository a command uses: the root a working directory records
# (HOB/Root), HOBROOT, -d, and roots given relative to where hob starts.

load helpers

setup() {
  common_setup
  make_archive proj a.c "a1
"
  make_archive proj/sub x.c "x1
"
  : > "$REPO/HOBROOT/history"
}

@test "checkout records the root in every directory it makes; inside, no HOBROOT is needed" {
  hob -Q checkout proj
  [ "$(cat proj/HOB/Root)" = "$REPO" ]
  [ "$(cat proj/sub/HOB/Root)" = "$REPO" ]
  make_archive proj/extra e.c "e1
"
  unset HOBROOT
  cd proj
  run hob status a.c
  [ "$status" -eq 0 ]
  [ "${lines[1]}" = "File: a.c              	Status: Up-to-date" ]
  echo a2 >> a.c
  run hob -Q commit -m "second"
  [ "$status" -eq 0 ]
  [ "$(rlog -h "$REPO/proj/RCS/a.c" | sed -n 's/^head: //p')" = 1.2 ]
  # The history of the recorded root gets the records.
  [ "$(cut -c1 "$REPO/HOBROOT/history" | tr -d '\n')" = OM ]
  # Directories made later by update -d record it too.
  run hob -Q update -d
  [ "$status" -eq 0 ]
  [ "$(cat extra/HOB/Root)" = "$REPO" ]
  cd sub
  run hob -q update
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  # Outside a working directory there is still no root.
  cd "$WORK"
  run hob status
  [ "$status" -eq 1 ]
  [ "$output" = "hob [status aborted]: You don't have a HOBROOT environment variable" ]
}

@test "HOBROOT naming another root wins with one warning; the same root in other spelling, or -d, is quiet" {
  hob -Q checkout proj
  cd proj
  export HOBROOT="$BATS_TEST_TMPDIR/elsewhere"
  run hob -q update
  [ "$status" -eq 1 ]
  [ "$output" = "hob update: HOBROOT $BATS_TEST_TMPDIR/elsewhere differs from this working directory's root $REPO (HOB/Root); using $BATS_TEST_TMPDIR/elsewhere
hob update: Sorry, you don't have sufficient access to $BATS_TEST_TMPDIR/elsewhere
hob [update aborted]: $BATS_TEST_TMPDIR/elsewhere/HOBROOT: No such file or directory" ]
  for same in "$REPO/" "$REPO/./" ../../repo; do
    HOBROOT=$same run hob -q update
    [ "$status" -eq 0 ]
    [ "$output" = "" ]
  done
  run hob -d "$BATS_TEST_TMPDIR/elsewhere" -q update
  [ "$status" -eq 1 ]
  [ "${lines[0]}" = "hob update: Sorry, you don't have sufficient access to $BATS_TEST_TMPDIR/elsewhere" ]
}

@test "a working directory without HOB/Root behaves as before" {
  hob -Q checkout proj
  rm proj/HOB/Root
  cd proj
  run hob -q update
  [ "$status" -eq 0 ]
  unset HOBROOT
  run hob -q update
  [ "$status" -eq 1 ]
  [ "$output" = "hob [update aborted]: You don't have a HOBROOT environment variable" ]
}

@test "a relative root works: -d ../repo and HOBROOT=repo check out and find the history file" {
  unset HOBROOT
  run hob -d ../repo checkout proj
  [ "$status" -eq 0 ]
  [ "${lines[1]}" = "U proj/a.c" ]
  [ "$(cat proj/a.c)" = a1 ]
  [ "$(cat proj/sub/x.c)" = x1 ]
  [ "$(cat proj/HOB/Root)" = "$REPO" ]
  [ "$(cat proj/HOB/Reposit.ory)" = "$REPO/proj" ]
  [ "$(cut -d'|' -f3- "$REPO/HOBROOT/history")" = "$WORK/*0|proj||proj" ]

  cd "$BATS_TEST_TMPDIR"
  HOBROOT=repo run hob -Q checkout -d copy proj
  [ "$status" -eq 0 ]
  [ "$(cat copy/sub/x.c)" = x1 ]
  [ "$(cat copy/HOB/Root)" = "$REPO" ]
  [ "$(cut -c1 "$REPO/HOBROOT/history" | tr -d '\n')" = OO ]
  # Commands inside relative to the root, then a commit that writes history.
  cd copy/sub
  echo x2 >> x.c
  HOBROOT=../../repo run hob -Q commit -m "x2"
  [ "$status" -eq 0 ]
  [ "$(cut -c1 "$REPO/HOBROOT/history" | tr -d '\n')" = OOM ]
}
