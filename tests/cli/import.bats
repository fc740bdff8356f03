#!/usr/bin/env bats
# import: a first import into an empty repository, later imports with
# unchanged, changed and new files, conflicts with changes committed on the
# trunk, ignored files and symbolic links, the vendor branch option, the
# import log handed to the loginfo filters, -n and -Q, and the errors that
# stop an import before anything is made.

load helpers

bats_require_minimum_version 1.5.0

setup() {
  common_setup
  touch "$REPO/HOBROOT/history"
  SRC="$BATS_TEST_TMPDIR/src"
  mkdir -p "$SRC"
}

# vendor_file PATH TEXT: a file of the vendor tree (directories made as needed).
vendor_file() {
  mkdir -p "$(dirname "$SRC/$1")"
  printf '%s' "$2" > "$SRC/$1"
}

# The archive of vendor/prog/PATH.
archive() {
  local dir
  dir=$(dirname "$1")
  [ "$dir" = . ] && dir= || dir=$dir/
  printf '%s/vendor/prog/%sRCS/%s' "$REPO" "$dir" "$(basename "$1")"
}

rlog_header() { RCSINIT=-x rlog -h "$(archive "$1")"; }
rlog_field() { rlog_header "$1" | sed -n "s/^$2: *//p"; }
# The symbolic names as "NAME: REV" lines, in the archive's order.
symbols_of() { rlog_header "$1" | sed -n '/^symbolic names:/,/^keyword/p' | sed '1d;$d' | tr -d '\t'; }
# The revision numbers of the archive, newest first as rlog lists them.
revisions_of() { RCSINIT=-x rlog "$(archive "$1")" | sed -n 's/^revision \([0-9.]*\).*/\1/p' | tr '\n' ' '; }
vendor_text() { RCSINIT=-x co -q -p -ko "$@"; }

import_in_src() { (cd "$SRC" && "$HOB_BIN" "$@"); }

@test "first import: N lines, archives on the vendor branch with the tags, readable by the RCS programs" {
  vendor_file a.c $'int a; /* @ */\n$Id$\n'
  vendor_file Makefile $'all:\n'
  vendor_file lib/l.h $'#define L\n'
  vendor_file lib/deep/d.txt ''
  chmod 755 "$SRC/Makefile"

  run --separate-stderr import_in_src import -m 'first drop' vendor/prog VEND R1 R2
  [ "$status" -eq 0 ]
  expected="N vendor/prog/Makefile
N vendor/prog/a.c
N vendor/prog/lib/l.h
N vendor/prog/lib/deep/d.txt

No conflicts created by this import"
  [ "$output" = "$expected" ]
  [ "$stderr" = "hob import: Importing $REPO/vendor/prog/lib
hob import: Importing $REPO/vendor/prog/lib/deep" ]

  [ "$(vendor_text "$(archive a.c)")" = $'int a; /* @ */\n$Id$' ]
  [ "$(vendor_text "$(archive lib/deep/d.txt)")" = "" ]
  [ "$(rlog_field a.c head)" = 1.1 ]
  [ "$(rlog_field a.c branch)" = 1.1.1 ]
  [ "$(symbols_of a.c)" = $'R2: 1.1.1.1\nR1: 1.1.1.1\nVEND: 1.1.1' ]
  [ "$(revisions_of a.c)" = "1.1 1.1.1.1 " ]
  RCSINIT=-x rlog -r1.1.1.1 "$(archive a.c)" | grep -qx 'first drop'
  [ "$(stat -c %a "$(archive a.c)")" = 444 ]
  [ "$(stat -c %a "$(archive Makefile)")" = 555 ]
  # The source tree is left as it was.
  [ "$(cat "$SRC/a.c")" = $'int a; /* @ */\n$Id$' ]

  # A checkout sees the vendor revision.
  checkout_workdir w vendor/prog
  [ "$(cat w/lib/l.h)" = '#define L' ]
  grep -q '^/a.c/1.1.1.1/' w/HOB/Entries
}

@test "repository directories and archive directories are group-writable whatever the umask" {
  vendor_file a.c $'a\n'
  vendor_file sub/b.c $'b\n'
  umask 077
  run --separate-stderr import_in_src import -m x vendor/prog V R
  [ "$status" -eq 0 ]
  [ "$(stat -c %a "$REPO/vendor/prog")" = 775 ]
  [ "$(stat -c %a "$REPO/vendor/prog/RCS")" = 775 ]
  [ "$(stat -c %a "$REPO/vendor/prog/sub")" = 775 ]
  [ "$(stat -c %a "$REPO/vendor/prog/sub/RCS")" = 775 ]
}

@test "second import: unchanged files keep their revision, changed ones get the next vendor revision, new ones an archive" {
  vendor_file same.c $'same\n'
  vendor_file changed.c $'one\n'
  import_in_src -Q import -m first vendor/prog VEND R1
  vendor_file changed.c $'two\n'
  vendor_file new.c $'new\n'

  run --separate-stderr import_in_src import -m second vendor/prog VEND R2
  [ "$status" -eq 0 ]
  expected="U vendor/prog/changed.c
N vendor/prog/new.c
U vendor/prog/same.c

No conflicts created by this import"
  [ "$output" = "$expected" ]
  [ "$(revisions_of same.c)" = "1.1 1.1.1.1 " ]
  [ "$(revisions_of changed.c)" = "1.1 1.1.1.2 1.1.1.1 " ]
  [ "$(symbols_of same.c)" = $'R2: 1.1.1.1\nR1: 1.1.1.1\nVEND: 1.1.1' ]
  [ "$(symbols_of changed.c)" = $'R2: 1.1.1.2\nR1: 1.1.1.1\nVEND: 1.1.1' ]
  [ "$(symbols_of new.c)" = $'R2: 1.1.1.1\nVEND: 1.1.1' ]
  [ "$(rlog_field changed.c locks)" = strict ]
  [ -z "$(RCSINIT=-x rlog -L -R "$(archive changed.c)")" ]
  [ "$(vendor_text "$(archive changed.c)")" = two ]
  [ "$(vendor_text -rR1 "$(archive changed.c)")" = one ]
  RCSINIT=-x rlog -r1.1.1.2 "$(archive changed.c)" | grep -qx second
  # ci took the file away for a moment; it is back as it was.
  [ "$(cat "$SRC/changed.c")" = two ]

  # The working directory follows the vendor branch.
  checkout_workdir w vendor/prog
  [ "$(cat w/changed.c)" = two ]
}

@test "a file committed on the trunk and changed by the vendor is a conflict" {
  vendor_file a.c $'a\n'
  vendor_file m.c $'m\n'
  vendor_file quiet.c $'q\n'
  import_in_src -Q import -m first vendor/prog VEND R1
  checkout_workdir w vendor/prog
  (cd w && printf 'm local\n' > m.c && printf 'q local\n' > quiet.c &&
    "$HOB_BIN" -Q commit -m local >/dev/null 2>&1)
  [ "$(rlog_field m.c head)" = 1.2 ]
  vendor_file a.c $'a2\n'
  vendor_file m.c $'m2\n'

  run --separate-stderr import_in_src import -m second vendor/prog VEND R2
  [ "$status" -eq 0 ]
  expected="U vendor/prog/a.c
C vendor/prog/m.c
U vendor/prog/quiet.c

1 conflicts created by this import.
Use the following command to help the merge:

	hob checkout -jR1 -jR2 vendor/prog"
  [ "$output" = "$expected" ]
  # The advice, followed a minute after the drop, merges the vendor's change.
  run hob -q checkout -jR1 -jR2 -d merged vendor/prog
  [ "$status" -eq 0 ]
  [[ "$output" == *"C merged/m.c"* ]]
  grep -qx 'm local' merged/m.c
  grep -qx 'm2' merged/m.c
  [ "$(vendor_text -rVEND "$(archive m.c)")" = m2 ]
  [ "$(vendor_text "$(archive m.c)")" = 'm local' ]
  [ "$(rlog_field m.c branch)" = "" ]
  [ "$(symbols_of m.c)" = $'R2: 1.1.1.2\nR1: 1.1.1.1\nVEND: 1.1.1' ]
  [ "$(symbols_of quiet.c)" = $'R2: 1.1.1.1\nR1: 1.1.1.1\nVEND: 1.1.1' ]
}

@test "a file that has an archive of its own gets a vendor branch beside its trunk: a conflict" {
  make_archive vendor/prog a.c $'trunk\n'
  vendor_file a.c $'vendor\n'
  run --separate-stderr import_in_src import -m x vendor/prog VEND R1
  [ "$status" -eq 0 ]
  [ "${lines[0]}" = "C vendor/prog/a.c" ]
  [ "${lines[1]}" = "1 conflicts created by this import." ]
  [ "$(revisions_of a.c)" = "1.1 1.1.1.1 " ]
  [ "$(vendor_text -rVEND "$(archive a.c)")" = vendor ]
  [ "$(vendor_text "$(archive a.c)")" = trunk ]
  [ "$(symbols_of a.c)" = $'R1: 1.1.1.1\nVEND: 1.1.1' ]
}

@test "conflicts are counted over the whole tree" {
  vendor_file a.c $'a\n'
  vendor_file sub/b.c $'b\n'
  import_in_src -Q import -m first vendor/prog VEND R1
  checkout_workdir w vendor/prog
  (cd w && printf 'a local\n' > a.c && printf 'b local\n' > sub/b.c &&
    "$HOB_BIN" -Q commit -m local >/dev/null 2>&1)
  vendor_file a.c $'a2\n'
  vendor_file sub/b.c $'b2\n'
  run --separate-stderr import_in_src -q import -m second vendor/prog VEND R2
  [ "$status" -eq 0 ]
  [ "${lines[0]}" = "C vendor/prog/a.c" ]
  [ "${lines[1]}" = "C vendor/prog/sub/b.c" ]
  [ "${lines[2]}" = "2 conflicts created by this import." ]
  [ "$stderr" = "" ]
}

@test "ignored names get I lines: defaults, -I, HOBIGNORE, the repository's file and .hobignore" {
  vendor_file keep.c $'k\n'
  vendor_file x.o $'o\n'
  vendor_file notes.tmp $'t\n'
  vendor_file env.skip $'e\n'
  vendor_file repo.skip2 $'r\n'
  vendor_file RCS/old $'old\n'
  vendor_file sub/.hobignore $'*.c\n'
  vendor_file sub/s.c $'s\n'
  vendor_file sub/s.h $'h\n'
  vendor_file other/o.c $'o\n'
  printf '*.skip2\n' > "$REPO/HOBROOT/ignore.hob"

  run --separate-stderr env HOBIGNORE='*.skip' bash -c 'cd "$1" && "$2" import -I "*.tmp" -m x vendor/prog V R' _ "$SRC" "$HOB_BIN"
  [ "$status" -eq 0 ]
  expected="I vendor/prog/RCS
I vendor/prog/env.skip
N vendor/prog/keep.c
I vendor/prog/notes.tmp
I vendor/prog/repo.skip2
I vendor/prog/x.o
N vendor/prog/other/o.c
N vendor/prog/sub/.hobignore
I vendor/prog/sub/s.c
N vendor/prog/sub/s.h

No conflicts created by this import"
  [ "$output" = "$expected" ]
  [ ! -e "$(archive x.o)" ]
  [ ! -e "$(archive sub/s.c)" ]
}

@test "-I ! empties the ignore list" {
  vendor_file a.c $'a\n'
  vendor_file x.o $'o\n'
  run --separate-stderr import_in_src import -I '!' -m x vendor/prog V R
  [ "$status" -eq 0 ]
  [ "${lines[0]}" = "N vendor/prog/a.c" ]
  [ "${lines[1]}" = "N vendor/prog/x.o" ]
  [ -e "$(archive x.o)" ]
}

@test "a subdirectory's ignore file does not hide its siblings" {
  vendor_file a/.hobignore $'b\n'
  vendor_file a/f $'f\n'
  vendor_file b/g $'g\n'
  run --separate-stderr import_in_src -Q import -m x vendor/prog V R
  [ "$status" -eq 0 ]
  [ -e "$(archive a/f)" ]
  [ -e "$(archive b/g)" ]
}

@test "symbolic links are not imported: L lines, each counted as a failure" {
  vendor_file a.c $'a\n'
  mkdir -p "$SRC/dir"
  vendor_file dir/d.c $'d\n'
  ln -s a.c "$SRC/link.c"
  ln -s dir "$SRC/dirlink"
  ln -s nowhere "$SRC/dangling"
  run --separate-stderr import_in_src import -m x vendor/prog V R
  [ "$status" -eq 3 ]
  expected="N vendor/prog/a.c
L vendor/prog/dangling
L vendor/prog/dirlink
L vendor/prog/link.c
N vendor/prog/dir/d.c

This import is incomplete: 3 failures (see above)"
  [ "$output" = "$expected" ]
  [ ! -e "$(archive link.c)" ]
  [ ! -e "$REPO/vendor/prog/dirlink" ]
}

@test "entries that cannot become archives are reported and counted" {
  vendor_file a.c $'a\n'
  vendor_file trail_ $'t\n'
  mkfifo "$SRC/pipe"
  run --separate-stderr import_in_src import -m x vendor/prog V R
  [ "$status" -eq 2 ]
  [ "$output" = $'N vendor/prog/a.c\n\nThis import is incomplete: 2 failures (see above)' ]
  [ "${stderr_lines[0]}" = "hob import: ERROR: cannot import $REPO/vendor/prog/pipe: not a regular file" ]
  [ "${stderr_lines[1]}" = "hob import: ERROR: cannot import $REPO/vendor/prog/trail_: a file name ending in '_' cannot have an archive" ]
  [ ! -e "$(archive trail_)" ]
}

@test "a source tree that holds the repository does not import the repository" {
  local outer=$BATS_TEST_TMPDIR/outer
  mkdir -p "$outer/repo/HOBROOT" "$outer/lib"
  printf 'a\n' > "$outer/a.c"
  printf 'l\n' > "$outer/lib/l.c"
  run --separate-stderr env HOBROOT="$outer/repo" bash -c 'cd "$1" && "$2" import -q -m x vendor/prog V R' _ "$outer" "$HOB_BIN"
  [ "$status" -eq 1 ]
  [ "$output" = $'N vendor/prog/a.c\nN vendor/prog/lib/l.c\n\nThis import is incomplete: 1 failure (see above)' ]
  [ "$stderr" = "hob import: ERROR: $outer/repo holds the repository -- not imported" ]
  [ ! -e "$outer/repo/vendor/prog/repo" ]
}

@test "-b names another vendor branch; its revisions sprout from the same trunk revision" {
  vendor_file a.c $'a\n'
  run --separate-stderr import_in_src -Q import -b 1.1.3 -m x vendor/prog V R
  [ "$status" -eq 0 ]
  [ "$(rlog_field a.c branch)" = 1.1.3 ]
  [ "$(revisions_of a.c)" = "1.1 1.1.3.1 " ]
  [ "$(symbols_of a.c)" = $'R: 1.1.3.1\nV: 1.1.3' ]
  vendor_file a.c $'a2\n'
  run --separate-stderr import_in_src import -b 1.1.3 -m y vendor/prog V R2
  [ "$status" -eq 0 ]
  [ "${lines[0]}" = "U vendor/prog/a.c" ]
  [ "$(revisions_of a.c)" = "1.1 1.1.3.2 1.1.3.1 " ]
}

@test "an absolute repository path is shown whole" {
  vendor_file a.c $'a\n'
  run --separate-stderr import_in_src import -m x "$REPO/elsewhere/" V R
  [ "$status" -eq 0 ]
  [ "${lines[0]}" = "N $REPO/elsewhere/a.c" ]
  [ -e "$REPO/elsewhere/RCS/a.c" ]
}

@test "the loginfo filters get the message, the vendor branch and the whole import log" {
  vendor_file a.c $'a\n'
  vendor_file x.o $'o\n'
  printf '^vendor cat > %s/report\n' "$BATS_TEST_TMPDIR" > "$REPO/HOBROOT/loginfo"
  printf 'ALL echo %%s > %s/args\n' "$BATS_TEST_TMPDIR" >> "$REPO/HOBROOT/loginfo"
  run --separate-stderr import_in_src import -m 'the drop' vendor/prog VEND R1 R2
  [ "$status" -eq 0 ]
  [ "$(cat "$BATS_TEST_TMPDIR/args")" = "vendor/prog - Imported sources" ]
  expected="Update of $REPO/vendor/prog
In directory $(hostname):$SRC

Revision/Branch: 1.1.1

Log Message:
the drop

Status:

Vendor Tag:	VEND
Release Tags:	R1
		R2
		
N vendor/prog/a.c
I vendor/prog/x.o

No conflicts created by this import"
  [ "$(cat "$BATS_TEST_TMPDIR/report")" = "$expected" ]
  # The log was a temporary file and is gone.
  [ -z "$(ls "$TMPDIR" | grep '^hob' || true)" ]
}

@test "errors of an import reach the import log too" {
  vendor_file a.c $'a\n'
  import_in_src -Q import -m first vendor/prog V R1
  vendor_file a.c $'a2\n'
  printf 'ALL cat > %s/report\n' "$BATS_TEST_TMPDIR" > "$REPO/HOBROOT/loginfo"
  fake_rcs_bin "$BATS_TEST_TMPDIR/bin" ci 'exit 1'
  run --separate-stderr env RCSBIN="$BATS_TEST_TMPDIR/bin" bash -c 'cd "$1" && "$2" import -m x vendor/prog V R2' _ "$SRC" "$HOB_BIN"
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob import: ERROR: Check-in of $(archive a.c) failed" ]
  grep -qx "hob: ERROR: Check-in of $(archive a.c) failed" "$BATS_TEST_TMPDIR/report"
  # Nothing changed: no new revision, no lock left, the source file intact.
  [ "$(revisions_of a.c)" = "1.1 1.1.1.1 " ]
  [ -z "$(RCSINIT=-x rlog -L -R "$(archive a.c)")" ]
  [ "$(cat "$SRC/a.c")" = a2 ]
}

@test "a file removed from the trunk keeps getting vendor revisions in the Attic" {
  vendor_file a.c $'a\n'
  vendor_file b.c $'b\n'
  import_in_src -Q import -m first vendor/prog V R1
  checkout_workdir w vendor/prog
  (cd w && rm a.c && "$HOB_BIN" -Q remove a.c && "$HOB_BIN" -Q commit -m gone >/dev/null 2>&1)
  [ -e "$REPO/vendor/prog/Attic/a.c" ]
  vendor_file a.c $'a2\n'
  run --separate-stderr import_in_src import -m second vendor/prog V R2
  [ "$status" -eq 0 ]
  [ "${lines[0]}" = "U vendor/prog/a.c" ]
  [ ! -e "$REPO/vendor/prog/RCS/a.c" ]
  # RCS programs reach an Attic archive through a directory named RCS.
  mkdir -p "$BATS_TEST_TMPDIR/t"
  ln -s "$REPO/vendor/prog/Attic" "$BATS_TEST_TMPDIR/t/RCS"
  [ "$(vendor_text -rR2 "$BATS_TEST_TMPDIR/t/RCS/a.c")" = a2 ]
}

@test "-n prints what would happen and changes nothing" {
  vendor_file a.c $'a\n'
  vendor_file sub/b.c $'b\n'
  import_in_src -Q import -m first vendor/prog V R1
  vendor_file a.c $'a2\n'
  vendor_file new.c $'n\n'
  vendor_file other/o.c $'o\n'
  run --separate-stderr import_in_src -n -t import -m second vendor/prog V R2
  [ "$status" -eq 0 ]
  [[ "$stderr" == *"-> fopen($(archive new.c),w+b)"* ]]
  [[ "$stderr" != *"'ci'"* ]]
  expected="U vendor/prog/a.c
N vendor/prog/new.c
N vendor/prog/other/o.c
U vendor/prog/sub/b.c

No conflicts created by this import"
  [ "$output" = "$expected" ]
  [ "$(revisions_of a.c)" = "1.1 1.1.1.1 " ]
  [ "$(symbols_of a.c)" = $'R1: 1.1.1.1\nV: 1.1.1' ]
  [ ! -e "$(archive new.c)" ]
  [ ! -e "$REPO/vendor/prog/other" ]
}

@test "-Q prints nothing on standard output, -q keeps the status lines" {
  vendor_file a.c $'a\n'
  vendor_file sub/b.c $'b\n'
  run --separate-stderr import_in_src import -Q -m x vendor/prog V R1
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  [ "$stderr" = "" ]
  run --separate-stderr import_in_src import -q -m x vendor/prog V R2
  [ "$status" -eq 0 ]
  [ "${lines[0]}" = "U vendor/prog/a.c" ]
  [ "$stderr" = "" ]
}

@test "the message comes from the editor without -m; an empty -m message is one newline" {
  vendor_file a.c $'a\n'
  printf '#!/bin/sh\nsed -i "1s/^/from the editor/" "$1"\n' > "$BATS_TEST_TMPDIR/editor"
  chmod +x "$BATS_TEST_TMPDIR/editor"
  run --separate-stderr env EDITOR="$BATS_TEST_TMPDIR/editor" bash -c 'cd "$1" && "$2" import vendor/prog V R1' _ "$SRC" "$HOB_BIN"
  [ "$status" -eq 0 ]
  RCSINIT=-x rlog -r1.1.1.1 "$(archive a.c)" | grep -qx 'from the editor'

  vendor_file b.c $'b\n'
  printf 'ALL cat > %s/report\n' "$BATS_TEST_TMPDIR" > "$REPO/HOBROOT/loginfo"
  run --separate-stderr import_in_src import -m '' vendor/prog V R2
  [ "$status" -eq 0 ]
  grep -A2 -x 'Log Message:' "$BATS_TEST_TMPDIR/report" | sed -n 2,3p > "$BATS_TEST_TMPDIR/message"
  [ "$(cat -A "$BATS_TEST_TMPDIR/message")" = $'$\n$' ]
}

@test "a long -m message is cut with a warning" {
  vendor_file a.c $'a\n'
  run --separate-stderr import_in_src -Q import -m "$(printf '%10000s' x)" vendor/prog V R
  [ "$status" -eq 0 ]
  [ "$stderr" = "hob import: warning: message too long; truncated!" ]
}

@test "a file where a repository directory belongs is an error for that directory only" {
  vendor_file a.c $'a\n'
  vendor_file sub/b.c $'b\n'
  mkdir -p "$REPO/vendor/prog"
  printf 'x' > "$REPO/vendor/prog/sub"
  run --separate-stderr import_in_src -q import -m x vendor/prog V R
  [ "$status" -eq 1 ]
  [ "${lines[0]}" = "N vendor/prog/a.c" ]
  [ "$stderr" = "hob import: ERROR: $REPO/vendor/prog/sub is a file, should be a directory!" ]
}

@test "usage: fewer than three arguments or a wrong option" {
  for args in "" "vendor/prog" "vendor/prog V" "-x vendor/prog V R" "-b"; do
    run --separate-stderr import_in_src import $args
    [ "$status" -eq 1 ]
    [[ "$stderr" == *"Usage: hob import [-Qq] [-I ign] [-m msg] [-b branch]
    repository vendor-tag release-tags...
	-Q	Really quiet.
	-q	Somewhat quiet.
	-I ign	More files to ignore (! to reset).
	-b bra	Vendor branch id.
	-m msg	Log message.
	-k kopt	Keyword mode of new archives (default: -kb for binary files)." ]]
  done
  [ ! -e "$REPO/vendor" ]
}

@test "bad tag names and vendor branches stop the import before anything is made" {
  vendor_file a.c $'a\n'
  local -a cases=(
    "1V R|tag \`1V' must start with a letter"
    "V R.1|tag \`R.1' must not contain the characters \`\$,.:;@'"
    "V R ok R:2|tag \`R:2' must not contain the characters \`\$,.:;@'"
  )
  for case in "${cases[@]}"; do
    run --separate-stderr import_in_src import -m x vendor/prog ${case%%|*}
    [ "$status" -eq 1 ]
    [ "$stderr" = "hob [import aborted]: ${case#*|}" ]
  done
  local -a branches=(
    "1.1.x|1.1.x is not a numeric branch"
    "1.1|Only branches with two dots are supported: 1.1"
    "1.1.1.1|Only branches with two dots are supported: 1.1.1.1"
  )
  for case in "${branches[@]}"; do
    run --separate-stderr import_in_src import -b "${case%%|*}" -m x vendor/prog V R
    [ "$status" -eq 1 ]
    [ "$stderr" = "hob [import aborted]: ${case#*|}" ]
  done
  [ ! -e "$REPO/vendor" ]
}

@test "without a repository root nothing is imported" {
  vendor_file a.c $'a\n'
  unset HOBROOT
  run --separate-stderr import_in_src import -m x "$BATS_TEST_TMPDIR/elsewhere" V R
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob [import aborted]: You don't have a HOBROOT environment variable" ]
  [ ! -e "$BATS_TEST_TMPDIR/elsewhere" ]
}

@test "the join advice names the earlier release only when the conflicting files agree on it" {
  make_archive vendor/prog a.c $'trunk\n'
  vendor_file a.c $'vendor\n'
  # A first drop onto an archive of its own has no earlier release.
  run --separate-stderr import_in_src import -m x vendor/prog VEND R1
  [ "${lines[-1]}" = "	hob checkout -jVEND:yesterday -jVEND vendor/prog" ]
}

@test "vendor files the new release no longer has are named, also in the log" {
  vendor_file a.c $'a\n'
  vendor_file gone.c $'g\n'
  vendor_file sub/old.c $'o\n'
  import_in_src -Q import -m first vendor/prog VEND R1
  make_archive vendor/prog local.c $'mine\n'
  rm "$SRC/gone.c" "$SRC/sub/old.c"
  printf 'DEFAULT cat > %s/log\n' "$BATS_TEST_TMPDIR" > "$REPO/HOBROOT/loginfo"
  run --separate-stderr import_in_src import -m second vendor/prog VEND R2
  [ "$status" -eq 0 ]
  [ "$output" = "U vendor/prog/a.c
vendor/prog/gone.c is no longer in the vendor's release; 'hob remove' it on the trunk
vendor/prog/sub/old.c is no longer in the vendor's release; 'hob remove' it on the trunk

No conflicts created by this import" ]
  grep -qx "vendor/prog/gone.c is no longer in the vendor's release; 'hob remove' it on the trunk" "$BATS_TEST_TMPDIR/log"
}
