#!/usr/bin/env bats
# release: the check of a working directory against its module, the count of
# altered files from "hob -n -q update", the question answered on standard
# input, the F history record and deleting with -d.

load helpers

bats_require_minimum_version 1.5.0

setup() {
  common_setup
  for f in a.c b.c c.c; do make_archive proj $f "$f
"; done
  make_archive proj/sub s.c "s
"
  modules "w proj # the working copy" "x proj" "sub proj/sub" "bad -l # options only"
  : > "$REPO/HOBROOT/history"
  checkout_workdir w proj
}

teardown() {
  if [ -n "${MOUNTED:-}" ]; then umount "$MOUNTED"; fi
}

modules() { printf '%s\n' "$@" > "$REPO/HOBROOT/modules"; }

# The history records after the time field, one per line.
history_records() { cut -c1 "$REPO/HOBROOT/history" | paste -d'|' - <(cut -d'|' -f2- "$REPO/HOBROOT/history"); }

# Gives w every kind of change: modified, removed, needing a checkout, added,
# unknown, and modified in a subdirectory.
alter_w() {
  commit_revision proj c.c "c2
"
  (cd w && echo more >> a.c && echo more >> sub/s.c && echo n > new.c && hob -Q add new.c &&
    rm b.c && hob -Q remove b.c && echo j > junk)
}

@test "an unmodified directory answered y: no altered files, an F record, the directory stays" {
  run --separate-stderr hob release w <<< y
  [ "$status" -eq 0 ]
  [ "$output" = "You have [0] altered files in this repository.
Are you sure you want to release module \`w': " ]
  [ "$stderr" = "" ]
  [ "$(history_records | tail -1)" = "F|tester|$WORK/w|||w" ]
  [ -d w/HOB ]
  # The directory is still a working directory.
  cd w
  run hob -q update
  [ "$status" -eq 0 ]
}

@test "altered and never-added files are shown and counted (M, A, R, ?), U shown only; n keeps everything" {
  alter_w
  local before
  before=$(cat "$REPO/HOBROOT/history")
  run --separate-stderr hob release w <<< n
  [ "$status" -eq 0 ]
  [ "$output" = "M a.c
R b.c
U c.c
A new.c
? junk
M sub/s.c
You have [5] altered files in this repository.
Are you sure you want to release module \`w': " ]
  [ "$stderr" = "** \`release' aborted by user choice." ]
  [ "$(cat "$REPO/HOBROOT/history")" = "$before" ]
  # The check changed nothing: -n went to the update it ran.
  [ "$(cat w/c.c)" = c.c ]
  [ "$(cat w/a.c)" = "a.c
more" ]
}

@test "answers: only y or Y release; an empty answer or end of input does not" {
  local answer
  for answer in "" n N no x " y"; do
    run --separate-stderr hob release w <<< "$answer"
    [ "$status" -eq 0 ]
    [ "$stderr" = "** \`release' aborted by user choice." ] || { echo "[$answer]"; false; }
  done
  run --separate-stderr hob release w < /dev/null
  [ "$stderr" = "** \`release' aborted by user choice." ]
  [ "$(grep -c '^F' "$REPO/HOBROOT/history")" -eq 0 ]
  for answer in y Y yes; do
    run --separate-stderr hob release w <<< "$answer"
    [ "$stderr" = "" ]
  done
  [ "$(grep -c '^F' "$REPO/HOBROOT/history")" -eq 3 ]
}

@test "-d: asks with (and delete), deletes on y, keeps on n" {
  alter_w
  run --separate-stderr hob release -d w <<< n
  [ "$status" -eq 0 ]
  [ "${lines[7]}" = "Are you sure you want to release (and delete) module \`w': " ]
  [ -d w ]
  run --separate-stderr hob release -d w <<< y
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ ! -e w ]
  [ "$(history_records | tail -1)" = "F|tester|$WORK/w|||w" ]
  # The repository is untouched.
  [ -f "$REPO/proj/RCS/b.c" ]
  [ ! -e "$REPO/proj/Attic" ]
}

@test "-Q -d deletes an unaltered directory without asking" {
  run --separate-stderr hob release -Q -d w < /dev/null
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  [ "$stderr" = "" ]
  [ ! -e w ]
  [ "$(history_records | tail -1)" = "F|tester|$WORK/w|||w" ]
}

@test "-Q -d (release's or the global one) never deletes altered work: it refuses and says why" {
  alter_w
  local quiet
  for quiet in "release -Q" "-Q release"; do
    # shellcheck disable=SC2086
    run --separate-stderr hob $quiet -d w < /dev/null
    [ "$status" -eq 1 ]
    [ "$output" = "M a.c
R b.c
U c.c
A new.c
? junk
M sub/s.c" ]
    [ "$stderr" = "hob release: not deleting w: 5 altered files (release it without -Q to confirm)" ]
    [ -f w/junk ] && [ -f w/new.c ]
  done
  [ "$(grep -c '^F' "$REPO/HOBROOT/history")" -eq 0 ]
  # Without -d nothing would be lost: -Q releases at once, without the check.
  run --separate-stderr hob release -Q w < /dev/null
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  [ "$stderr" = "" ]
  [ "$(history_records | tail -1)" = "F|tester|$WORK/w|||w" ]
}

@test "files the ignore lists hide and directories hob does not know count as altered" {
  mkdir -p w/build/deep w/sub/empty
  echo o > w/main.o                      # hidden by the default ignore list
  echo z > w/build/deep/z                # in a directory update never looks into
  echo b > w/sub/notes.bak && echo '*.bak' > w/sub/ignore.hob   # hidden by a directory's own list
  ln -s /nonexistent w/link
  run --separate-stderr hob release -d w <<< n
  [ "$status" -eq 0 ]
  [ "$output" = "? link
? main.o
? sub/ignore.hob
? build/
? sub/empty/
? sub/notes.bak
You have [6] altered files in this repository.
Are you sure you want to release (and delete) module \`w': " ]
  run --separate-stderr hob release -Q -d w
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob release: not deleting w: 6 altered files (release it without -Q to confirm)" ]
  [ -f w/build/deep/z ]
  # Once they are gone, -Q deletes without asking.
  rm -r w/build w/sub/empty w/main.o w/sub/notes.bak w/sub/ignore.hob w/link
  run --separate-stderr hob release -Q -d w
  [ "$status" -eq 0 ]
  [ ! -e w ]
}

@test "several directories, each taken from where the command started" {
  checkout_workdir x proj
  run --separate-stderr hob release -d w x <<< $'y\ny'
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ ! -e w ]
  [ ! -e x ]
  [ "$(grep -c '^F' "$REPO/HOBROOT/history")" -eq 2 ]
  [ "$(history_records | tail -1)" = "F|tester|$WORK/x|||x" ]
}

@test "directories that cannot be released are warned about and skipped" {
  mkdir plain
  checkout_workdir sub proj    # module sub is proj/sub
  checkout_workdir bad proj
  checkout_workdir other proj  # not a module name
  local cases=(
    "nosuch|hob release: no such directory/module: nosuch|quiet"
    "plain|hob release: no repository module: plain|quiet"
    "other|hob release: no such module name: other|"
    "sub|hob release: repository mismatch: module[proj/sub], here[proj]|"
    "bad|hob release: modules file missing directory for key bad value -l # options only|"
  )
  local case name message quiet
  for case in "${cases[@]}"; do
    IFS='|' read -r name message quiet <<< "$case"
    run --separate-stderr hob release -d "$name" <<< y
    [ "$status" -eq 0 ]
    [ "$output" = "" ]
    [ "$stderr" = "$message" ] || { echo "$name: $stderr"; false; }
    run --separate-stderr hob release -Q -d "$name" <<< y
    [ "$status" -eq 0 ]
    if [ -n "$quiet" ]; then
      [ "$stderr" = "" ]
    else
      [ "$stderr" = "$message" ]
    fi
  done
  [ -d plain ] && [ -d sub ] && [ -d bad ] && [ -d other ]
  [ "$(grep -c '^F' "$REPO/HOBROOT/history")" -eq 0 ]
  # One bad argument does not stop the next.
  run --separate-stderr hob release -Q -d nosuch w
  [ "$status" -eq 0 ]
  [ ! -e w ]
}

@test "without a modules file nothing is released and the result is 1" {
  rm "$REPO/HOBROOT/modules"
  run --separate-stderr hob release -Q -d w
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob release: failed to open the modules file" ]
  [ -d w ]
}

@test "-n: the check and the question happen, nothing is deleted or recorded" {
  run --separate-stderr hob -n -t release -d w <<< y
  [ "$status" -eq 0 ]
  [ "${lines[0]}" = "You have [0] altered files in this repository." ]
  [[ "$stderr" == *"-> Popen(/"*"/hob -n -q update -I !,r)"* ]]
  [[ "$stderr" == *"-> system('rm' '-r' 'w')"* ]]
  [ -d w/HOB ]
  [ "$(grep -c '^F' "$REPO/HOBROOT/history")" -eq 0 ]
}

@test "a directory on another file system is not deleted, and that counts" {
  mkdir m
  mount -t tmpfs none m 2>/dev/null || skip "cannot mount a file system here"
  MOUNTED=$WORK/m
  modules "m proj"
  checkout_workdir m proj
  run --separate-stderr hob release -Q -d m
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob release: Parent dir on a different disk, delete of m aborted" ]
  [ -f m/a.c ]
}

@test "usage" {
  run --separate-stderr hob release
  [ "$status" -eq 1 ]
  [ "$stderr" = "Usage: hob release [-d] modules...
	-Q	Really quiet.
	-d	Delete the given directory.
	-q	Somewhat quiet." ]
  run --separate-stderr hob release -x w
  [ "$status" -eq 1 ]
  [ "${stderr_lines[1]}" = "Usage: hob release [-d] modules..." ]
  [ -d w ]
}
