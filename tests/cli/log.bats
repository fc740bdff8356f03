#!/usr/bin/env bats
# log: rlog's report for the files of a working tree and of its repository
# directories (removed files in the Attic too), options passed through.

load helpers

bats_require_minimum_version 1.5.0

setup() { common_setup; }

# rlog run directly on an archive, as hob runs it.
direct_rlog() { RCSINIT=-x rlog "$@" </dev/null; }

# proj/f.c with three revisions and two tags, proj/g.c with one, and
# proj/sub/s.c; checked out into w.
three_files() {
  make_archive proj f.c $'one\n' -nrel1
  commit_revision proj f.c $'two\n' -nrel2
  commit_revision proj f.c $'three\n'
  make_archive proj g.c $'gee\n'
  make_archive proj/sub s.c $'ess\n'
  checkout_workdir w proj
}

@test "usage: -H prints the usage text and exits 1" {
  for word in log lo rlog; do
    run --separate-stderr hob -H $word
    [ "$status" -eq 1 ]
    [ "$output" = "" ]
    [ "${stderr_lines[0]}" = "Usage: hob log [-l] [rlog-options] [files...]" ]
    [ "${stderr_lines[1]}" = $'\t-l\tLocal directory only, no recursion.' ]
    [ "${#stderr_lines[@]}" -eq 2 ]
  done
}

@test "a file with several revisions and tags: the same report as rlog itself" {
  three_files
  cd w
  run --separate-stderr hob log f.c
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  diff <(printf '%s\n' "$output") <(direct_rlog "$REPO/proj/RCS/f.c")
  # The key lines, so that a report gone empty on both sides still fails.
  [ "${lines[0]}" = "RCS file: $REPO/proj/RCS/f.c" ]
  [ "${lines[1]}" = "Working file: f.c" ]
  [ "${lines[2]}" = "head: 1.3" ]
  printf '%s\n' "$output" | grep -qx $'\trel2: 1.2'
  printf '%s\n' "$output" | grep -qx $'\trel1: 1.1'
  printf '%s\n' "$output" | grep -qx 'total revisions: 3;	selected revisions: 3'
  [ "$(printf '%s\n' "$output" | grep -c '^revision 1\.[123]$')" -eq 3 ]
}

@test "options reach rlog unchanged, each as one word, wherever they stand" {
  three_files
  cd w
  f=$REPO/proj/RCS/f.c
  # hob options | rlog options
  while IFS='|' read -r ours theirs; do
    eval "hob_words=($ours)"
    eval "rlog_words=($theirs)"
    run --separate-stderr hob log "${hob_words[@]}"
    [ "$status" -eq 0 ] || { echo "status $status for: $ours"; false; }
    diff <(printf '%s\n' "$output") <(direct_rlog "${rlog_words[@]}" "$f") ||
      { echo "differs for: $ours"; false; }
  done <<'EOF'
-h f.c|-h
-r1.2 f.c|-r1.2
-N -h f.c|-N -h
-rrel1:rel2 -N f.c|-rrel1:rel2 -N
'-d<2000/01/01 00:00' f.c|'-d<2000/01/01 00:00'
-t -R f.c|-t -R
f.c -h -N|-h -N
EOF
  # The spot checks the table relies on.
  run hob log -h -N f.c
  ! printf '%s\n' "$output" | grep -q rel1
  printf '%s\n' "$output" | grep -qx 'total revisions: 3'
  run hob log '-d<2000/01/01 00:00' f.c
  printf '%s\n' "$output" | grep -qx 'total revisions: 3;	selected revisions: 0'
  # The value went as one word: split, rlog would have read a file "00:00".
  run hob -t log '-d<2000/01/01 00:00' f.c
  printf '%s\n' "$output" | grep -qxFe "-> system('rlog' '-d<2000/01/01 00:00' '$f')"
}

@test "the whole tree: every file, subdirectories, one Logging line per directory" {
  three_files
  make_archive proj new.c $'repository only\n'
  cd w
  run --separate-stderr hob log -h
  [ "$status" -eq 0 ]
  [ "$stderr" = $'hob log: Logging .\nhob log: Logging sub' ]
  [ "$(printf '%s\n' "$output" | grep '^RCS file:')" = "RCS file: $REPO/proj/RCS/f.c
RCS file: $REPO/proj/RCS/g.c
RCS file: $REPO/proj/RCS/new.c
RCS file: $REPO/proj/sub/RCS/s.c" ]
  expected=$(for a in proj/RCS/f.c proj/RCS/g.c proj/RCS/new.c; do direct_rlog -h "$REPO/$a"; done
             cd sub && direct_rlog -h "$REPO/proj/sub/RCS/s.c")
  diff <(printf '%s\n' "$output") <(printf '%s\n' "$expected")

  # -l: this directory only.
  run --separate-stderr hob log -l -h
  [ "$status" -eq 0 ]
  [ "$stderr" = "hob log: Logging ." ]
  [ "$(printf '%s\n' "$output" | grep -c '^RCS file:')" -eq 3 ]
  ! printf '%s\n' "$output" | grep -q s.c

  # A file named with its directory, from the top; -q drops the Logging lines.
  run --separate-stderr hob -q log -h sub/s.c g.c
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$(printf '%s\n' "$output" | grep '^RCS file:')" = "RCS file: $REPO/proj/sub/RCS/s.c
RCS file: $REPO/proj/RCS/g.c" ]

  # A subdirectory named: its files only.
  run --separate-stderr hob log -h sub
  [ "$status" -eq 0 ]
  [ "$stderr" = "hob log: Logging sub" ]
  [ "$(printf '%s\n' "$output" | grep '^RCS file:')" = "RCS file: $REPO/proj/sub/RCS/s.c" ]
}

@test "a removed file in the Attic is logged with its real archive path" {
  three_files
  cd w
  rm g.c
  hob -Q remove g.c 2>/dev/null
  hob -Q commit -m "g goes" g.c
  [ -f "$REPO/proj/Attic/g.c" ]
  [ ! -e "$REPO/proj/RCS/g.c" ]
  # rlog finds archives only under a directory named RCS.
  mkdir "$BATS_TEST_TMPDIR/look"
  ln -s "$REPO/proj/Attic" "$BATS_TEST_TMPDIR/look/RCS"
  direct=$(direct_rlog "$BATS_TEST_TMPDIR/look/RCS/g.c" |
           sed "s|^RCS file: .*|RCS file: $REPO/proj/Attic/g.c|")

  for args in "g.c" ""; do
    run --separate-stderr hob -q log $args
    [ "$status" -eq 0 ]
    [ "$stderr" = "" ]
    printf '%s\n' "$output" | grep -qx "RCS file: $REPO/proj/Attic/g.c"
    ! printf '%s\n' "$output" | grep -q "$TMPDIR/hob"
  done
  run hob log g.c
  diff <(printf '%s\n' "$output") <(printf '%s\n' "$direct")

  # rlog's own messages name the real archive too.
  run --separate-stderr hob log -rnosuch g.c
  [ "$status" -eq 1 ]
  [ "$stderr" = "rlog: $REPO/proj/Attic/g.c: Symbolic name \`nosuch' is undefined." ]
  # The private link directory is gone afterwards.
  [ -z "$(find "$TMPDIR" -maxdepth 1 -name 'hob*')" ]
}

@test "nothing known: a file without an archive counts 1, -Q keeps it silent" {
  three_files
  cd w
  rm "$REPO/proj/RCS/g.c"
  run --separate-stderr hob log -h g.c f.c nosuch.c
  [ "$status" -eq 2 ]
  [ "$stderr" = $'hob log: nothing known about g.c\nhob log: nothing known about nosuch.c' ]
  [ "$(printf '%s\n' "$output" | grep '^RCS file:')" = "RCS file: $REPO/proj/RCS/f.c" ]

  run --separate-stderr hob -Q log -h g.c
  [ "$status" -eq 1 ]
  [ "$stderr" = "" ]
  [ "$output" = "" ]
}

@test "rlog's exit codes add up; rlog that cannot start is fatal" {
  three_files
  cd w
  fake_rcs_bin "$BATS_TEST_TMPDIR/bin" rlog 'echo "fake rlog $*"; exit 3'
  run --separate-stderr hob -b "$BATS_TEST_TMPDIR/bin" -q log -h f.c g.c
  [ "$status" -eq 6 ]
  [ "$output" = "fake rlog -h $REPO/proj/RCS/f.c
fake rlog -h $REPO/proj/RCS/g.c" ]

  # A real failure: an option rlog does not know.
  run --separate-stderr hob -q log -Z f.c
  [ "$status" -eq 1 ]
  [ "$stderr" = "rlog: unknown option: -Z" ]

  fake_rcs_bin "$BATS_TEST_TMPDIR/none" rlog ""
  run --separate-stderr hob -b "$BATS_TEST_TMPDIR/none" -q log f.c g.c
  [ "$status" -eq 1 ]
  [ "$output" = "" ]
  [ "$stderr" = "hob [log aborted]: fork failed for rlog on f.c: No such file or directory" ]
}

@test "under -n rlog still runs" {
  three_files
  cd w
  run --separate-stderr hob -n -q log -h f.c
  [ "$status" -eq 0 ]
  diff <(printf '%s\n' "$output") <(direct_rlog -h "$REPO/proj/RCS/f.c")
}

@test "one rlog run per directory; a damaged archive makes every file run alone, reported as before" {
  three_files
  make_archive proj h.c $'aitch\n'
  cd w
  hob -Q update
  f=$REPO/proj/RCS/f.c g=$REPO/proj/RCS/g.c h=$REPO/proj/RCS/h.c s=$REPO/proj/sub/RCS/s.c
  run --separate-stderr hob -t log -h
  [ "$status" -eq 0 ]
  [ "$(printf '%s\n' "$stderr" | grep -F "system('rlog'")" = "-> system('rlog' '-h' '$f' '$g' '$h')
-> system('rlog' '-h' '$s')" ]
  expected=$(direct_rlog -h "$f" "$g" "$h"; cd sub && direct_rlog -h "$s")
  diff <(printf '%s\n' "$output") <(printf '%s\n' "$expected")

  damage_archive "$g"
  expected=$(for a in "$f" "$g" "$h"; do direct_rlog -h "$a" 2>/dev/null; done
             cd sub && direct_rlog -h "$s")
  complaint=$(direct_rlog -h "$g" 2>&1 >/dev/null) || true
  [[ "$complaint" == *"unexpected end of file"* ]]
  run --separate-stderr hob -t log -h
  [ "$status" -eq 1 ]
  diff <(printf '%s\n' "$output") <(printf '%s\n' "$expected")
  [ "$(printf '%s\n' "$stderr" | grep -v '^-> ')" = "hob log: Logging .
$complaint
hob log: Logging sub" ]
  [ "$(printf '%s\n' "$stderr" | grep -F "system('rlog'")" = "-> system('rlog' '-h' '$f' '$g' '$h')
-> system('rlog' '-h' '$f')
-> system('rlog' '-h' '$g')
-> system('rlog' '-h' '$h')
-> system('rlog' '-h' '$s')" ]
}
