#!/usr/bin/env bats
# rtag: tags set, moved and removed directly in the repository, by head, tag,
# revision number or date; branch tags; removed files; modules and their tag
# programs; the T history records.

load helpers

bats_require_minimum_version 1.5.0

setup() {
  common_setup
  make_archive proj a.c "a1
"
  commit_revision proj a.c "a2
"
  make_archive proj b.c "b1
"
  make_archive proj/sub x.c "x1
"
  make_archive doc readme "read me
"
  # A removed file: its archive lies in the Attic and carries OLD.
  make_archive proj gone.c "g1
" -nOLD
  mkdir -p "$REPO/proj/Attic"
  mv "$REPO/proj/RCS/gone.c" "$REPO/proj/Attic/gone.c"
  : > "$REPO/HOBROOT/history"
}

modules() { printf '%s\n' "$@" > "$REPO/HOBROOT/modules"; }

# symbols ARCHIVE: the archive's symbolic names, one NAME:NUMBER a line, in
# the order the archive holds them (newest first).
symbols() {
  awk '/^symbols/ { on = 1; sub(/^symbols/, "") }
       on { text = text " " $0 }
       on && /;/ { exit }
       END { sub(/;.*/, "", text); n = split(text, w, /[ \t]+/)
             for (i = 1; i <= n; i++) if (w[i] != "") print w[i] }' "$1"
}

archive() { printf '%s\n' "$REPO/$1/RCS/$2"; }

# The fields after the time of every history record.
history_fields() { cut -d'|' -f2- "$REPO/HOBROOT/history"; }
history_types() { cut -c1 "$REPO/HOBROOT/history" | tr -d '\n'; }

@test "a directory module is tagged on every head, subdirectories included, with one T record" {
  run --separate-stderr hob rtag REL proj
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  [ "$stderr" = "hob rtag: Tagging proj
hob rtag: Tagging proj/sub" ]
  [ "$(symbols "$(archive proj a.c)")" = "REL:1.2" ]
  [ "$(symbols "$(archive proj b.c)")" = "REL:1.1" ]
  [ "$(symbols "$(archive proj/sub x.c)")" = "REL:1.1" ]
  # Removed files are left alone without -a, -d or -r.
  [ "$(symbols "$REPO/proj/Attic/gone.c")" = "OLD:1.1" ]
  [ "$(symbols "$(archive doc readme)")" = "" ]
  [ "$(history_types)" = T ]
  [ "$(history_fields)" = "tester|$WORK|A|REL|proj" ]
  # The read locks are gone.
  [ -z "$(find "$REPO" -name '*.rfl' -o -name '#hoblock')" ]
}

@test "a tag already on the selected revision runs no rcs; a moved head moves the tag" {
  hob -Q rtag REL proj
  run --separate-stderr hob -t rtag REL proj
  [ "$status" -eq 0 ]
  ! grep -q "system('rcs'" <<<"$stderr"
  commit_revision proj a.c "a3
"
  run --separate-stderr hob -t rtag -Q REL proj
  [ "$status" -eq 0 ]
  [ "$stderr" = "-> fopen($REPO/HOBROOT/history,a)
-> system('rcs' '-q' '-NREL:1.3' '$REPO/proj/RCS/a.c')" ]
  [ "$(symbols "$(archive proj a.c)")" = "REL:1.3" ]
  [ "$(history_types)" = TTT ]
}

@test "-r tags what an existing tag selects; files without it are skipped, -f tags their head" {
  hob -Q rtag REL proj/a.c
  commit_revision proj a.c "a3
"
  run --separate-stderr hob rtag -r REL NEXT proj
  [ "$status" -eq 0 ]
  [ "$(symbols "$(archive proj a.c)")" = "NEXT:1.2
REL:1.2" ]
  [ "$(symbols "$(archive proj b.c)")" = "" ]
  [ "$(symbols "$(archive proj/sub x.c)")" = "" ]

  run hob rtag -f -r REL LATER proj
  [ "$status" -eq 0 ]
  [ "$(symbols "$(archive proj a.c)")" = "LATER:1.2
NEXT:1.2
REL:1.2" ]
  [ "$(symbols "$(archive proj b.c)")" = "LATER:1.1" ]
  [ "$(symbols "$(archive proj/sub x.c)")" = "LATER:1.1" ]
  # With -f the Attic is not walked: the removed file keeps only OLD.
  [ "$(symbols "$REPO/proj/Attic/gone.c")" = "OLD:1.1" ]
  [ "$(history_fields | tail -2)" = "tester|$WORK|REL|NEXT|proj
tester|$WORK|REL|LATER|proj" ]
}

@test "-r with an exact match reaches removed files that carry the tag" {
  run hob -Q rtag -r OLD KEEP proj
  [ "$status" -eq 0 ]
  [ "$(symbols "$REPO/proj/Attic/gone.c")" = "KEEP:1.1
OLD:1.1" ]
  [ "$(symbols "$(archive proj a.c)")" = "" ]
}

@test "-a with -r clears the new tag wherever the -r tag is missing, the Attic included" {
  hob -Q rtag REL proj/b.c
  commit_revision proj b.c "b2
"
  hob -Q rtag NEW proj
  hob -Q rtag -r OLD NEW proj/gone.c
  [ "$(symbols "$(archive proj b.c)")" = "NEW:1.2
REL:1.1" ]
  run hob -Q rtag -a -r REL NEW proj
  [ "$status" -eq 0 ]
  [ "$(symbols "$(archive proj b.c)")" = "NEW:1.1
REL:1.1" ]
  [ "$(symbols "$(archive proj a.c)")" = "" ]
  [ "$(symbols "$(archive proj/sub x.c)")" = "" ]
  [ "$(symbols "$REPO/proj/Attic/gone.c")" = "OLD:1.1" ]
}

@test "-a alone takes the tag off removed files and puts it on live heads" {
  hob -Q rtag -r OLD REL proj/gone.c
  [ "$(symbols "$REPO/proj/Attic/gone.c")" = "REL:1.1
OLD:1.1" ]
  run hob -Q rtag -a REL proj
  [ "$status" -eq 0 ]
  [ "$(symbols "$REPO/proj/Attic/gone.c")" = "OLD:1.1" ]
  [ "$(symbols "$(archive proj a.c)")" = "REL:1.2" ]
  [ "$(symbols "$(archive proj/sub x.c)")" = "REL:1.1" ]
}

@test "-D tags the revisions current at a date; files born later are skipped" {
  make_archive dated old.c "o1
" -d"2001/02/03 10:00:00"
  commit_revision dated old.c "o2
" -d"2024/05/06 07:08:09"
  make_archive dated new.c "n1
" -d"2024/05/06 07:08:09"
  run --separate-stderr hob rtag -D "1 Jan 2010" OLDEST dated
  [ "$status" -eq 0 ]
  [ "$stderr" = "hob rtag: Tagging dated" ]
  [ "$(symbols "$(archive dated old.c)")" = "OLDEST:1.1" ]
  [ "$(symbols "$(archive dated new.c)")" = "" ]
  # The date goes into the history record in its dotted form.
  [ "$(history_fields)" = "tester|$WORK|2010.01.01.00.00.00|OLDEST|dated" ]

  run hob -Q rtag -D "Jun 1, 2024" MID dated
  [ "$(symbols "$(archive dated old.c)")" = "MID:1.2
OLDEST:1.1" ]
  [ "$(symbols "$(archive dated new.c)")" = "MID:1.1" ]

  # -f tags the head of a file that has no revision at the date.
  run hob -Q rtag -f -D "1 Jan 2010" ANY dated
  [ "$(symbols "$(archive dated new.c)")" = "ANY:1.1
MID:1.1" ]
}

@test "-d removes the tag everywhere, removed files included; with -r only beside that tag" {
  hob -Q rtag REL proj
  hob -Q rtag -r OLD REL proj/gone.c
  hob -Q rtag TWO proj/a.c
  run --separate-stderr hob rtag -d -r TWO REL proj
  [ "$status" -eq 0 ]
  [ "$stderr" = "hob rtag: Untagging proj
hob rtag: Untagging proj/sub" ]
  [ "$(symbols "$(archive proj a.c)")" = "TWO:1.2" ]
  [ "$(symbols "$(archive proj b.c)")" = "REL:1.1" ]

  run hob rtag -Q -d REL proj
  [ "$status" -eq 0 ]
  [ "$(symbols "$(archive proj b.c)")" = "" ]
  [ "$(symbols "$(archive proj/sub x.c)")" = "" ]
  [ "$(symbols "$REPO/proj/Attic/gone.c")" = "OLD:1.1" ]
  [ "$(history_fields | tail -2)" = "tester|$WORK|D|REL|proj
tester|$WORK|D|REL|proj" ]
  # Nothing left to delete is no failure.
  run hob rtag -Q -d REL proj
  [ "$status" -eq 0 ]
}

@test "-d also removes tags that lead to no revision: an empty branch, a dangling number" {
  RCSINIT=-x rcs -q -NEMPTY:1.1.2 -NDANGLING:1.9 "$(archive proj b.c)"
  [ "$(symbols "$(archive proj b.c)")" = "DANGLING:1.9
EMPTY:1.1.2" ]
  run hob -Q rtag -d EMPTY proj
  [ "$status" -eq 0 ]
  run hob -Q rtag -d DANGLING proj
  [ "$status" -eq 0 ]
  [ "$(symbols "$(archive proj b.c)")" = "" ]
}

@test "-b makes branch tags; a second run changes nothing; -b with -d warns and deletes" {
  run hob -Q rtag -b BR proj
  [ "$status" -eq 0 ]
  [ "$(symbols "$(archive proj a.c)")" = "BR:1.2.0.2" ]
  [ "$(symbols "$(archive proj b.c)")" = "BR:1.1.0.2" ]
  run --separate-stderr hob -t rtag -Q -b BR proj
  ! grep -q "system('rcs'" <<<"$stderr"

  # A branch number already in use is skipped.
  hob -Q rtag -b BR2 proj/a.c
  [ "$(symbols "$(archive proj a.c)")" = "BR2:1.2.0.4
BR:1.2.0.2" ]

  # The branch tag is usable: a checkout on it gets the branch point.
  run hob -Q checkout -r BR -d w proj
  [ "$status" -eq 0 ]
  [ "$(cat w/a.c)" = a2 ]

  run --separate-stderr hob rtag -d -b BR proj
  [ "$status" -eq 0 ]
  [ "${stderr_lines[0]}" = "hob rtag: warning: -b ignored with -d options" ]
  [ "${stderr_lines[1]}" = "hob rtag: Untagging proj" ]
  [ "$(symbols "$(archive proj a.c)")" = "BR2:1.2.0.4" ]
  [ "$(symbols "$(archive proj b.c)")" = "" ]
}

@test "a numeric -r names the revision as given, even where it resolves to another" {
  run hob -Q rtag -r 1.1 FIRST proj
  [ "$status" -eq 0 ]
  [ "$(symbols "$(archive proj a.c)")" = "FIRST:1.1" ]
  [ "$(symbols "$(archive proj b.c)")" = "FIRST:1.1" ]
  # The trunk number resolves to the head, but the symbol names the trunk.
  run hob -Q rtag -b -r 1 TRUNK proj
  [ "$status" -eq 0 ]
  [ "$(symbols "$(archive proj a.c)")" = "TRUNK:1
FIRST:1.1" ]
}

@test "a numeric -r with anything but digits and dots is refused before anything happens" {
  for bad in "1.1x" "1.1:2" "1.1 -o" "1;rm" "2-1"; do
    run --separate-stderr hob rtag -r "$bad" BAD proj
    [ "$status" -eq 1 ]
    [ "$stderr" = "hob [rtag aborted]: numeric revision \`$bad' may hold only digits and dots" ]
  done
  [ "$(symbols "$(archive proj a.c)")" = "" ]
  [ ! -s "$REPO/HOBROOT/history" ]
}

@test "usage errors, exclusive options and bad tag names" {
  run --separate-stderr hob rtag REL
  [ "$status" -eq 1 ]
  [ "${stderr_lines[0]}" = "Usage: hob rtag [-QaflRnq] [-b] [-d] [-r tag|-D date] tag modules..." ]
  [ "${stderr_lines[10]}" = "	-[rD]	Existing tag or Date." ]
  run --separate-stderr hob rtag -x REL proj
  [ "$status" -eq 1 ]
  [ "${stderr_lines[1]}" = "Usage: hob rtag [-QaflRnq] [-b] [-d] [-r tag|-D date] tag modules..." ]
  run --separate-stderr hob rtag -r OLD -D yesterday REL proj
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob [rtag aborted]: -r and -D options are mutually exclusive" ]
  run --separate-stderr hob rtag -D "not a date" REL proj
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob [rtag aborted]: Can't parse date/time: not a date" ]
  run --separate-stderr hob rtag 1REL proj
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob [rtag aborted]: tag \`1REL' must start with a letter" ]
  run --separate-stderr hob rtag RE.L proj
  [ "$status" -eq 1 ]
  [ "$(symbols "$(archive proj a.c)")" = "" ]
  [ ! -s "$REPO/HOBROOT/history" ]
}

@test "-l stays in the module's directory; -n of the global options changes nothing" {
  run --separate-stderr hob rtag -l REL proj
  [ "$status" -eq 0 ]
  [ "$stderr" = "hob rtag: Tagging proj" ]
  [ "$(symbols "$(archive proj a.c)")" = "REL:1.2" ]
  [ "$(symbols "$(archive proj/sub x.c)")" = "" ]

  run hob -n rtag OTHER proj
  [ "$status" -eq 0 ]
  [ "$(symbols "$(archive proj a.c)")" = "REL:1.2" ]
  [ "$(history_types)" = T ]
}

@test "aliases, file lists, module/file names and repository files" {
  modules "all -a proj doc" "pair proj a.c" "p proj"
  run --separate-stderr hob rtag ALL all
  [ "$status" -eq 0 ]
  [ "$stderr" = "hob rtag: Tagging proj
hob rtag: Tagging proj/sub
hob rtag: Tagging doc" ]
  [ "$(symbols "$(archive doc readme)")" = "ALL:1.1" ]
  [ "$(symbols "$(archive proj/sub x.c)")" = "ALL:1.1" ]
  # One record for the name given, not one per member.
  [ "$(history_fields)" = "tester|$WORK|A|ALL|all" ]

  # A file list tags only those files, and enters no directory.
  run --separate-stderr hob rtag PAIR pair
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$(symbols "$(archive proj a.c)")" = "PAIR:1.2
ALL:1.2" ]
  [ "$(symbols "$(archive proj b.c)")" = "ALL:1.1" ]

  # module/file and module/directory.
  run hob -Q rtag ONE p/b.c
  [ "$(symbols "$(archive proj b.c)")" = "ONE:1.1
ALL:1.1" ]
  [ "$(symbols "$(archive proj a.c)")" = "PAIR:1.2
ALL:1.2" ]
  run --separate-stderr hob rtag SUB p/sub
  [ "$stderr" = "hob rtag: Tagging proj/sub" ]
  [ "$(symbols "$(archive proj/sub x.c)")" = "SUB:1.1
ALL:1.1" ]
  [ "$(symbols "$(archive proj b.c)")" = "ONE:1.1
ALL:1.1" ]

  # A repository file named by its path.
  run hob -Q rtag FILE proj/sub/x.c
  [ "$status" -eq 0 ]
  [ "$(symbols "$(archive proj/sub x.c)" | head -1)" = "FILE:1.1" ]
  [ "$(history_types)" = TTTTT ]
}

@test "an unknown module is warned about and counted, and still recorded" {
  run --separate-stderr hob rtag REL nosuch proj
  [ "$status" -eq 1 ]
  [ "${stderr_lines[0]}" = "hob rtag: cannot find module \`nosuch' - ignored" ]
  [ "$(symbols "$(archive proj a.c)")" = "REL:1.2" ]
  [ "$(history_fields)" = "tester|$WORK|A|REL|nosuch
tester|$WORK|A|REL|proj" ]
}

@test "the module's tag program runs after tagging with the tag name, unless -n" {
  prog="$BATS_TEST_TMPDIR/tagged"
  printf '#!/bin/sh\necho "$@" >> "%s/ran"\n' "$BATS_TEST_TMPDIR" > "$prog"
  chmod +x "$prog"
  modules "tm -t $prog proj/sub"
  run --separate-stderr hob rtag REL tm
  [ "$status" -eq 0 ]
  [ "$output" = "hob rtag: Executing ''$prog' 'tm' 'REL''" ]
  [ "$(cat "$BATS_TEST_TMPDIR/ran")" = "tm REL" ]
  [ "$(symbols "$(archive proj/sub x.c)")" = "REL:1.1" ]

  run hob rtag -n -Q OTHER tm
  [ "$status" -eq 0 ]
  [ "$(cat "$BATS_TEST_TMPDIR/ran")" = "tm REL" ]
  [ "$(symbols "$(archive proj/sub x.c)")" = "OTHER:1.1
REL:1.1" ]
}

@test "rcs failures are reported per archive and counted; -q keeps them quiet" {
  fake_rcs_bin "$BATS_TEST_TMPDIR/bin" rcs 'exit 1'
  export RCSBIN="$BATS_TEST_TMPDIR/bin"
  run --separate-stderr hob rtag -l REL proj
  [ "$status" -eq 2 ]
  [ "$stderr" = "hob rtag: Tagging proj
hob rtag: failed to set tag \`REL' to revision \`1.2' in \`$REPO/proj/RCS/a.c'
hob rtag: failed to set tag \`REL' to revision \`1.1' in \`$REPO/proj/RCS/b.c'" ]
  run --separate-stderr hob rtag -l -b REL proj/a.c
  [ "$stderr" = "hob rtag: failed to set tag \`REL' to revision \`1.2.0.2' in \`$REPO/proj/RCS/a.c'" ]
  run --separate-stderr hob rtag -q -l REL proj
  [ "$status" -eq 2 ]
  [ "$stderr" = "" ]

  unset RCSBIN
  hob -Q rtag REL proj/a.c
  export RCSBIN="$BATS_TEST_TMPDIR/bin"
  run --separate-stderr hob rtag -Q -d REL proj/a.c
  [ "$status" -eq 1 ]
  run --separate-stderr hob rtag -d REL proj/a.c
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob rtag: failed to remove tag \`REL' from \`$REPO/proj/RCS/a.c'" ]
}

@test "the nicknames run rtag" {
  run hob -Q rt A1 proj/a.c
  [ "$status" -eq 0 ]
  run hob -Q rfreeze A2 proj/a.c
  [ "$status" -eq 0 ]
  [ "$(symbols "$(archive proj a.c)")" = "A2:1.2
A1:1.2" ]
}

@test "one rcs run per directory and revision; a damaged archive fails alone and is counted" {
  make_archive proj c.c "c1
"
  make_archive proj d.c "d1
"
  c=$(archive proj c.c)
  damage_archive "$c"
  complaint=$(RCSINIT=-x rcs -q -NREL:1.1 "$c" 2>&1 </dev/null) || true
  [[ "$complaint" == *"unexpected end of file"* ]]

  run --separate-stderr hob -t rtag REL proj
  [ "$status" -eq 1 ]
  [ "$output" = "" ]
  [ "$(printf '%s\n' "$stderr" | grep -v '^-> ')" = "hob rtag: Tagging proj
$complaint
hob rtag: failed to set tag \`REL' to revision \`1.1' in \`$c'
hob rtag: Tagging proj/sub" ]
  [ "$(printf '%s\n' "$stderr" | grep -F "system('rcs'")" = "-> system('rcs' '-q' '-NREL:1.2' '$(archive proj a.c)')
-> system('rcs' '-q' '-NREL:1.1' '$(archive proj b.c)' '$c' '$(archive proj d.c)')
-> system('rcs' '-q' '-NREL:1.1' '$c')
-> system('rcs' '-q' '-NREL:1.1' '$(archive proj d.c)')
-> system('rcs' '-q' '-NREL:1.1' '$(archive proj/sub x.c)')" ]
  [ "$(symbols "$(archive proj a.c)")" = "REL:1.2" ]
  [ "$(symbols "$(archive proj b.c)")" = "REL:1.1" ]
  [ "$(symbols "$(archive proj d.c)")" = "REL:1.1" ]
  [ "$(symbols "$(archive proj/sub x.c)")" = "REL:1.1" ]

  # Removing, the removed file's Attic archive among them: one run.
  hob -Q rtag -r OLD REL proj/gone.c
  run --separate-stderr hob -t rtag -Q -d REL proj
  [ "$status" -eq 0 ]
  first=$(printf '%s\n' "$stderr" | grep -F "system('rcs'" | head -1)
  [[ "$first" == "-> system('rcs' '-q' '-NREL' '$(archive proj a.c)' '$(archive proj b.c)' '$(archive proj d.c)' '$TMPDIR/hob"*"/RCS/gone.c')" ]]
  [ "$(printf '%s\n' "$stderr" | grep -cF "system('rcs'")" -eq 2 ]
  [ "$(symbols "$(archive proj b.c)")" = "" ]
  [ "$(symbols "$REPO/proj/Attic/gone.c")" = "OLD:1.1" ]
}

@test "rtag never turns a branch tag into a revision tag or moves it without -F" {
  make_archive solo f.c $'eff\n'
  commit_revision solo f.c $'eff 2\n'
  (cd "$REPO/solo" && RCSINIT=-x rcs -q -nBR:1.1.0.2 -nREL:1.1 RCS/f.c)
  local archive="$REPO/solo/RCS/f.c" before
  before=$(rlog -h "$archive" | sed -n '/^symbolic names:/,/^keyword/p')
  local cases=(
    "|BR is a branch tag in $archive; not made a revision tag (-F does that)"
    "-b|REL is a revision tag in $archive; not made a branch tag (-F does that)"
    "-b|branch tag BR in $archive names branch 1.1.0.2; not moved to 1.2 (-F does that)"
  )
  local tags=(BR REL BR) i options message
  for i in "${!cases[@]}"; do
    options=${cases[$i]%%|*}
    message=${cases[$i]#*|}
    # shellcheck disable=SC2086
    run --separate-stderr hob -q rtag $options "${tags[$i]}" solo
    [ "$status" -eq 1 ] || { echo "case $i: $status $stderr"; false; }
    [ "$stderr" = "hob rtag: $message" ] || { echo "case $i: $stderr"; false; }
    [ "$(rlog -h "$archive" | sed -n '/^symbolic names:/,/^keyword/p')" = "$before" ]
  done
  # Where the branch already sprouts from the revision, -b is nothing to do.
  run hob -q rtag -b -r 1.1 BR solo
  [ "$status" -eq 0 ]
  run hob -q rtag -F BR solo
  [ "$status" -eq 0 ]
  [ "$(rlog -h "$archive" | grep -c $'^\tBR: 1.2$')" -eq 1 ]
}
