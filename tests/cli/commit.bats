#!/usr/bin/env bats
# commit: modified, added and removed files in one run; the checks that stop
# a commit before anything changes; -r to a new trunk revision and to
# branches; the Attic; vendor default branches; log messages from -m, -f,
# the editor and the editinfo program with the rcsinfo template; commitinfo
# and loginfo filters; check-in programs; and no locks left behind.

load helpers

bats_require_minimum_version 1.5.0

setup() {
  common_setup
  touch "$REPO/HOBROOT/history"
}

# The commit records of the history log without their times:
# TYPE|user|dir|repository|rev|file.
history_records() {
  grep '^[MAR]' "$REPO/HOBROOT/history" | cut -c1,10-
}

owner_can_write() { [ "$(stat -c %A "$1" | cut -c3)" = w ]; }

# schedule_add DIR FILE TEXT [STICKY-FIELD]: what add leaves for a new file:
# the working file, the Entries line with revision 0, an empty options file
# and a description file.
schedule_add() {
  local dir=$1 file=$2 text=$3 sticky=${4:-}
  printf '%s' "$text" > "$dir/$file"
  mkdir -p "$dir/HOB/P" "$dir/HOB/T"
  : > "$dir/HOB/P/$file"
  printf 'about %s\n' "$file" > "$dir/HOB/T/$file"
  printf '/%s/0/Initial %s//%s\n' "$file" "$file" "$sticky" >> "$dir/HOB/Entries"
}

# schedule_remove DIR FILE: what remove leaves: no working file, the Entries
# revision prefixed with "-".
schedule_remove() {
  rm -f "$1/$2"
  sed -i "s|^/$2/\\([0-9]\\)|/$2/-\\1|" "$1/HOB/Entries"
}

# Fails when the repository holds a lock file, a master lock directory or an
# RCS lock on any archive.
no_locks_left() {
  local found archive
  found=$(find "$REPO" \( -name '*.rfl' -o -name '*.wfl' -o -name '#hoblock' \) -print)
  [ -z "$found" ] || { echo "lock files left: $found"; return 1; }
  for archive in $(find "$REPO" -path '*/RCS/*' -type f -o -path '*/Attic/*' -type f); do
    if sed -n '/^locks/,/;/p' "$archive" | grep -q ':'; then
      echo "RCS lock left in $archive"
      return 1
    fi
  done
}

# The log message of REVISION in ARCHIVE (relative to the repository).
log_message_of() {
  RCSINIT=-x rlog -r"$2" "$REPO/$1" | sed -n '/^date:/,/^=====/p' | sed '1d;$d'
}

# The text of REVISION of the archive DIR/Attic/FILE (RCS programs find
# archives only in a directory named RCS).
attic_text() {
  mkdir -p "$BATS_TEST_TMPDIR/attic.$$"
  ln -sfn "$REPO/$1/Attic" "$BATS_TEST_TMPDIR/attic.$$/RCS"
  RCSINIT=-x co -q -p"$3" "$BATS_TEST_TMPDIR/attic.$$/RCS/$2"
}

# An editor that records what it was given and writes MESSAGE.
fake_editor() {
  local script="$BATS_TEST_TMPDIR/editor"
  printf '#!/bin/sh\ncp "$1" "%s/seen.$(ls %s | grep -c seen)"\nprintf "%%s\\n" "%s" > "$1"\n' \
    "$BATS_TEST_TMPDIR" "$BATS_TEST_TMPDIR" "$1" > "$script"
  chmod +x "$script"
  export EDITOR="$script"
}

@test "usage: a wrong option prints the usage text and exits 1" {
  run --separate-stderr hob commit -x
  [ "$status" -eq 1 ]
  [ "${stderr_lines[1]}" = "Usage: hob commit [-cnRl] [-m msg | -f logfile] [-r rev] files..." ]
  [ "${stderr_lines[2]}" = $'\t-c\tCommit conflict markers a merge left, on purpose.' ]
  [ "${stderr_lines[3]}" = $'\t-n\tDo not run the module program (if any).' ]
  [ "${stderr_lines[8]}" = $'\t-r rev\tCommit to this branch or trunk revision.' ]
  [ "${#stderr_lines[@]}" -eq 9 ]
  run hob -H ci
  [ "$status" -eq 1 ]
  [ "${lines[0]}" = "Usage: hob commit [-cnRl] [-m msg | -f logfile] [-r rev] files..." ]
}

@test "a modified, an added and a removed file are committed together" {
  make_archive proj a.c $'a one\n'
  make_archive proj b.c $'b one\n'
  make_archive proj c.c $'c one\n'
  checkout_workdir w proj
  cd w
  printf 'a two\n' > a.c
  schedule_add . d.c $'d one\n'
  schedule_remove . c.c

  run --separate-stderr hob commit -m "three changes"
  [ "$status" -eq 0 ]
  [ "$output" = $'Checking in a.c;\nChecking in d.c;' ]
  [ "${stderr_lines[0]}" = "hob commit: Examining ." ]
  [ "${stderr_lines[1]}" = "hob commit: Committing ." ]

  # The repository: a new revision, a new archive, a retired one.
  [ "$(RCSINIT=-x co -q -p "$REPO/proj/RCS/a.c")" = "a two" ]
  [ "$(RCSINIT=-x co -q -p1.1 "$REPO/proj/RCS/a.c")" = "a one" ]
  [ "$(log_message_of proj/RCS/a.c 1.2)" = "three changes" ]
  [ "$(RCSINIT=-x co -q -p1.1 "$REPO/proj/RCS/d.c")" = "d one" ]
  RCSINIT=-x rlog -t "$REPO/proj/RCS/d.c" | grep -qx "about d.c"
  [ ! -e "$REPO/proj/RCS/c.c" ]
  [ -f "$REPO/proj/Attic/c.c" ]
  [ "$(stat -c %a "$REPO/proj/Attic")" = 775 ]
  [ "$(RCSINIT=-x rlog -h "$REPO/proj/RCS/b.c" | grep '^head:')" = "head: 1.1" ]

  # The working directory: new revisions registered, the removal forgotten,
  # the add files gone, no backup left.
  [ "$(entries_without_times)" = $'/a.c/1.2//\n/b.c/1.1//\n/d.c/1.1//' ]
  [ ! -e HOB/P ]
  [ ! -e HOB/T ]
  [ ! -e HOB/,,a.c ]
  [ ! -e HOB/,,d.c ]
  owner_can_write a.c
  owner_can_write d.c
  expected="M|tester|$WORK/w|proj|1.2|a.c
R|tester|$WORK/w|proj|1.1|c.c
A|tester|$WORK/w|proj|1.1|d.c"
  [ "$(history_records)" = "$expected" ]
  no_locks_left

  # Everything is up to date now: a second commit has nothing to do.
  run --separate-stderr hob commit -m again
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  [ "$stderr" = "hob commit: Examining ." ]
}

@test "the new archive takes the working file's mode without write bits; -r leaves files read-only" {
  make_archive proj a.c $'a\n'
  checkout_workdir w proj
  cd w
  schedule_add . run.sh $'#!/bin/sh\n'
  chmod 750 run.sh
  printf 'b\n' > a.c
  run --separate-stderr hob -r commit -m x
  [ "$status" -eq 0 ]
  [ "$(stat -c %a "$REPO/proj/RCS/run.sh")" = 550 ]
  ! owner_can_write a.c
  ! owner_can_write run.sh
  [ "$(entries_without_times)" = $'/a.c/1.2//\n/run.sh/1.1//' ]
}

@test "a first revision is numbered after the highest trunk number of the directory" {
  make_archive proj a.c $'a\n' -r3.1
  make_workdir fresh proj2
  mkdir -p "$REPO/proj2"
  checkout_workdir w proj
  cd w
  schedule_add . new.c $'new\n'
  run --separate-stderr hob commit -m x
  [ "$status" -eq 0 ]
  [ "$(entries_without_times)" = $'/a.c/3.1//\n/new.c/3.1//' ]

  # A repository directory without any archive gets its RCS directory, shared
  # by the group, and revision 1.1.
  cd ../fresh
  schedule_add . first.c $'first\n'
  run --separate-stderr hob commit -m x
  [ "$status" -eq 0 ]
  [ "$(entries_without_times)" = "/first.c/1.1//" ]
  [ "$(stat -c %a "$REPO/proj2/RCS")" = 775 ]
}

@test "one file that is not up to date stops the whole commit before anything changes" {
  make_archive proj a.c $'a one\n'
  make_archive proj b.c $'b one\n'
  checkout_workdir w proj
  commit_revision proj b.c $'b two\n'
  cd w
  printf 'a two\n' > a.c
  printf 'b mine\n' > b.c
  schedule_add . d.c $'d\n'
  cp HOB/Entries "$BATS_TEST_TMPDIR/entries.before"

  run --separate-stderr hob commit -m "should not happen"
  [ "$status" -eq 1 ]
  [ "$output" = "" ]
  [ "${stderr_lines[1]}" = "hob commit: Up-to-date check failed for \`b.c'" ]
  [ "${stderr_lines[2]}" = "hob [commit aborted]: correct above errors first!" ]
  [ "${#stderr_lines[@]}" -eq 3 ]
  [ "$(RCSINIT=-x rlog -h "$REPO/proj/RCS/a.c" | grep '^head:')" = "head: 1.1" ]
  [ ! -e "$REPO/proj/RCS/d.c" ]
  cmp HOB/Entries "$BATS_TEST_TMPDIR/entries.before"
  [ "$(cat a.c)" = "a two" ]
  [ "$(history_records)" = "" ]
  no_locks_left
}

@test "the rules of the check walk, one case each" {
  make_archive proj f.c $'f\n'
  rcs_symbol() { RCSINIT=-x rcs -q "$1" "$REPO/proj/RCS/f.c"; }
  rcs_symbol -nrel:1.1
  rcs_symbol -nbr:1.1.0.2
  make_archive proj old.c $'old\n'
  mkdir "$REPO/proj/Attic"
  mv "$REPO/proj/RCS/old.c" "$REPO/proj/Attic/old.c"
  # name | how the working directory is prepared | files to commit | message |
  # the line after it, if any
  cases=(
    "unknown|echo x > u.c|u.c|nothing known about \`u.c'"
    "date|sed -i 's#//\$#//D2099.01.01.00.00.00#' HOB/Entries; echo y >> f.c||cannot commit with sticky date for file \`f.c'"
    "not a branch|sed -i 's#//\$#//Trel#' HOB/Entries; echo y >> f.c||sticky tag \`rel' for file \`f.c' is not a branch"
    "numeric removal|sed -i 's#//\$#//T1.1#' HOB/Entries; rm f.c; sed -i 's#^/f.c/1#/f.c/-1#' HOB/Entries||cannot remove file \`f.c' which has a numeric sticky tag of \`1.1'"
    "archive in the Attic, added on a branch|echo o > old.c; echo '/old.c/0/Initial old.c//Tbr' >> HOB/Entries||cannot add file \`old.c' when RCS file \`$REPO/proj/Attic/old.c' already exists"
    "not on trunk|echo n > n.c; echo '/n.c/0/Initial n.c//T1.1.2' >> HOB/Entries||cannot add file \`n.c' with revision \`1.1.2'; must be on trunk"
    "lost new file|echo '/gone.c/0/Initial gone.c//' >> HOB/Entries||warning: new-born gone.c has disappeared|Up-to-date check failed for \`gone.c'"
  )
  for case in "${cases[@]}"; do
    IFS='|' read -r name prepare files message then <<<"$case"
    rm -rf "$WORK/w"
    checkout_workdir "$WORK/w" proj
    cd "$WORK/w"
    eval "$prepare" >/dev/null 2>&1 || true
    run --separate-stderr hob -q commit -m x $files
    echo "case $name: $status / $stderr"
    [ "$status" -eq 1 ]
    [ "${stderr_lines[0]}" = "hob commit: $message" ]
    if [ -n "$then" ]; then
      [ "${stderr_lines[1]}" = "hob commit: $then" ]
      [ "${#stderr_lines[@]}" -eq 3 ]
    else
      [ "${#stderr_lines[@]}" -eq 2 ]
    fi
    [ "${stderr_lines[-1]}" = "hob [commit aborted]: correct above errors first!" ]
    [ "$(RCSINIT=-x rlog -h "$REPO/proj/RCS/f.c" | grep '^total revisions:')" = "total revisions: 1" ]
    no_locks_left
    cd "$WORK"
  done
}

@test "-r 2 commits unchanged, modified and added files as revision 2.1 and makes the directory sticky" {
  make_archive proj a.c $'a\n'
  make_archive proj b.c $'b\n'
  commit_revision proj b.c $'b two\n'
  checkout_workdir w proj
  cd w
  printf 'a changed\n' > a.c
  schedule_add . n.c $'n\n'

  run --separate-stderr hob commit -r 2 -m "to two"
  [ "$status" -eq 0 ]
  [ "$output" = $'Checking in a.c;\nChecking in b.c;\nChecking in n.c;' ]
  for f in a.c b.c n.c; do
    [ "$(RCSINIT=-x rlog -h "$REPO/proj/RCS/$f" | grep '^head:')" = "head: 2.1" ]
  done
  [ "$(RCSINIT=-x co -q -p2.1 "$REPO/proj/RCS/a.c")" = "a changed" ]
  [ "$(RCSINIT=-x co -q -p2.1 "$REPO/proj/RCS/b.c")" = "b two" ]
  [ "$(entries_without_times)" = $'/a.c/2.1//T2\n/b.c/2.1//T2\n/n.c/2.1//T2' ]
  [ "$(cat HOB/Tag)" = T2 ]
  no_locks_left
}

@test "-r with trailing dots and with named files leaves the directory's sticky tag alone" {
  make_archive proj a.c $'a\n'
  make_archive proj b.c $'b\n'
  checkout_workdir w proj
  cd w
  run --separate-stderr hob commit -r 3.. -m x a.c
  [ "$status" -eq 0 ]
  [ "$output" = "Checking in a.c;" ]
  [ "$(RCSINIT=-x rlog -h "$REPO/proj/RCS/a.c" | grep '^head:')" = "head: 3.1" ]
  [ "$(RCSINIT=-x rlog -h "$REPO/proj/RCS/b.c" | grep '^head:')" = "head: 1.1" ]
  [ ! -e HOB/Tag ]
}

@test "commits to a branch: by the sticky branch tag, and by a numeric -r on the branch" {
  make_archive proj f.c $'one\n'
  commit_revision proj f.c $'two\n'
  RCSINIT=-x rcs -q -nbr:1.1.0.2 "$REPO/proj/RCS/f.c"
  checkout_workdir w proj
  cd w
  hob -Q update -r br
  [ "$(cat f.c)" = one ]
  printf 'one on br\n' > f.c

  run --separate-stderr hob commit -m "on the branch"
  [ "$status" -eq 0 ]
  [ "$(RCSINIT=-x co -q -p1.1.2.1 "$REPO/proj/RCS/f.c")" = "one on br" ]
  [ "$(RCSINIT=-x co -q -p "$REPO/proj/RCS/f.c")" = "two" ]
  [ "$(entries_without_times)" = "/f.c/1.1.2.1//Tbr" ]
  [ "$(history_records)" = "M|tester|$WORK/w|proj|1.1.2.1|f.c" ]

  # A revision with an odd number of dots is checked in as that revision
  # on the branch holding it.
  printf 'again on br\n' > f.c
  run --separate-stderr hob commit -r 1.1.2.5 -m "by number" f.c
  [ "$status" -eq 0 ]
  [ "$(RCSINIT=-x co -q -p1.1.2.5 "$REPO/proj/RCS/f.c")" = "again on br" ]
  [ "$(RCSINIT=-x rlog -r1.1.2.5 "$REPO/proj/RCS/f.c" | grep -c '^revision')" = 1 ]
  [ "$(entries_without_times)" = "/f.c/1.1.2.5//T1.1.2.5" ]
  no_locks_left
}

@test "an added file with a sticky branch tag gets its archive in the Attic, tagged" {
  make_archive proj f.c $'f\n'
  checkout_workdir w proj
  cd w
  schedule_add . b.c $'on branch\n' Tbr

  run --separate-stderr hob commit -m "branch add"
  [ "$status" -eq 0 ]
  [ ! -e "$REPO/proj/RCS/b.c" ]
  [ "$(attic_text proj b.c 1.1)" = "on branch" ]
  grep -q 'br:1;' "$REPO/proj/Attic/b.c"
  [ "$(entries_without_times)" = $'/b.c/1.1//Tbr\n/f.c/1.1//' ]
  [ "$(cat b.c)" = "on branch" ]
  no_locks_left

  # A trunk working directory does not see the file.
  cd "$WORK"
  checkout_workdir trunk proj
  [ ! -e trunk/b.c ]
}

@test "a removal with a tag deletes only the tag and keeps the Entries line" {
  make_archive proj f.c $'f\n'
  make_archive proj g.c $'g\n'
  RCSINIT=-x rcs -q -nbr:1.1.0.2 "$REPO/proj/RCS/f.c"
  checkout_workdir w proj
  cd w
  hob -Q update -r br f.c
  schedule_remove . f.c

  run --separate-stderr hob commit -m "gone from br"
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  ! grep -q 'br:' "$REPO/proj/RCS/f.c"
  [ -f "$REPO/proj/RCS/f.c" ]
  [ ! -e "$REPO/proj/Attic" ]
  [ "$(entries_without_times)" = $'/f.c/-1.1//Tbr\n/g.c/1.1//' ]
  no_locks_left

  # The file no longer has the tag, so an update forgets the entry.
  hob -Q update
  [ "$(entries_without_times)" = "/g.c/1.1//" ]
}

@test "a removal never replaces an archive already in the Attic" {
  make_archive proj f.c $'f current\n'
  make_archive proj g.c $'g\n'
  checkout_workdir w proj
  mkdir -p "$REPO/proj/Attic"
  cp "$REPO/proj/RCS/g.c" "$REPO/proj/Attic/f.c"
  cd w
  schedule_remove . f.c
  printf 'g two\n' > g.c

  run --separate-stderr hob commit -m x
  [ "$status" -eq 1 ]
  [[ "$stderr" == *"hob commit: cannot move $REPO/proj/RCS/f.c to $REPO/proj/Attic/f.c: File exists"* ]]
  [ "$(RCSINIT=-x co -q -p "$REPO/proj/RCS/f.c")" = "f current" ]
  grep -q 'rev of g.c' "$REPO/proj/Attic/f.c"
  # The other file is still committed; the removal stays scheduled.
  [ "$(entries_without_times)" = $'/f.c/-1.1//\n/g.c/1.2//' ]
  no_locks_left
}

@test "a vendor default branch is cleared by the first trunk commit, and restored when it fails" {
  # As an import leaves them: 1.1 and 1.1.1.1, the vendor branch the default.
  for f in v.c w.c; do
    make_archive proj $f $'vendor one\n'
    LOCK=1.1 commit_revision proj $f $'vendor one\n' -r1.1.1.1
    RCSINIT=-x rcs -q -b1.1.1 "$REPO/proj/RCS/$f"
  done
  checkout_workdir w proj
  cd w
  [ "$(cat v.c)" = "vendor one" ]

  # A check-in that fails: the default branch comes back, the file is kept.
  fake_rcs_bin "$BATS_TEST_TMPDIR/bin" ci 'exit 1'
  printf 'local w\n' > w.c
  [ "$(entries_without_times | grep w.c)" = "/w.c/1.1.1.1//" ]
  run --separate-stderr env RCSBIN="$BATS_TEST_TMPDIR/bin" "$HOB_BIN" -t commit -m x w.c
  [ "$status" -eq 1 ]
  [[ "$stderr" == *"/rcs' '-q' '-b' '$REPO/proj/RCS/w.c')"* ]]
  [[ "$stderr" == *"hob commit: could not check in w.c"* ]]
  [[ "$stderr" == *"/rcs' '-q' '-b1.1.1' '$REPO/proj/RCS/w.c')" ]]
  [ "$(cat w.c)" = "local w" ]
  [ "$(RCSINIT=-x rlog -h "$REPO/proj/RCS/w.c" | grep '^branch:')" = "branch: 1.1.1" ]
  [ ! -e HOB/,,w.c ]
  no_locks_left

  printf 'local change\n' > v.c
  run --separate-stderr hob commit -m "local" v.c
  [ "$status" -eq 0 ]
  [ "$(RCSINIT=-x rlog -h "$REPO/proj/RCS/v.c" | grep '^branch:')" = "branch:" ]
  [ "$(RCSINIT=-x co -q -p "$REPO/proj/RCS/v.c")" = "local change" ]
  [ "$(entries_without_times | grep v.c)" = "/v.c/1.2//" ]
  no_locks_left
}

@test "the editor writes one message per directory; the rcsinfo template and the HOB: lines" {
  make_archive proj a.c $'a\n'
  make_archive proj/sub s.c $'s\n'
  checkout_workdir w proj
  make_workdir w/sub proj/sub
  (cd w/sub && hob -Q update)
  printf 'template line\n' > "$REPO/HOBROOT/template"
  printf '^proj %s\n' "$REPO/HOBROOT/template" > "$REPO/HOBROOT/rcsinfo"
  fake_editor "edited message"
  cd w
  printf 'a2\n' > a.c
  printf 's2\n' > sub/s.c

  run --separate-stderr hob commit
  [ "$status" -eq 0 ]
  [ "${stderr_lines[1]}" = "hob commit: Examining sub" ]
  [ "${stderr_lines[2]}" = "hob commit: Committing ." ]
  [ -f "$BATS_TEST_TMPDIR/seen.0" ]
  [ -f "$BATS_TEST_TMPDIR/seen.1" ]
  [ ! -e "$BATS_TEST_TMPDIR/seen.2" ]
  grep -qx "template line" "$BATS_TEST_TMPDIR/seen.0"
  grep -qx "HOB: Committing in ." "$BATS_TEST_TMPDIR/seen.0"
  grep -qx "HOB: Committing in sub" "$BATS_TEST_TMPDIR/seen.1"
  grep -q "^HOB: 	s.c $" "$BATS_TEST_TMPDIR/seen.1"
  [ "$(log_message_of proj/RCS/a.c 1.2)" = "edited message" ]
  [ "$(log_message_of proj/sub/RCS/s.c 1.2)" = "edited message" ]
  no_locks_left
}

@test "an editinfo program edits the message instead of the editor, and can refuse it" {
  make_archive proj a.c $'a\n'
  checkout_workdir w proj
  fake_editor "never used"
  printf '#!/bin/sh\nprintf "from editinfo\\n" > "$1"\n' > "$BATS_TEST_TMPDIR/editinfo-ok"
  printf '#!/bin/sh\nexit 1\n' > "$BATS_TEST_TMPDIR/editinfo-no"
  chmod +x "$BATS_TEST_TMPDIR"/editinfo-*
  cd w
  printf 'a2\n' > a.c

  printf 'DEFAULT %s\n' "$BATS_TEST_TMPDIR/editinfo-no" > "$REPO/HOBROOT/editinfo"
  run --separate-stderr hob commit
  [ "$status" -eq 1 ]
  [ "${stderr_lines[-1]}" = "hob [commit aborted]: Logfile verification failed" ]
  [ "$(RCSINIT=-x rlog -h "$REPO/proj/RCS/a.c" | grep '^head:')" = "head: 1.1" ]
  no_locks_left

  printf 'DEFAULT %s\n' "$BATS_TEST_TMPDIR/editinfo-ok" > "$REPO/HOBROOT/editinfo"
  run --separate-stderr hob commit
  [ "$status" -eq 0 ]
  [ "$(log_message_of proj/RCS/a.c 1.2)" = "from editinfo" ]
  [ ! -e "$BATS_TEST_TMPDIR/seen.0" ]
}

@test "-f reads the message from a file; -m with -f and an unreadable file are fatal" {
  make_archive proj a.c $'a\n'
  checkout_workdir w proj
  cd w
  printf 'a2\n' > a.c
  printf 'first line\n  second  line\n' > "$BATS_TEST_TMPDIR/msg"

  run --separate-stderr hob commit -m x -f "$BATS_TEST_TMPDIR/msg"
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob [commit aborted]: cannot specify both a message and a log file" ]
  run --separate-stderr hob commit -f "$BATS_TEST_TMPDIR/none"
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob [commit aborted]: cannot read log message from $BATS_TEST_TMPDIR/none: No such file or directory" ]
  no_locks_left

  run --separate-stderr hob commit -f "$BATS_TEST_TMPDIR/msg"
  [ "$status" -eq 0 ]
  [ "$(log_message_of proj/RCS/a.c 1.2)" = $'first line\n  second  line' ]

  # A message of 10000 characters or more keeps its first 10000.
  printf 'a3\n' > a.c
  run --separate-stderr hob commit -m "$(head -c 10005 /dev/zero | tr '\0' x)"
  [ "$status" -eq 0 ]
  [ "${stderr_lines[0]}" = "hob commit: warning: message too long; truncated!" ]
  [ "$(log_message_of proj/RCS/a.c 1.3 | tr -d '\n' | wc -c)" -eq 10000 ]
}

@test "commitinfo filters see the added and modified files; a failing filter stops the commit" {
  make_archive proj a.c $'a\n'
  make_archive proj r.c $'r\n'
  checkout_workdir w proj
  printf '#!/bin/sh\necho "$@" >> %s/filter.args\nexit ${FILTER_STATUS:-0}\n' \
    "$BATS_TEST_TMPDIR" > "$BATS_TEST_TMPDIR/filter"
  chmod +x "$BATS_TEST_TMPDIR/filter"
  printf '^proj %s\n' "$BATS_TEST_TMPDIR/filter" > "$REPO/HOBROOT/commitin.fo"
  cd w
  printf 'a2\n' > a.c
  schedule_add . n.c $'n\n'
  schedule_remove . r.c

  FILTER_STATUS=1 run --separate-stderr hob commit -m x
  [ "$status" -eq 1 ]
  [ "$(cat "$BATS_TEST_TMPDIR/filter.args")" = "$REPO/proj a.c n.c" ]
  [ "${stderr_lines[1]}" = "hob commit: Pre-commit check failed" ]
  [ "${stderr_lines[2]}" = "hob [commit aborted]: correct above errors first!" ]
  [ "$(RCSINIT=-x rlog -h "$REPO/proj/RCS/a.c" | grep '^head:')" = "head: 1.1" ]
  [ -f "$REPO/proj/RCS/r.c" ]
  no_locks_left

  # A filter given by a path that does not exist fails the check.
  printf 'ALL /no/such/filter -v\n' >> "$REPO/HOBROOT/commitin.fo"
  run --separate-stderr hob commit -m x
  [ "$status" -eq 1 ]
  [ "${stderr_lines[1]}" = "hob commit: cannot find pre-commit filter \`/no/such/filter -v': No such file or directory" ]

  # Under -n the checks and filters run, and nothing is committed.
  sed -i '$d' "$REPO/HOBROOT/commitin.fo"
  rm "$BATS_TEST_TMPDIR/filter.args"
  run --separate-stderr hob -n commit -m x
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  [ "$(cat "$BATS_TEST_TMPDIR/filter.args")" = "$REPO/proj a.c n.c" ]
  [ "$(RCSINIT=-x rlog -h "$REPO/proj/RCS/a.c" | grep '^head:')" = "head: 1.1" ]
  no_locks_left

  run --separate-stderr hob commit -m x
  [ "$status" -eq 0 ]
  [ "$(RCSINIT=-x rlog -h "$REPO/proj/RCS/a.c" | grep '^head:')" = "head: 1.2" ]
}

@test "loginfo filters receive the report of each directory" {
  make_archive proj a.c $'a\n'
  make_archive proj r.c $'r\n'
  checkout_workdir w proj
  printf '^proj cat > %s/report.%%s\n' "$BATS_TEST_TMPDIR" > "$REPO/HOBROOT/loginfo"
  printf 'ALL echo %%s >> %s/args\n' "$BATS_TEST_TMPDIR" >> "$REPO/HOBROOT/loginfo"
  cd w
  printf 'a2\n' > a.c
  schedule_add . n.c $'n\n'
  schedule_remove . r.c

  run --separate-stderr hob commit -m $'two\nlines'
  [ "$status" -eq 0 ]
  [ "$(cat "$BATS_TEST_TMPDIR/args")" = "proj n.c a.c r.c" ]
  report="$BATS_TEST_TMPDIR/report.proj n.c a.c r.c"
  expected="Update of $REPO/proj
In directory $(hostname):$WORK/w

Modified Files:
	a.c 
Added Files:
	n.c 
Removed Files:
	r.c 
Log Message:
two
lines"
  [ "$(cat "$report")" = "$expected" ]
}

@test "the directory's check-in program runs after a successful commit, not with -n" {
  make_archive proj a.c $'a\n'
  checkout_workdir w proj
  printf '#!/bin/sh\necho "ran with $*" > %s/ran\n' "$BATS_TEST_TMPDIR" > "$BATS_TEST_TMPDIR/prog"
  chmod +x "$BATS_TEST_TMPDIR/prog"
  # It runs only because the modules file gives it to the module of proj.
  echo "w -i $BATS_TEST_TMPDIR/prog proj" > "$REPO/HOBROOT/modules"
  cd w
  printf '%s\n' "$BATS_TEST_TMPDIR/prog" > HOB/Checkin.prg
  printf 'a2\n' > a.c
  run --separate-stderr hob commit -n -m x
  [ "$status" -eq 0 ]
  [ ! -e "$BATS_TEST_TMPDIR/ran" ]
  printf 'a3\n' > a.c
  run --separate-stderr hob commit -m x
  [ "$status" -eq 0 ]
  [ "${lines[-1]}" = "hob commit: Executing ''$BATS_TEST_TMPDIR/prog' '$REPO/proj''" ]
  [ "$(cat "$BATS_TEST_TMPDIR/ran")" = "ran with $REPO/proj" ]
}

@test "a failed co after the check-in keeps the text, still registers the revision and fails the commit" {
  make_archive proj a.c $'a\n'
  checkout_workdir w proj
  fake_rcs_bin "$BATS_TEST_TMPDIR/bin" co 'exit 1'
  cd w
  printf 'a two\n' > a.c
  run --separate-stderr env RCSBIN="$BATS_TEST_TMPDIR/bin" "$HOB_BIN" commit -m x
  # The errors it reports (the comparison's co failed too) make the exit non-zero.
  [ "$status" -eq 1 ]
  [[ "$stderr" == *"hob commit: could not check out revision 1.1 of a.c"* ]]
  [[ "$stderr" == *"hob commit: could not check out a.c"* ]]
  [ "$(cat a.c)" = "a two" ]
  [ "$(entries_without_times)" = "/a.c/1.2//" ]
  [ ! -e HOB/,,a.c ]
  no_locks_left
}

@test "every repository directory is write-locked during the checks; an interrupt leaves no lock" {
  make_archive proj a.c $'a\n'
  make_archive proj/sub s.c $'s\n'
  checkout_workdir w proj
  make_workdir w/sub proj/sub
  (cd w/sub && hob -Q update)
  # The filter lists the locks it sees, then (when asked) interrupts the
  # commit that runs it.
  printf '#!/bin/sh\nfind %s -name "#hoblock" | sort >> %s/locks.seen\n[ -z "$KILL_WITH" ] || kill -$KILL_WITH $PPID\nexit 0\n' \
    "$REPO" "$BATS_TEST_TMPDIR" > "$BATS_TEST_TMPDIR/filter"
  chmod +x "$BATS_TEST_TMPDIR/filter"
  printf 'ALL %s\n' "$BATS_TEST_TMPDIR/filter" > "$REPO/HOBROOT/commitin.fo"
  cd w
  printf 'a2\n' > a.c
  printf 's2\n' > sub/s.c

  for signal in TERM INT; do
    KILL_WITH=$signal run --separate-stderr hob commit -m x
    [ "$status" -ne 0 ]
    no_locks_left
    [ "$(RCSINIT=-x rlog -h "$REPO/proj/RCS/a.c" | grep '^head:')" = "head: 1.1" ]
  done
  expected="$REPO/proj/#hoblock
$REPO/proj/sub/#hoblock"
  [ "$(head -2 "$BATS_TEST_TMPDIR/locks.seen")" = "$expected" ]

  rm "$BATS_TEST_TMPDIR/locks.seen"
  run --separate-stderr hob commit -m x
  [ "$status" -eq 0 ]
  # Both directories were locked while the first directory was checked.
  [ "$(head -2 "$BATS_TEST_TMPDIR/locks.seen")" = "$expected" ]
  [ "$(RCSINIT=-x rlog -h "$REPO/proj/sub/RCS/s.c" | grep '^head:')" = "head: 1.2" ]
  no_locks_left
}

@test "-r with a tag and no file names makes every directory left sticky" {
  make_archive proj a.c $'a\n'
  make_archive proj/sub s.c $'s\n'
  checkout_workdir w proj
  make_workdir w/sub proj/sub
  (cd w/sub && hob -Q update)
  cd w
  run --separate-stderr hob commit -r 2 -m x
  [ "$status" -eq 0 ]
  [ "$(cat HOB/Tag)" = T2 ]
  [ "$(cat sub/HOB/Tag)" = T2 ]
  [ "$(entries_without_times sub)" = "/s.c/2.1//T2" ]
}

@test "a failed first check-in of an added file leaves no archive and keeps the file scheduled" {
  make_archive proj a.c $'a\n'
  checkout_workdir w proj
  fake_rcs_bin "$BATS_TEST_TMPDIR/bin" ci 'exit 1'
  cd w
  schedule_add . n.c $'new\n'
  printf 'a2\n' > a.c
  run --separate-stderr env RCSBIN="$BATS_TEST_TMPDIR/bin" "$HOB_BIN" commit -m x
  [ "$status" -eq 2 ]
  [[ "$stderr" == *"hob commit: could not check in n.c"* ]]
  [ ! -e "$REPO/proj/RCS/n.c" ]
  [ "$(cat n.c)" = new ]
  [ -f HOB/P/n.c ]
  [ -f HOB/T/n.c ]
  [ "$(entries_without_times)" = $'/a.c/1.1//\n/n.c/0//' ]
  no_locks_left

  # The next commit succeeds.
  run --separate-stderr hob commit -m x
  [ "$status" -eq 0 ]
  [ "$(entries_without_times)" = $'/a.c/1.2//\n/n.c/1.1//' ]
}

@test "files scheduled by add and remove are committed" {
  make_archive proj a.c $'a\n'
  make_archive proj gone.c $'gone\n'
  checkout_workdir w proj
  cd w
  printf 'new\n' > n.c
  hob -Q add -m "the new file" n.c
  rm gone.c
  hob -Q remove gone.c

  run --separate-stderr hob commit -m "add and remove"
  [ "$status" -eq 0 ]
  [ "$output" = "Checking in n.c;" ]
  RCSINIT=-x rlog -t "$REPO/proj/RCS/n.c" | grep -qx "the new file"
  [ "$(log_message_of proj/RCS/n.c 1.1)" = "add and remove" ]
  [ -f "$REPO/proj/Attic/gone.c" ]
  [ ! -e "$REPO/proj/RCS/gone.c" ]
  [ "$(entries_without_times)" = $'/a.c/1.1//\n/n.c/1.1//' ]
  [ ! -e HOB/P ]
  [ ! -e HOB/T ]
  no_locks_left
}

@test "a file removed, committed, added again and committed continues its old archive" {
  make_archive proj f.c $'one\n' -d"2020-01-01 00:00:00"
  make_archive proj k.c $'k\n' -d"2020-01-01 00:00:00"
  checkout_workdir early proj
  checkout_workdir w proj
  cd w
  hob -Q tag OLD
  rm f.c
  hob -Q remove f.c
  hob -Q commit -m gone
  [ -f "$REPO/proj/Attic/f.c" ]
  # A tag set while the file is gone does not know it.
  hob -Q tag MID

  echo two > f.c
  run --separate-stderr hob add f.c
  [ "$status" -eq 0 ]
  [ "${stderr_lines[0]}" = "hob add: scheduling file \`f.c' for addition" ]
  run --separate-stderr hob commit -m back
  [ "$status" -eq 0 ]
  [ "$output" = "Checking in f.c;" ]

  # One archive, back in its place, with both histories.
  [ ! -e "$REPO/proj/Attic/f.c" ]
  [ "$(RCSINIT=-x co -q -p "$REPO/proj/RCS/f.c")" = two ]
  [ "$(RCSINIT=-x co -q -p1.1 "$REPO/proj/RCS/f.c")" = one ]
  [ "$(log_message_of proj/RCS/f.c 1.2)" = back ]
  [ "$(RCSINIT=-x rlog -h "$REPO/proj/RCS/f.c" | grep '^total revisions:')" = "total revisions: 2" ]
  [ "$(entries_without_times)" = $'/f.c/1.2//\n/k.c/1.1//' ]
  [ ! -e HOB/P ]
  expected="R|tester|$WORK/w|proj|1.1|f.c
A|tester|$WORK/w|proj|1.2|f.c"
  [ "$(history_records)" = "$expected" ]
  no_locks_left

  cd "$WORK"
  hob -Q checkout -r OLD -d old proj
  [ "$(cat old/f.c)" = one ]
  hob -Q checkout -r MID -d mid proj
  [ ! -e mid/f.c ]
  [ -f mid/k.c ]
  # The archive does not know when the file was gone: a date before the
  # new revision gives the last revision before the removal.
  hob -Q checkout -D "1 Jan 2021" -d dated proj
  [ "$(cat dated/f.c)" = one ]
  # A working directory from before the removal simply gets the new text.
  cd early
  run hob -q update
  [ "$output" = "U f.c" ]
  [ "$(cat f.c)" = two ]
}

@test "a file added again takes its new keyword mode; a failed check-in leaves the archive as it was, in the Attic" {
  make_archive proj f.c $'one $Id$\n'
  mkdir -p "$REPO/proj/Attic"
  mv "$REPO/proj/RCS/f.c" "$REPO/proj/Attic/f.c"
  checkout_workdir w proj
  fake_rcs_bin "$BATS_TEST_TMPDIR/bin" ci 'exit 1'
  cd w
  printf 'now binary\0 $Id$\r\n' > f.c
  cp f.c "$BATS_TEST_TMPDIR/binary"
  hob -Q add f.c
  run --separate-stderr env RCSBIN="$BATS_TEST_TMPDIR/bin" "$HOB_BIN" -Q commit -m x
  [ "$status" -eq 1 ]
  [[ "$stderr" == *"hob commit: could not check in f.c"* ]]
  [ -f "$REPO/proj/Attic/f.c" ]
  [ ! -e "$REPO/proj/RCS/f.c" ]
  mkdir "$BATS_TEST_TMPDIR/attic" && ln -s "$REPO/proj/Attic" "$BATS_TEST_TMPDIR/attic/RCS"
  [ "$(RCSINIT=-x rlog -h "$BATS_TEST_TMPDIR/attic/RCS/f.c" | sed -n 's/^keyword substitution: //p')" = kv ]
  cmp f.c "$BATS_TEST_TMPDIR/binary"
  [ "$(entries_without_times)" = "/f.c/0/-kb/" ]
  no_locks_left

  run --separate-stderr hob -Q commit -m x
  [ "$status" -eq 0 ]
  [ "$(RCSINIT=-x rlog -h "$REPO/proj/RCS/f.c" | sed -n 's/^keyword substitution: //p')" = b ]
  [ "$(entries_without_times)" = "/f.c/1.2/-kb/" ]
  cmp f.c "$BATS_TEST_TMPDIR/binary"
  cd "$WORK"
  checkout_workdir other proj
  cmp other/f.c "$BATS_TEST_TMPDIR/binary"
  no_locks_left
}

# runs_of PROGRAM: how many times the -t trace on standard input shows
# PROGRAM run.
runs_of() { grep -c "^-> system('\([^']*/\)\?$1' " || true; }

# many_files N: proj with f01.c ... fN.c, checked out in w, the current
# directory.
many_files() {
  local i
  for i in $(seq -w 1 "$1"); do make_archive proj "f$i.c" "f$i one"$'\n'; done
  checkout_workdir w proj
  cd w
}

# Every file's head revision in proj, "fNN.c REV" a line.
heads() {
  local a
  for a in "$REPO"/proj/RCS/*; do
    printf '%s %s\n' "${a##*/}" "$(RCSINIT=-x rlog -h "$a" 2>/dev/null | sed -n 's/^head: //p')"
  done
}

@test "a directory is committed with one run of each RCS program, whatever the number of files" {
  many_files 30
  for f in f*.c; do printf '%s two\n' "${f%.c}" > "$f"; done
  # Touched but unchanged: found out by the comparison, not committed.
  printf 'f01 one\n' > f01.c
  printf 'f02 one\n' > f02.c
  schedule_add . new1.c $'new one\n'
  schedule_add . new2.c $'new two\n'

  run --separate-stderr hob -t commit -m batch
  [ "$status" -eq 0 ]
  [ "${#lines[@]}" -eq 30 ]
  [ "${lines[0]}" = "Checking in f03.c;" ]
  [ "${lines[27]}" = "Checking in f30.c;" ]
  [ "${lines[28]}" = "Checking in new1.c;" ]
  # The comparisons need no co (the texts are made in-process); one rcs -l,
  # one ci and one co for the modified files; one ci, one co and one rcs -u
  # for the new ones (which get a revision number), and one rcs -i each to
  # create them.
  [ "$(runs_of co <<<"$stderr")" -eq 2 ]
  [ "$(runs_of ci <<<"$stderr")" -eq 2 ]
  [ "$(runs_of rcs <<<"$stderr")" -eq 4 ]
  # Entries is written once.
  [ "$(grep -c '^-> rename(HOB/Entries.Bak,HOB/Entries)$' <<<"$stderr")" -eq 1 ]
  [ "$(heads | grep -c ' 1.2$')" -eq 28 ]
  [ "$(heads | grep -c ' 1.1$')" -eq 4 ]
  [ "$(entries_without_times | grep -c '/1.2//$')" -eq 28 ]
  [ "$(entries_without_times | grep -c '/1.1//$')" -eq 4 ]
  [ "$(grep -c '^M' "$REPO/HOBROOT/history")" -eq 28 ]
  # The new archives, built side by side, are all in place; nothing of the
  # building is left.
  [ "$(ls -A "$REPO/proj/RCS" | grep -c '^new[12].c$')" -eq 2 ]
  [ -z "$(ls -A "$REPO/proj/RCS" | grep hobnew)" ]
  no_locks_left
  run --separate-stderr hob -q update
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
}

@test "one damaged archive among 50: the others are committed, it is reported and counted, nothing stays locked" {
  many_files 50
  for f in f*.c; do printf '%s two\n' "${f%.c}" > "$f"; done
  damage_archive "$REPO/proj/RCS/f25.c"

  run --separate-stderr hob -t commit -m two
  [ "$status" -eq 1 ]
  # Every file but the damaged one is checked in, in order.
  [ "${#lines[@]}" -eq 49 ]
  [ "${lines[23]}" = "Checking in f24.c;" ]
  [ "${lines[24]}" = "Checking in f26.c;" ]
  [[ "$stderr" == *"hob commit: could not check out revision 1.1 of f25.c"* ]]
  [[ "$stderr" == *"rcs: $REPO/proj/RCS/f25.c:"*": unexpected end of file"* ]]
  [[ "$stderr" == *"hob commit: could not unlock $REPO/proj/RCS/f25.c"* ]]
  [ "$(cat f25.c)" = "f25 two" ]
  [ "$(grep '^/f25.c/' HOB/Entries | cut -d/ -f3)" = 1.1 ]
  [ "$(entries_without_times | grep -c '/1.2//$')" -eq 49 ]
  [ "$(grep -c '^M' "$REPO/HOBROOT/history")" -eq 49 ]
  [ -z "$(find "$REPO" -name '#hoblock' -o -name '*.wfl')" ]
  [ -z "$(RCSINIT=-x rlog -L -R "$REPO"/proj/RCS/f[0-13-9]*.c "$REPO"/proj/RCS/f2[0-46-9].c)" ]
  # Where a run gives up at the bad archive, that one runs alone and the
  # ones after it together again: two runs more, not one per file. co
  # checks out; of the comparisons only the bad archive's needs co (the
  # reader refuses it), run alone; rcs locks and unlocks the bad one.
  [ "$(runs_of co <<<"$stderr")" -eq 2 ]
  [ "$(runs_of rcs <<<"$stderr")" -eq 4 ]
  [ "$(runs_of ci <<<"$stderr")" -eq 1 ]
}

@test "a check-in refused for one of 50 files: the others are committed, it is reported, counted and unlocked" {
  many_files 50
  for f in f*.c; do printf '%s two\n' "${f%.c}" > "$f"; done
  # ci refuses f25.c and checks the others in; every run is logged.
  fake_rcs_bin "$BATS_TEST_TMPDIR/bin" ci "echo run >> '$BATS_TEST_TMPDIR/ci.runs'
bad=
for a do
  shift
  case \$a in */f25.c) bad=\$a ;; *) set -- \"\$@\" \"\$a\" ;; esac
done
[ -z \"\$bad\" ] && exec '$(command -v ci)' \"\$@\"
case \"\$*\" in */RCS/*) '$(command -v ci)' \"\$@\" ;; esac
echo \"ci: \$bad: refused\" >&2
exit 1"

  run --separate-stderr env RCSBIN="$BATS_TEST_TMPDIR/bin" "$HOB_BIN" commit -m two
  [ "$status" -eq 1 ]
  [ "${#lines[@]}" -eq 50 ]
  [ "${lines[24]}" = "Checking in f25.c;" ]
  [[ "$stderr" == *$'\nci: '"$REPO/proj/RCS/f25.c: refused"$'\nhob commit: could not check in f25.c\n'* ]]
  # The run over all and f25.c's run of its own.
  [ "$(wc -l < "$BATS_TEST_TMPDIR/ci.runs")" -eq 2 ]
  [ "$(cat f25.c)" = "f25 two" ]
  [ ! -e HOB/,,f25.c ]
  [ "$(heads | grep -c ' 1.2$')" -eq 49 ]
  [ "$(heads | grep '^f25.c ')" = "f25.c 1.1" ]
  [ "$(grep '^/f25.c/' HOB/Entries | cut -d/ -f3)" = 1.1 ]
  no_locks_left

  # Nothing stands in the way of the next commit.
  run --separate-stderr hob -Q commit -m again
  [ "$status" -eq 0 ]
  [ "$(heads | grep '^f25.c ')" = "f25.c 1.2" ]
}

# Two working directories of proj (with src/) as two teammates hold them.
team_fixture() {
  make_archive proj a.c $'a\n'
  make_archive proj/src util.c $'u\n'
  make_archive proj/src m.c $'1\n2\n3\n'
  checkout_workdir w1 proj
  checkout_workdir w2 proj
}

@test "files a teammate committed and this user never touched neither stop nor join the commit" {
  team_fixture
  commit_revision proj/src util.c $'u by the teammate\n'
  commit_revision proj a.c $'a by the teammate\n'
  cd w2
  printf 'm mine\n' > src/m.c
  run --separate-stderr hob -q commit -m mine
  [ "$status" -eq 0 ]
  [ "$output" = "Checking in m.c;" ]
  [[ "$stderr" != *hob* ]]
  [ "$(RCSINIT=-x rlog -h "$REPO/proj/src/RCS/util.c" | grep '^head:')" = "head: 1.2" ]
  [ "$(RCSINIT=-x rlog -h "$REPO/proj/RCS/a.c" | grep '^head:')" = "head: 1.2" ]
  [ "$(cat src/util.c)" = u ]
  [ "$(RCSINIT=-x co -q -p "$REPO/proj/src/RCS/m.c")" = "m mine" ]
  no_locks_left
  # Named on the command line before a file of its directory that is
  # committed, it is passed by as well (and the other file still committed).
  printf 'm again\n' > src/m.c
  touch -d '+1 minute' src/m.c
  run --separate-stderr hob -q commit -m again src/util.c src/m.c
  [ "$status" -eq 0 ]
  [[ "$stderr" != *hob* ]]
  [ "$(RCSINIT=-x rlog -h "$REPO/proj/src/RCS/m.c" | grep '^head:')" = "head: 1.3" ]
}

@test "what still stops a commit, each file named by its path from where the command started" {
  make_archive proj a.c $'a\n'
  make_archive proj/src util.c $'u\n'
  make_archive proj/src m.c $'1\n2\n3\n'
  # how w2 is prepared | where the commit runs | options | message lines
  local cases=(
    "printf 'u mine\n' > src/util.c|.||Up-to-date check failed for \`src/util.c'"
    "rm src/util.c|.||src/util.c was deleted but not removed; \`hob remove src/util.c' removes it from the repository, \`hob update src/util.c' brings it back"
    "rm src/m.c|.||src/m.c was deleted but not removed; \`hob remove src/m.c' removes it from the repository, \`hob update src/m.c' brings it back"
    "printf 'a mine\n' > a.c|.|-r 2|Up-to-date check failed for \`src/util.c'"
    "printf 'u mine\n' > src/util.c|src||Up-to-date check failed for \`util.c'"
  )
  local case prepare where options message
  for case in "${cases[@]}"; do
    IFS='|' read -r prepare where options message <<< "$case"
    rm -rf "$WORK/w2"
    checkout_workdir "$WORK/w2" proj
    commit_revision proj/src util.c $'u by the teammate\n'
    cd "$WORK/w2"
    eval "$prepare"
    cd "$where"
    run --separate-stderr hob -q commit -m x $options
    [ "$status" -eq 1 ] || { echo "$prepare: $stderr"; false; }
    [ "${stderr_lines[0]}" = "hob commit: $message" ] || { echo "$prepare: $stderr"; false; }
    [ "${stderr_lines[1]}" = "hob [commit aborted]: correct above errors first!" ]
    [ "${#stderr_lines[@]}" -eq 2 ]
    [ "$(RCSINIT=-x rlog -h "$REPO/proj/RCS/a.c" | grep '^head:')" = "head: 1.1" ]
    no_locks_left
    cd "$WORK"
  done
}

@test "a conflict's markers saved unchanged are refused until removed or committed with -c" {
  team_fixture
  commit_revision proj/src m.c $'1\nTWO\n3\n'
  cd w2
  printf '1\nzwei\n3\n' > src/m.c
  run --separate-stderr hob -q update
  [ "$output" = "C src/m.c" ]
  cp src/m.c "$BATS_TEST_TMPDIR/merged"
  # Saved unchanged: a new time stamp, the markers still there.
  touch -d '+1 minute' src/m.c
  run --separate-stderr hob -q commit -m x
  [ "$status" -eq 1 ]
  [ "${stderr_lines[0]}" = "hob commit: src/m.c still contains the conflict markers of its merge; remove them, or commit them on purpose with \`hob commit -c'" ]
  [ "${stderr_lines[1]}" = "hob [commit aborted]: correct above errors first!" ]
  [ "$(RCSINIT=-x rlog -h "$REPO/proj/src/RCS/m.c" | grep '^head:')" = "head: 1.2" ]
  no_locks_left

  # On purpose: committed, with the warning.
  run --separate-stderr hob -q commit -c -m "markers meant"
  [ "$status" -eq 0 ]
  [ "${stderr_lines[0]}" = "hob commit: src/m.c still contains conflict markers" ]
  [ "$(RCSINIT=-x co -q -p1.3 "$REPO/proj/src/RCS/m.c")" = "$(cat "$BATS_TEST_TMPDIR/merged")" ]

  # Resolved (markers removed) in the other directory: committed as usual.
  cd ../w1
  commit_revision proj/src m.c $'1\nTHREE\n3\n'
  printf '1\ndrei\n3\n' > src/m.c
  hob -Q update || true
  printf '1\nresolved\n3\n' > src/m.c
  run --separate-stderr hob -q commit -m resolved
  [ "$status" -eq 0 ]
  [[ "$stderr" != *hob* ]]
}

@test "commit -r names the way back to the head" {
  team_fixture
  cd w1
  printf 'a two\n' > a.c
  run --separate-stderr hob -q commit -r 2 -m two a.c
  [ "$status" -eq 0 ]
  [ "${stderr_lines[-1]}" = "hob commit: the files committed are now sticky to \`2'; \`hob update -A' returns them to the head" ]
  run --separate-stderr hob -q commit -r 3 -m three
  [ "$status" -eq 0 ]
  [ "${stderr_lines[-1]}" = "hob commit: the directories committed are now sticky to \`3'; \`hob update -A' returns them to the head" ]
  run --separate-stderr hob -Q commit -r 4 -m four
  [ "$status" -eq 0 ]
  [[ "$stderr" != *sticky* ]]
  run hob -q update -A
  [ "$status" -eq 0 ]
  [ ! -e HOB/Tag ]
  [ "$(entries_without_times)" = "/a.c/4.1//" ]
}
