#!/usr/bin/env bats
# diff: rcsdiff between working files and revisions or between two revisions,
# the files that cannot be compared, the files skipped without rcsdiff, the
# option words rcsdiff gets, and the exit status.

load helpers

bats_require_minimum_version 1.5.0

setup() { common_setup; }

# rcsdiff's header for FILE in proj against REV1 [REV2], as diff shows it
# (rcsdiff's standard error is merged into the output).
rcsdiff_header() {
  local file=$1 rev1=$2 rev2=${3:-}
  printf '===================================================================\n'
  printf 'RCS file: %s\n' "$REPO/proj/RCS/$file"
  printf 'retrieving revision %s\n' "$rev1"
  if [ -n "$rev2" ]; then
    printf 'retrieving revision %s\n' "$rev2"
    printf 'diff -r%s -r%s\n' "$rev1" "$rev2"
  else
    printf 'diff -r%s %s\n' "$rev1" "$file"
  fi
}

# proj with f.c and g.c at 1.1 and sub/s.c at 1.1, checked out into w.
make_tree() {
  make_archive proj f.c $'one\ntwo\nthree\n'
  make_archive proj g.c $'gee\n'
  make_archive proj/sub s.c $'ess\n'
  checkout_workdir w proj
  cd w
}

@test "usage: a wrong option prints the usage text and exits 1" {
  run --separate-stderr hob diff -x
  [ "$status" -eq 1 ]
  [ "${stderr_lines[0]}" = "diff: invalid option -- 'x'" ]
  expected=(
    "Usage: hob diff [-l] [rcsdiff-options]"
    "    [[-r rev1 | -D date1] [-r rev2 | -D date2]] [files...] "
    $'\t-l\tLocal directory only, not recursive'
    $'\t-D d1\tDiff revision for date against working file.'
    $'\t-D d2\tDiff rev1/date1 against date2.'
    $'\t-r rev1\tDiff revision for rev1 against working file.'
    $'\t-r rev2\tDiff rev1/date1 against rev2.'
  )
  [ "${#stderr_lines[@]}" -eq 8 ]
  for i in "${!expected[@]}"; do
    [ "${stderr_lines[$((i + 1))]}" = "${expected[$i]}" ]
  done
}

@test "an unchanged tree runs no RCS program, prints nothing and exits 0" {
  make_tree
  run --separate-stderr hob -t diff
  [ "$status" -eq 0 ]
  [ -z "$output" ]
  [ -z "$(runs_of co)" ]
  [ -z "$(runs_of rcsdiff)" ]
  [ "${stderr_lines[0]}" = "hob diff: Diffing ." ]
  [ "${stderr_lines[1]}" = "hob diff: Diffing sub" ]
  [ "${#stderr_lines[@]}" -eq 2 ]
}

@test "a modified file shows rcsdiff's differences against its Entries revision; exit 1" {
  make_tree
  commit_revision proj f.c $'one\ntwo\nthree\nfour\n'   # the head moves on; Entries stays 1.1
  printf 'one\nTWO\nthree\n' > f.c
  run --separate-stderr hob diff
  [ "$status" -eq 1 ]
  expected=$(
    rcsdiff_header f.c 1.1
    printf '2c2\n< two\n---\n> TWO\n'
  )
  diff <(printf '%s\n' "$output") <(printf '%s\n' "$expected")
}

@test "a touched but identical file runs one checkout to compare, and no rcsdiff" {
  make_tree
  touch -d '2001-01-01 00:00' f.c
  run --separate-stderr hob -t diff f.c
  [ "$status" -eq 0 ]
  [ -z "$output" ]
  [ "$(runs_of co)" = "-> system('co' '-p' '-q' '-r1.1' '$REPO/proj/RCS/f.c')" ]
  [ -z "$(runs_of rcsdiff)" ]
  # The comparison copy does not outlive the command.
  [ -z "$(find "$TMPDIR" -maxdepth 1 -name 'hob*')" ]
}

@test "diff options reach rcsdiff one word each, -C 3 as -C3" {
  make_tree
  echo four >> f.c
  run --separate-stderr hob -t diff -c -C 3 -b -L 'old label' f.c
  [ "$status" -eq 1 ]
  [ "$(runs_of rcsdiff)" = "-> system('rcsdiff' '-c' '-C3' '-b' '-Lold label' '-r1.1' '$REPO/proj/RCS/f.c')" ]
  [ "${lines[0]}" = "Index: f.c" ]
  [ "${lines[4]}" = "diff -c -C3 -b -Lold label -r1.1 f.c" ]
  [ "${lines[5]}" = "*** old label" ]
  [[ "$output" == *"+ four"* ]]
}

@test "two revisions: rcsdiff between them; the same revision twice runs nothing" {
  make_tree
  commit_revision proj f.c $'one\n2\nthree\n'
  run --separate-stderr hob -t diff -r 1.1 -r 1.2 f.c
  [ "$status" -eq 1 ]
  expected=$(
    rcsdiff_header f.c 1.1 1.2
    printf '2c2\n< two\n---\n> 2\n'
  )
  diff <(printf '%s\n' "$output") <(printf '%s\n' "$expected")
  [ "$(runs_of rcsdiff)" = "-> system('rcsdiff' '-r1.1' '-r1.2' '$REPO/proj/RCS/f.c')" ]
  [ -z "$(runs_of co)" ]

  echo edit >> g.c
  run --separate-stderr hob -t diff -r 1.1 -r 1.1
  [ "$status" -eq 0 ]
  [ -z "$output" ]
  [ -z "$(runs_of co)" ]
  [ -z "$(runs_of rcsdiff)" ]
}

@test "symbolic and date requests reach rcsdiff as numeric revisions" {
  make_archive proj f.c $'old\n' -d'2020/01/01 00:00:00'
  commit_revision proj f.c $'new\n' -d'2021/01/01 00:00:00'
  (cd "$REPO/proj" && RCSINIT=-x rcs -q -nREL:1.1 -nBR:1.1.0.2 RCS/f.c)
  checkout_workdir w proj
  cd w
  # BR is an empty branch: it stands for the revision it sprouts from.
  run --separate-stderr hob -t diff -r REL -D '1 Jun 2021'
  [ "$status" -eq 1 ]
  [ "$(runs_of rcsdiff)" = "-> system('rcsdiff' '-r1.1' '-r1.2' '$REPO/proj/RCS/f.c')" ]
  run --separate-stderr hob -t diff -D '1 Jun 2020' -r BR
  [ "$status" -eq 0 ]
  [ -z "$(runs_of rcsdiff)" ]
  # A date alone: the working file (1.2) against the revision of that date.
  run --separate-stderr hob -t diff -D '1 Jun 2020'
  [ "$status" -eq 1 ]
  [ "$(runs_of co)" = "-> system('co' '-p' '-q' '-r1.1' '$REPO/proj/RCS/f.c')" ]
  [ "$(runs_of rcsdiff)" = "-> system('rcsdiff' '-r1.1' '$REPO/proj/RCS/f.c')" ]
  [[ "$output" == *$'< old\n---\n> new'* ]]
}

@test "a third revision or date is fatal" {
  make_tree
  for args in "-r 1.1 -r 1.1 -r 1.1" "-r 1.1 -D 1/1/2020 -D 1/1/2021" "-D 1/1/2020 -r 1.1 -r 1.1"; do
    run --separate-stderr hob diff $args
    [ "$status" -eq 1 ]
    [ "$stderr" = "hob [diff aborted]: no more than two revisions/dates can be specified" ]
    [ -z "$output" ]
  done
}

@test "HEAD is the revision an update would bring, sticky tag applied" {
  make_archive proj f.c $'base\n'
  LOCK=1.1 commit_revision proj f.c $'on branch\n' -r1.1.2
  (cd "$REPO/proj" && RCSINIT=-x rcs -q -nBR:1.1.0.2 RCS/f.c)
  commit_revision proj f.c $'trunk\n'
  hob -Q checkout -d trunk proj
  hob -Q checkout -r BR -d branch proj
  LOCK=1.1.2.1 commit_revision proj f.c $'branch tip\n'

  cd "$WORK/trunk"
  run --separate-stderr hob -t diff -r HEAD
  [ "$status" -eq 0 ]
  [ -z "$output" ]

  cd "$WORK/branch"
  run --separate-stderr hob diff -r HEAD
  [ "$status" -eq 1 ]
  expected=$(
    rcsdiff_header f.c 1.1.2.2
    printf '1c1\n< branch tip\n---\n> on branch\n'
  )
  diff <(printf '%s\n' "$output") <(printf '%s\n' "$expected")
}

@test "files that cannot be compared are warned about and give status 2" {
  make_tree
  make_archive proj h.c $'aitch\n'
  make_archive proj gone.c $'gone\n'
  hob -Q update
  rm "$REPO/proj/RCS/gone.c"
  rm g.c                           # missing, not removed
  rm h.c && hob -Q remove h.c      # scheduled for removal
  echo new > n.c && hob -Q add n.c
  echo stray > u.c

  while IFS='|' read -r file message; do
    run --separate-stderr hob diff "$file"
    [ "$status" -eq 2 ]
    [ -z "$output" ]
    [ "$stderr" = "hob diff: $message" ]
  done <<'EOF'
u.c|I know nothing about u.c
n.c|n.c is a new entry, no comparison available
h.c|h.c was removed, no comparison available
gone.c|cannot find revision control file for gone.c
g.c|cannot find g.c
EOF
}

@test "the exit status is the worst of all files, in any directory" {
  make_tree
  echo edit >> f.c
  echo edit >> sub/s.c
  run --separate-stderr hob diff
  [ "$status" -eq 1 ]
  echo new > n.c && hob -Q add n.c
  run --separate-stderr hob diff
  [ "$status" -eq 2 ]
  [ "${stderr_lines[1]}" = "hob diff: n.c is a new entry, no comparison available" ]
  [[ "$output" == *"diff -r1.1 f.c"* ]]
  [[ "$output" == *"diff -r1.1 s.c"* ]]
}

@test "a request that names nothing in a file skips it with a warning" {
  make_archive proj f.c $'one\n' -d'2020/01/01 00:00:00'
  checkout_workdir w proj
  cd w
  echo edit >> f.c
  run --separate-stderr hob diff -r NOPE
  [ "$status" -eq 0 ]
  [ -z "$output" ]
  [ "${stderr_lines[1]}" = "hob diff: tag NOPE is not in file f.c" ]
  run --separate-stderr hob diff -D '1 Jan 2019'
  [ "$status" -eq 0 ]
  [ "${stderr_lines[1]}" = "hob diff: no revision for date 2019.01.01.00.00.00 in file f.c" ]
  # The second request is named when it is the one missing.
  run --separate-stderr hob diff -r 1.1 -r NOPE
  [ "$status" -eq 0 ]
  [ "${stderr_lines[1]}" = "hob diff: tag NOPE is not in file f.c" ]
}

@test "-q and -Q silence the Diffing lines; -Q also quiets rcsdiff; warnings stay" {
  make_tree
  echo edit >> f.c
  echo new > n.c && hob -Q add n.c
  run --separate-stderr hob diff -q
  [ "$status" -eq 2 ]
  [ "$stderr" = "hob diff: n.c is a new entry, no comparison available" ]
  [ "${lines[0]}" = "===================================================================" ]

  run --separate-stderr hob -t diff -Q
  [ "$status" -eq 2 ]
  [ "$(runs_of rcsdiff)" = "-> system('rcsdiff' '-q' '-r1.1' '$REPO/proj/RCS/f.c')" ]
  [ "$output" = $'3a4\n> edit' ]
  [[ "$stderr" == *"hob diff: n.c is a new entry, no comparison available"* ]]
  [[ "$stderr" != *Diffing* ]]
}

@test "-k: compared with that keyword mode, so an unchanged file can differ" {
  make_archive proj k.c $'$Revision$\n'
  checkout_workdir w proj
  cd w
  run --separate-stderr hob -t diff
  [ "$status" -eq 0 ]
  [ -z "$(runs_of co)" ]
  run --separate-stderr hob -t diff -kk
  [ "$status" -eq 1 ]
  [ "$(runs_of co)" = "-> system('co' '-p' '-q' '-r1.1' '-kk' '$REPO/proj/RCS/k.c')" ]
  [ "$(runs_of rcsdiff)" = "-> system('rcsdiff' '-kk' '-r1.1' '$REPO/proj/RCS/k.c')" ]
  [[ "$output" == *$'< $Revision$\n---\n> $Revision: 1.1 $'* ]]

  run --separate-stderr hob diff -k bogus
  [ "$status" -eq 1 ]
  [[ "$stderr" == *"invalid -k option"* ]]
}

@test "-l stays in this directory; -R after it recurses again" {
  make_tree
  echo edit >> sub/s.c
  run --separate-stderr hob diff -l
  [ "$status" -eq 0 ]
  [ "$stderr" = "hob diff: Diffing ." ]
  run --separate-stderr hob diff -l -R
  [ "$status" -eq 1 ]
  [[ "$output" == *"diff -r1.1 s.c"* ]]
}

@test "-n does not stop rcsdiff or the comparison checkout" {
  make_tree
  echo edit >> f.c
  run --separate-stderr hob -n diff f.c
  [ "$status" -eq 1 ]
  [ "${lines[3]}" = "diff -r1.1 f.c" ]
}

@test "an rcsdiff that cannot be started is fatal" {
  make_tree
  echo edit >> f.c
  fake_rcs_bin "$BATS_TEST_TMPDIR/bin" rcsdiff ""
  run --separate-stderr hob -b "$BATS_TEST_TMPDIR/bin" diff f.c
  [ "$status" -eq 1 ]
  [[ "$stderr" == "hob [diff aborted]: fork failed during rcsdiff of $REPO/proj/RCS/f.c: "* ]]
}

@test "a file whose archive went to the Attic is still compared with its revision" {
  make_tree
  mkdir "$REPO/proj/Attic"
  mv "$REPO/proj/RCS/f.c" "$REPO/proj/Attic/f.c"
  printf 'one\ntwo\n' > f.c
  run --separate-stderr hob diff f.c
  [ "$status" -eq 1 ]
  [ "${lines[2]}" = "retrieving revision 1.1" ]
  [ "${lines[3]}" = "diff -r1.1 f.c" ]
  [ "${lines[4]}" = "3d2" ]
  [ "${lines[5]}" = "< three" ]
  [ "${#lines[@]}" -eq 6 ]
  [ -f "$REPO/proj/Attic/f.c" ]
}

@test "-u and -c reports apply with patch -p0 where diff ran; -N brings added and removed files" {
  make_tree
  printf 'one\nTWO\nthree\n' > f.c
  printf 'ess\nmore\n' > sub/s.c
  printf 'brand\nnew\n' > sub/n.c
  (cd sub && hob -Q add n.c)
  rm g.c
  hob -Q remove g.c
  local format
  for format in -u -c "-C 1" "-U 2"; do
    # shellcheck disable=SC2086
    run --separate-stderr hob -q diff -N $format
    [ "$status" -eq 1 ]
    printf '%s\n' "$output" > "$BATS_TEST_TMPDIR/patch"
    # The headers name files by their paths from here, after an Index line.
    grep -qx 'Index: sub/s.c' "$BATS_TEST_TMPDIR/patch"
    grep -qE '^(\+\+\+|---) sub/s.c	' "$BATS_TEST_TMPDIR/patch"
    grep -qx 'diff -N sub/n.c' "$BATS_TEST_TMPDIR/patch"
    rm -rf "$BATS_TEST_TMPDIR/clean"
    (cd "$BATS_TEST_TMPDIR" && checkout_workdir clean proj)
    (cd "$BATS_TEST_TMPDIR/clean" && patch -s -p0 < "$BATS_TEST_TMPDIR/patch")
    for f in f.c sub/s.c sub/n.c; do
      cmp "$f" "$BATS_TEST_TMPDIR/clean/$f"
    done
    [ ! -e "$BATS_TEST_TMPDIR/clean/g.c" ]
  done
  # Without -N the added and removed files are still only named.
  run --separate-stderr hob -q diff -u
  [ "$status" -eq 2 ]
  [ "${stderr_lines[0]}" = "hob diff: g.c was removed, no comparison available" ]
  [ "${stderr_lines[1]}" = "hob diff: n.c is a new entry, no comparison available" ]
}

@test "the normal format is rcsdiff's own; whitespace options of diff are passed on" {
  make_tree
  printf 'one\ntwo  \nthree\n' > f.c
  run hob -q diff f.c
  [ "$status" -eq 1 ]
  [ "$output" = "$(rcsdiff_header f.c 1.1)
2c2
< two
---
> two  " ]
  for option in -b -w; do
    run hob -q diff "$option" f.c
    [ "$status" -eq 0 ]
  done
  run hob -q diff -B -p -U 5 f.c
  [ "$status" -eq 1 ]
  [ "${lines[0]}" = "Index: f.c" ]
}
