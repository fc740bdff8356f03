#!/usr/bin/env bats
# Archives that can't be read, or that the RCS programs would loop on, are
# reported, counted, and never handed to an RCS program.

load helpers

setup() {
  common_setup
  make_archive proj a.c "a1
"
  make_archive proj b.c "b1
"
  make_archive proj c.c "c1
"
  # co logs every archive it is given.
  fake_rcs_bin "$BATS_TEST_TMPDIR/bin" co \
    "printf '%s\n' \"\$@\" >> '$BATS_TEST_TMPDIR/co.args'; exec '$(command -v co)' \"\$@\""
  export RCSBIN="$BATS_TEST_TMPDIR/bin"
}

# loop_archive FILE: the archive's trunk leads from 1.2 back to 1.2.
loop_archive() {
  commit_revision proj "$1" "two
"
  sed -i 's/^next\t1\.1;/next\t1.2;/' "$REPO/proj/RCS/$1"
  grep -q '^next	1.2;' "$REPO/proj/RCS/$1"
}

@test "checkout and update count a garbage archive and a looping one; the other files are done" {
  echo garbage > "$REPO/proj/RCS/b.c"
  loop_archive c.c
  run hob -q checkout proj
  [ "$status" -eq 2 ]
  [ "$output" = "hob checkout: \`$REPO/proj/RCS/b.c' does not appear to be a valid rcs file
hob checkout: \`$REPO/proj/RCS/c.c' is damaged: its revision chain loops at 1.2
U proj/a.c" ]
  [ "$(cat proj/a.c)" = a1 ]
  ! grep -q 'RCS/[bc].c' "$BATS_TEST_TMPDIR/co.args"
  cd proj
  run hob -q update
  [ "$status" -eq 2 ]
  run hob -Q status b.c c.c
  [ "$status" -eq 2 ]
  ! grep -q 'RCS/[bc].c' "$BATS_TEST_TMPDIR/co.args"
}
