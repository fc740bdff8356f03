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

@test "inside a working directory its own root is used; HOBROOT or -d naming another is warned about" {
  hob -Q checkout proj
  # A second repository B with its own history and loginfo filter.
  local B="$BATS_TEST_TMPDIR/B"
  mkdir -p "$B/HOBROOT" "$B/proj/RCS"
  : > "$B/HOBROOT/history"
  printf 'DEFAULT touch %s/ran-B\n' "$BATS_TEST_TMPDIR" > "$B/HOBROOT/loginfo"
  printf 'DEFAULT touch %s/ran-A\n' "$BATS_TEST_TMPDIR" > "$REPO/HOBROOT/loginfo"
  cd proj
  echo a2 >> a.c
  HOBROOT=$B run hob -q commit -m two a.c
  [ "$status" -eq 0 ]
  [ "${lines[0]}" = "hob commit: HOBROOT $B differs from this working directory's root $REPO (HOB/Root); using $REPO" ]
  # Check-in, history and the loginfo filter all went to the recorded root.
  [ "$(rlog -h "$REPO/proj/RCS/a.c" | sed -n 's/^head: //p')" = 1.2 ]
  [ "$(cut -c1 "$REPO/HOBROOT/history" | tr -d '\n')" = OM ]
  [ ! -s "$B/HOBROOT/history" ]
  [ -e "$BATS_TEST_TMPDIR/ran-A" ]
  [ ! -e "$BATS_TEST_TMPDIR/ran-B" ]
  run hob -d "$B" -q update
  [ "$status" -eq 0 ]
  [ "$output" = "hob update: -d $B differs from this working directory's root $REPO (HOB/Root); using $REPO" ]
  # The same root in another spelling is quiet.
  for same in "$REPO/" "$REPO/./" ../../repo; do
    HOBROOT=$same run hob -q update
    [ "$status" -eq 0 ]
    [ "$output" = "" ]
  done
}

@test "commands taking module names use -d or HOBROOT, even inside a working directory" {
  hob -Q checkout proj
  local B="$BATS_TEST_TMPDIR/B"
  mkdir -p "$B/HOBROOT" "$B/other/RCS"
  (REPO=$B make_archive other b.c "b1
")
  cd proj
  HOBROOT=$B run hob -q checkout other
  [ "$status" -eq 0 ]
  [ "$output" = "U other/b.c" ]
  [ "$(cat other/HOB/Root)" = "$B" ]
  # Without -d or HOBROOT, the recorded root serves.
  unset HOBROOT
  run hob -q checkout -d again proj
  [ "$status" -eq 0 ]
  [ "$(cat again/a.c)" = a1 ]
}

@test "a subdirectory that records another root stops the command" {
  hob -Q checkout proj
  local B="$BATS_TEST_TMPDIR/B"
  mkdir -p "$B/HOBROOT"
  printf '%s\n' "$B" > proj/sub/HOB/Root
  cd proj
  echo a2 >> a.c
  echo x2 >> sub/x.c
  run hob -q commit -m two
  [ "$status" -eq 1 ]
  [ "${lines[0]}" = "hob commit: in directory sub:" ]
  [ "${lines[1]}" = "hob [commit aborted]: this directory's root $B (HOB/Root) is not $REPO, the root of this command" ]
  [ "$(rlog -h "$REPO/proj/RCS/a.c" | sed -n 's/^head: //p')" = 1.1 ]
  [ "$(rlog -h "$REPO/proj/sub/RCS/x.c" | sed -n 's/^head: //p')" = 1.1 ]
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
