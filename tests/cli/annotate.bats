#!/usr/bin/env bats
# annotate: each line of a revision with the revision, author and date that
# last changed it, from the archive's own texts (no checkout per revision):
# trunk, a line changed back and forth, branches followed back to the trunk,
# -r and -D, added and removed files, keywords as stored, binary files
# skipped, damaged archives refused.

load helpers

bats_require_minimum_version 1.5.0

setup() { common_setup; }

# proj/f.c: four trunk revisions by three authors on four days, the second
# line changed and changed back, a tag at 1.2, and a branch BR at 1.3 with
# two revisions.
history_of_f() {
  make_archive proj f.c $'alpha\nbeta\ngamma\n' -d'2026-01-01 10:00:00' -wann -nT1
  commit_revision proj f.c $'alpha\nBETA\ngamma\ndelta\n' -d'2026-01-02 10:00:00' -wbob -nT2
  commit_revision proj f.c $'alpha\nbeta\ngamma\ndelta\n' -d'2026-01-03 10:00:00' -wcarol
  commit_revision proj f.c $'alpha\nbeta\ngamma\ndelta\nepsilon\n' -d'2026-01-04 10:00:00' -wann
  rcs -q -nBR:1.3.0.2 "$REPO/proj/RCS/f.c"
  LOCK=1.3 commit_revision proj f.c $'alpha\nbeta\nbranch gamma\ndelta\n' -r1.3.2 -d'2026-02-01 10:00:00' -wdave
  LOCK=1.3.2.1 commit_revision proj f.c $'alpha\nbeta\nbranch gamma\ndelta\nbranch end\n' -r1.3.2 -d'2026-02-02 10:00:00' -wbob
}

@test "usage: -H prints the usage text for every name of the command" {
  for word in annotate ann an; do
    run --separate-stderr hob -H $word
    [ "$status" -eq 1 ]
    [ "${stderr_lines[0]}" = "Usage: hob annotate [-lRf] [-r rev|-D date] [files...]" ]
  done
}

@test "trunk: the line changed and changed back belongs to the revision that changed it back" {
  history_of_f
  checkout_workdir w proj
  cd w
  run --separate-stderr hob annotate f.c
  [ "$status" -eq 0 ]
  [ "$output" = "Annotations for f.c
***************
1.1          (ann      2026-01-01): alpha
1.3          (carol    2026-01-03): beta
1.1          (ann      2026-01-01): gamma
1.2          (bob      2026-01-02): delta
1.4          (ann      2026-01-04): epsilon" ]
  # The nicknames do the same, and a directory is walked.
  run --separate-stderr hob ann
  [ "$output" = "$(hob annotate f.c)" ]
  [ "$stderr" = "hob annotate: Annotating ." ]
}

@test "a branch revision is followed back through its branch point to the trunk" {
  history_of_f
  checkout_workdir w proj
  cd w
  hob -Q update -r BR
  run --separate-stderr hob an f.c
  [ "$status" -eq 0 ]
  [ "$output" = "Annotations for f.c
***************
1.1          (ann      2026-01-01): alpha
1.3          (carol    2026-01-03): beta
1.3.2.1      (dave     2026-02-01): branch gamma
1.2          (bob      2026-01-02): delta
1.3.2.2      (bob      2026-02-02): branch end" ]
}

@test "-r and -D choose the revision as checkout does; -f falls back to the head" {
  history_of_f
  checkout_workdir w proj
  cd w
  run --separate-stderr hob annotate -r T2 f.c
  [ "$status" -eq 0 ]
  [ "${lines[2]}" = "1.1          (ann      2026-01-01): alpha" ]
  [ "${lines[3]}" = "1.2          (bob      2026-01-02): BETA" ]
  [ "${#lines[@]}" -eq 6 ]
  run --separate-stderr hob annotate -D '2026-01-01 12:00' f.c
  [ "$output" = "Annotations for f.c
***************
1.1          (ann      2026-01-01): alpha
1.1          (ann      2026-01-01): beta
1.1          (ann      2026-01-01): gamma" ]
  run --separate-stderr hob annotate -r 1.3.2.1 f.c
  [ "${lines[4]}" = "1.3.2.1      (dave     2026-02-01): branch gamma" ]
  [ "${#lines[@]}" -eq 6 ]
  # A tag the file lacks: nothing, unless -f asks for the head.
  run --separate-stderr hob annotate -r NOSUCH f.c
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  run --separate-stderr hob annotate -f -r NOSUCH f.c
  [ "${lines[6]}" = "1.4          (ann      2026-01-04): epsilon" ]
}

@test "an added file has nothing to show; a removed file shows as it was, and as of a tag from the Attic" {
  make_archive proj keep.c $'keep\n' -d'2026-01-01 10:00:00' -wann -nOLD
  make_archive proj gone.c $'gone 1\n' -d'2026-01-01 10:00:00' -wann -nOLD
  checkout_workdir w proj
  cd w
  echo new > new.c
  hob -Q add new.c
  run --separate-stderr hob annotate new.c
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  [ "$stderr" = "hob annotate: new.c is a new entry, no annotation available" ]
  rm gone.c
  hob -Q remove gone.c
  run --separate-stderr hob annotate gone.c
  [ "$output" = "Annotations for gone.c
***************
1.1          (ann      2026-01-01): gone 1" ]
  hob -Q commit -m gone gone.c
  [ -f "$REPO/proj/Attic/gone.c" ]
  run --separate-stderr hob -q annotate
  [ "$output" = "Annotations for keep.c
***************
1.1          (ann      2026-01-01): keep" ]
  run --separate-stderr hob -q annotate -r OLD
  [ "$status" -eq 0 ]
  [ "$output" = "Annotations for gone.c
***************
1.1          (ann      2026-01-01): gone 1
Annotations for keep.c
***************
1.1          (ann      2026-01-01): keep" ]
}

@test "keywords are shown as stored, '@' and a last line without newline kept; binary files are skipped with a line" {
  make_archive proj k.c $'$Id$\nmail @ home @@\nno newline' -d'2026-01-01 10:00:00' -wann
  make_archive proj data.bin $'bin\001ary\n' -d'2026-01-01 10:00:00' -wann
  rcs -q -kb "$REPO/proj/RCS/data.bin"
  checkout_workdir w proj
  cd w
  grep -q 'Id: k.c' k.c
  run --separate-stderr hob annotate
  [ "$status" -eq 0 ]
  [ "$output" = "Annotations for k.c
***************
1.1          (ann      2026-01-01): \$Id\$
1.1          (ann      2026-01-01): mail @ home @@
1.1          (ann      2026-01-01): no newline" ]
  [ "$stderr" = "hob annotate: Annotating .
hob annotate: skipping binary file data.bin" ]
}

@test "columns widen for long revisions and authors; subdirectories get their path" {
  make_archive proj/sub s.c $'one\n' -d'2026-01-01 10:00:00' -wa_very_long_author
  checkout_workdir w proj
  cd w
  run --separate-stderr hob -q annotate
  [ "$output" = "Annotations for sub/s.c
***************
1.1          (a_very_long_author 2026-01-01): one" ]
}

@test "a damaged archive is refused with a message and exit status 1" {
  make_archive proj f.c $'a\nb\n'
  commit_revision proj f.c $'a\nc\n'
  checkout_workdir w proj
  sed -i 's/^@d2 1$/@d7 1/' "$REPO/proj/RCS/f.c"
  cd w
  run --separate-stderr hob -q annotate -r 1.1 f.c
  [ "$status" -eq 1 ]
  [ "$output" = "" ]
  [ "$stderr" = "hob annotate: \`$REPO/proj/RCS/f.c' is damaged: revision 1.1: its edit script deletes lines out of order or past the end" ]
}
