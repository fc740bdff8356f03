#!/usr/bin/env bats
# The revision reader against co: a history made with hob (vendor imports,
# trunk and branch commits, nested branches, a removal and return, binary
# files, empty revisions, lines without a final newline, '@' in texts) and
# every revision of every archive (the Attic's too) compared byte for byte
# with `co -p -ko`;
# damaged archives refused with a message.

load helpers

bats_require_minimum_version 1.5.0

READER_CHECK=${READER_CHECK:-$(dirname "$HOB_BIN")/hob_reader_check}

setup() {
  common_setup
  touch "$REPO/HOBROOT/history"
}

in_src() { (cd "$BATS_TEST_TMPDIR/src" && "$HOB_BIN" -Q "$@"); }

# A history with all the shapes an archive can take.
make_history() {
  local src=$BATS_TEST_TMPDIR/src
  mkdir -p "$src/lib"
  printf 'one\ntwo\nthree\n' > "$src/a.c"
  printf 'no newline at the end' > "$src/tail.txt"
  printf 'x@y@@z\n$Id$\n' > "$src/at.txt"
  printf 'bin\0ary\r\n\0' > "$src/data.bin"
  : > "$src/empty.txt"
  printf 'lib 1\nlib 2\n' > "$src/lib/l.h"
  in_src import -m 'first drop' proj VEND R1
  printf 'one\ntwo\nthree\nvendor four\n' > "$src/a.c"
  printf 'lib 1\nlib 2 vendor\n' > "$src/lib/l.h"
  in_src import -m 'second drop' proj VEND R2

  "$HOB_BIN" -Q checkout proj
  cd proj
  printf 'zero\none\nTWO\nthree\nvendor four\n' > a.c
  printf 'now with newline\n' > tail.txt
  printf 'A lot\nof\nlines\n' > empty.txt
  "$HOB_BIN" -Q commit -m 'trunk work' a.c tail.txt empty.txt
  : > empty.txt
  printf 'ends without\nnewline' > tail.txt
  printf 'bin\0ary2\n' > data.bin
  "$HOB_BIN" -Q commit -m 'emptied' empty.txt tail.txt data.bin
  "$HOB_BIN" -Q tag -b BR
  "$HOB_BIN" -Q update -r BR
  printf 'zero\none\nbranch two\nthree\n' > a.c
  "$HOB_BIN" -Q commit -m 'on the branch' a.c
  printf 'zero\nbranch two\nthree\nmore\n' > a.c
  "$HOB_BIN" -Q commit -m 'again on the branch' a.c
  "$HOB_BIN" -Q tag -b BR2 a.c
  "$HOB_BIN" -Q update -r BR2 a.c
  printf 'nested\n' >> a.c
  "$HOB_BIN" -Q commit -m 'nested branch' a.c
  "$HOB_BIN" -Q update -A
  rm lib/l.h
  "$HOB_BIN" -Q remove lib/l.h
  "$HOB_BIN" -Q commit -m 'gone' lib/l.h
  printf 'back again\nlib 2\n' > lib/l.h
  (cd lib && "$HOB_BIN" -Q add l.h && "$HOB_BIN" -Q commit -m 'returned' l.h)
  printf 'zero\none\nTWO\nthree\nvendor four\nfive @@\n' > a.c
  "$HOB_BIN" -Q commit -m 'trunk again' a.c
  rm tail.txt
  "$HOB_BIN" -Q remove tail.txt
  "$HOB_BIN" -Q commit -m 'gone for good' tail.txt
  cd ..
  [ -f "$REPO/proj/Attic/tail.txt" ]
}

@test "every revision of every archive of a generated history reads as co gives it" {
  make_history
  mapfile -t archives < <(find "$REPO/proj" -path '*RCS/*' -type f -o -path '*Attic/*' -type f | sort)
  [ "${#archives[@]}" -ge 6 ]
  run --separate-stderr "$READER_CHECK" "${archives[@]}"
  echo "$output $stderr"
  [ "$status" -eq 0 ]
  [[ "$output" == *"mismatches: 0, refused: 0" ]]
  # The history holds what it is meant to: branches, vendor revisions, a
  # removal and return, an empty revision.
  revisions=$(sed -n 's/^revisions: //p' <<<"${output//, /$'\n'}")
  [ "$revisions" -ge 25 ]
}

@test "damaged archives are refused with a message, never read past their end" {
  make_archive d f.c $'a\nb\n'
  commit_revision d f.c $'a\nc\n'
  local archive=$REPO/d/RCS/f.c
  run "$READER_CHECK" "$archive"
  [ "$status" -eq 0 ]
  # Cut inside the last text, and an edit script pointing past the end.
  cp "$archive" "$BATS_TEST_TMPDIR/cut"
  truncate -s -4 "$BATS_TEST_TMPDIR/cut"
  run --separate-stderr "$READER_CHECK" "$BATS_TEST_TMPDIR/cut"
  [ "$status" -eq 1 ]
  [ "$stderr" = "refused: \`$BATS_TEST_TMPDIR/cut' is damaged: the text of 1.1 cannot be read" ]
  sed 's/^@d2 1$/@d9 1/' "$archive" > "$BATS_TEST_TMPDIR/edit"
  grep -q '^@d9 1$' "$BATS_TEST_TMPDIR/edit"
  run --separate-stderr "$READER_CHECK" "$BATS_TEST_TMPDIR/edit"
  [ "$status" -eq 1 ]
  [[ "$stderr" == *"mismatch: $BATS_TEST_TMPDIR/edit 1.1: \`$BATS_TEST_TMPDIR/edit' is damaged: revision 1.1: its edit script deletes lines out of order or past the end"* ]]
}
