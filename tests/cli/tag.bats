#!/usr/bin/env bats
# tag: symbolic and branch tags on the revisions a working tree holds, their
# removal, the files that are skipped, and rcs failures.

load helpers

bats_require_minimum_version 1.5.0

setup() { common_setup; }

# The symbols of ARCHIVE (a path under REPO), one "NAME: REV" a line, in the
# archive's order. rlog reads a copy, since it knows archives only in RCS/.
symbols_of() {
  local look="$BATS_TEST_TMPDIR/look"
  mkdir -p "$look/RCS"
  rm -f "$look/RCS/archive"   # archives are read-only: no copying over one
  cp "$REPO/$1" "$look/RCS/archive"
  RCSINIT=-x rlog -h "$look/RCS/archive" | sed -n '/^symbolic names:/,/^[^\t]/p' |
    grep $'^\t' | sed 's/^\t//'
}

# The "-> system(...)" lines of the trace in $stderr that run rcs.
rcs_runs() {
  printf '%s\n' "$stderr" | grep -F -e "-> system('rcs'" || true
}

# proj with f.c, g.c and sub/s.c at 1.1, checked out into w.
make_tree() {
  make_archive proj f.c $'eff\n'
  make_archive proj g.c $'gee\n'
  make_archive proj/sub s.c $'ess\n'
  checkout_workdir w proj
  cd w
}

@test "usage: a wrong option or no tag name prints the usage text and exits 1" {
  expected=(
    "Usage: hob tag [-QlRq] [-b] [-d] tag [files...]"
    $'\t-Q\tReally quiet.'
    $'\t-l\tLocal directory only, not recursive.'
    $'\t-R\tProcess directories recursively.'
    $'\t-q\tSomewhat quiet.'
    $'\t-d\tDelete the given Tag.'
    $'\t-b\tMake the tag a "branch" tag, allowing concurrent development.'
    $'\t-F\tMove a branch tag, or turn a tag into the other kind.'
  )
  run --separate-stderr hob tag -x REL
  [ "$status" -eq 1 ]
  [ "${stderr_lines[0]}" = "tag: invalid option -- 'x'" ]
  [ "${#stderr_lines[@]}" -eq 9 ]
  for i in "${!expected[@]}"; do
    [ "${stderr_lines[$((i + 1))]}" = "${expected[$i]}" ]
  done

  run --separate-stderr hob tag -d
  [ "$status" -eq 1 ]
  [ "${#stderr_lines[@]}" -eq 8 ]
  for i in "${!expected[@]}"; do
    [ "${stderr_lines[$i]}" = "${expected[$i]}" ]
  done
}

@test "a bad tag name is fatal before anything is tagged" {
  make_tree
  for name in 1REL 'R.1' 'R:1' 'R$' 'a b'; do
    run --separate-stderr hob tag "$name"
    [ "$status" -eq 1 ]
    [[ "$stderr" == "hob [tag aborted]: tag \`$name' "* ]]
    [ -z "$output" ]
  done
  [ -z "$(symbols_of proj/RCS/f.c)" ]
}

@test "tags the Entries revisions, not the heads, with T lines and Tagging notices" {
  make_tree
  commit_revision proj f.c $'eff 2\n'
  commit_revision proj/sub s.c $'ess 2\n'
  (cd sub && hob -Q update)   # sub/s.c now at 1.2, f.c stays at 1.1
  run --separate-stderr hob tag REL
  [ "$status" -eq 0 ]
  [ "$output" = $'T f.c\nT g.c\nT sub/s.c' ]
  [ "$stderr" = $'hob tag: Tagging .\nhob tag: Tagging sub' ]
  [ "$(symbols_of proj/RCS/f.c)" = "REL: 1.1" ]
  [ "$(symbols_of proj/RCS/g.c)" = "REL: 1.1" ]
  [ "$(symbols_of proj/sub/RCS/s.c)" = "REL: 1.2" ]
  # The working tree is left alone.
  [ "$(cat f.c)" = eff ]
}

@test "a tag already on the working revision runs no rcs; one elsewhere is moved" {
  make_tree
  hob -Q tag REL
  run --separate-stderr hob -t tag REL
  [ "$status" -eq 0 ]
  [ -z "$output" ]
  [ -z "$(rcs_runs)" ]

  commit_revision proj f.c $'eff 2\n'
  hob -Q update f.c
  run --separate-stderr hob -t tag REL f.c
  [ "$status" -eq 0 ]
  [ "$output" = "T f.c" ]
  [ "$(rcs_runs)" = "-> system('rcs' '-q' '-NREL:1.2' '$REPO/proj/RCS/f.c')" ]
  [ "$(symbols_of proj/RCS/f.c)" = "REL: 1.2" ]
}

@test "-b tags a new branch number that no branch or symbol uses, once" {
  make_archive proj f.c $'eff\n'
  LOCK=1.1 commit_revision proj f.c $'branch\n' -r1.1.2   # branch 1.1.2 exists
  (cd "$REPO/proj" && RCSINIT=-x rcs -q -nOLD:1.1.0.4 RCS/f.c)
  checkout_workdir w proj
  cd w
  run --separate-stderr hob tag -b BR
  [ "$status" -eq 0 ]
  [ "$output" = "T f.c" ]
  [ "$(symbols_of proj/RCS/f.c)" = $'BR: 1.1.0.6\nOLD: 1.1.0.4' ]
  # The empty branch sprouts from the working revision: nothing to do again.
  run --separate-stderr hob -t tag -b BR
  [ "$status" -eq 0 ]
  [ -z "$output" ]
  [ -z "$(rcs_runs)" ]
  # A checkout on the new branch starts from 1.1.
  (cd "$WORK" && hob -Q checkout -r BR -d onbranch proj)
  [ "$(cat "$WORK/onbranch/f.c")" = eff ]
}

@test "-d removes the tag with D lines; files without it run no rcs" {
  make_tree
  hob -Q tag REL f.c sub
  hob -Q tag -b BR g.c
  run --separate-stderr hob -t tag -d REL
  [ "$status" -eq 0 ]
  [ "$output" = $'D f.c\nD sub/s.c' ]
  [[ "$stderr" == *"hob tag: Untagging ."* ]]
  [[ "$stderr" == *"hob tag: Untagging sub"* ]]
  [ "$(rcs_runs | wc -l)" -eq 2 ]
  [ -z "$(symbols_of proj/RCS/f.c)" ]
  [ -z "$(symbols_of proj/sub/RCS/s.c)" ]
  # A branch tag whose branch has no revision yet is removed too.
  run --separate-stderr hob tag -d BR
  [ "$status" -eq 0 ]
  [ "$output" = "D g.c" ]
  [ -z "$(symbols_of proj/RCS/g.c)" ]
}

@test "-d removes a tag whose revision is gone, and ignores HEAD and BASE" {
  make_tree
  (cd "$REPO/proj" && RCSINIT=-x rcs -q -nLOST:1.7 RCS/f.c)
  run --separate-stderr hob tag -d LOST
  [ "$status" -eq 0 ]
  [ "$output" = "D f.c" ]
  [ -z "$(symbols_of proj/RCS/f.c)" ]
  for name in HEAD BASE; do
    run --separate-stderr hob -t tag -d $name
    [ "$status" -eq 0 ]
    [ -z "$output" ]
    [ -z "$(rcs_runs)" ]
  done
}

@test "-b with -d warns and deletes" {
  make_tree
  hob -Q tag REL f.c
  run --separate-stderr hob tag -b -d REL f.c
  [ "$status" -eq 0 ]
  [ "$output" = "D f.c" ]
  [ "$stderr" = "hob tag: warning: -b ignored with -d options" ]
  [ -z "$(symbols_of proj/RCS/f.c)" ]
}

@test "added, removed and archive-less files are warned about and skipped; exit 0" {
  make_tree
  make_archive proj gone.c $'gone\n'
  hob -Q update
  rm "$REPO/proj/RCS/gone.c"
  echo new > n.c && hob -Q add n.c
  rm g.c && hob -Q remove g.c
  echo stray > u.c

  run --separate-stderr hob tag -l REL
  [ "$status" -eq 0 ]
  [ "$output" = "T f.c" ]
  expected=(
    "hob tag: Tagging ."
    "hob tag: cannot find revision control file for \`gone.c'"
    "hob tag: skipping removed but un-commited file \`g.c'"
    "hob tag: couldn't tag added but un-commited file \`n.c'"
  )
  [ "${#stderr_lines[@]}" -eq 4 ]
  for line in "${expected[@]}"; do
    printf '%s\n' "$stderr" | grep -qxF -- "$line"
  done
  [ -z "$(symbols_of proj/RCS/g.c)" ]

  # A name that Entries does not know is skipped without a word.
  run --separate-stderr hob tag -q REL u.c
  [ "$status" -eq 0 ]
  [ -z "$output" ]
  [ -z "$stderr" ]
}

@test "-q keeps the T and D lines only; -Q silences them too" {
  make_tree
  echo new > n.c && hob -Q add n.c
  run --separate-stderr hob tag -q REL
  [ "$status" -eq 0 ]
  [ "$output" = $'T f.c\nT g.c\nT sub/s.c' ]
  [ -z "$stderr" ]
  run --separate-stderr hob tag -Q -d REL
  [ "$status" -eq 0 ]
  [ -z "$output" ]
  [ -z "$stderr" ]
  [ -z "$(symbols_of proj/RCS/f.c)" ]
}

@test "-l stays in this directory; -R after it recurses again" {
  make_tree
  run --separate-stderr hob tag -l REL
  [ "$output" = $'T f.c\nT g.c' ]
  [ -z "$(symbols_of proj/sub/RCS/s.c)" ]
  run --separate-stderr hob tag -l -R REL
  [ "$output" = "T sub/s.c" ]
}

@test "a file in the Attic is tagged in its Attic archive" {
  make_tree
  mkdir "$REPO/proj/Attic"
  mv "$REPO/proj/RCS/f.c" "$REPO/proj/Attic/f.c"
  run --separate-stderr hob tag REL f.c
  [ "$status" -eq 0 ]
  [ "$output" = "T f.c" ]
  [ "$(symbols_of proj/Attic/f.c)" = "REL: 1.1" ]
  [ ! -e "$REPO/proj/RCS/f.c" ]
}

@test "an rcs failure is reported with the archive path and counted per file" {
  make_tree
  hob -Q tag OLD
  fake_rcs_bin "$BATS_TEST_TMPDIR/bin" rcs 'exit 1'
  run --separate-stderr hob -b "$BATS_TEST_TMPDIR/bin" tag REL
  [ "$status" -eq 3 ]
  [ -z "$output" ]
  [[ "$stderr" == *"hob tag: failed to set tag REL to revision 1.1 in $REPO/proj/RCS/f.c"* ]]
  [[ "$stderr" == *"hob tag: failed to set tag REL to revision 1.1 in $REPO/proj/sub/RCS/s.c"* ]]

  run --separate-stderr hob -b "$BATS_TEST_TMPDIR/bin" tag -q -d OLD f.c g.c
  [ "$status" -eq 2 ]
  [ -z "$output" ]
  [ -z "$stderr" ]

  fake_rcs_bin "$BATS_TEST_TMPDIR/none" rcs ""
  run --separate-stderr hob -b "$BATS_TEST_TMPDIR/none" tag -d OLD f.c
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob tag: failed to remove tag OLD from $REPO/proj/RCS/f.c: No such file or directory" ]
  [ "$(symbols_of proj/RCS/f.c)" = "OLD: 1.1" ]
}

@test "-n prints what would be tagged and changes no archive" {
  make_tree
  run --separate-stderr hob -n tag REL f.c
  [ "$status" -eq 0 ]
  [ "$output" = "T f.c" ]
  [ -z "$(symbols_of proj/RCS/f.c)" ]
}

@test "one rcs run per directory and revision; a damaged archive fails alone and is counted" {
  make_archive proj a.c $'a\n'
  make_archive proj b.c $'b\n'
  make_archive proj c.c $'c\n'
  commit_revision proj c.c $'c 2\n'
  make_archive proj d.c $'d\n'
  make_archive proj/sub s.c $'s\n'
  checkout_workdir w proj
  cd w
  b=$REPO/proj/RCS/b.c
  damage_archive "$b"
  complaint=$(RCSINIT=-x rcs -q -NREL:1.1 "$b" 2>&1 </dev/null) || true
  [[ "$complaint" == *"unexpected end of file"* ]]

  run --separate-stderr hob -t tag REL
  [ "$status" -eq 1 ]
  [ "$output" = $'T a.c\nT c.c\nT d.c\nT sub/s.c' ]
  [ "$(printf '%s\n' "$stderr" | grep -v '^-> ')" = "hob tag: Tagging .
$complaint
hob tag: failed to set tag REL to revision 1.1 in $b
hob tag: Tagging sub" ]
  # The files at 1.1 share a run; rcs gives up at b.c, which then runs alone
  # to speak for itself, as does d.c, which rcs never reached.
  [ "$(rcs_runs)" = "-> system('rcs' '-q' '-NREL:1.1' '$REPO/proj/RCS/a.c' '$b' '$REPO/proj/RCS/d.c')
-> system('rcs' '-q' '-NREL:1.1' '$b')
-> system('rcs' '-q' '-NREL:1.2' '$REPO/proj/RCS/c.c')
-> system('rcs' '-q' '-NREL:1.1' '$REPO/proj/RCS/d.c')
-> system('rcs' '-q' '-NREL:1.1' '$REPO/proj/sub/RCS/s.c')" ]
  [ "$(symbols_of proj/RCS/a.c)" = "REL: 1.1" ]
  [ "$(symbols_of proj/RCS/c.c)" = "REL: 1.2" ]
  [ "$(symbols_of proj/RCS/d.c)" = "REL: 1.1" ]
  [ "$(symbols_of proj/sub/RCS/s.c)" = "REL: 1.1" ]

  # Removal: the same, one run for the directory.
  run --separate-stderr hob -t tag -d REL
  [ "$status" -eq 0 ]
  [ "$output" = $'D a.c\nD c.c\nD d.c\nD sub/s.c' ]
  [ "$(rcs_runs | head -1)" = "-> system('rcs' '-q' '-NREL' '$REPO/proj/RCS/a.c' '$REPO/proj/RCS/c.c' '$REPO/proj/RCS/d.c')" ]
  [ "$(rcs_runs | wc -l)" -eq 2 ]
  [ -z "$(symbols_of proj/RCS/c.c)" ]
}

@test "a branch tag is never turned into a revision tag or moved, nor a revision tag into a branch, without -F" {
  make_archive proj f.c $'eff\n'
  commit_revision proj f.c $'eff 2\n'
  (cd "$REPO/proj" && RCSINIT=-x rcs -q -nBR:1.1.0.2 -nREL:1.1 RCS/f.c)
  checkout_workdir w proj   # f.c at 1.2
  cd w
  local before
  before=$(symbols_of proj/RCS/f.c)
  # options | message
  local cases=(
    "|BR is a branch tag in f.c; not made a revision tag (-F does that)"
    "-b|REL is a revision tag in f.c; not made a branch tag (-F does that)"
    "-b|branch tag BR in f.c names branch 1.1.0.2; not moved to 1.2 (-F does that)"
  )
  local tags=(BR REL BR) i options message
  for i in "${!cases[@]}"; do
    options=${cases[$i]%%|*}
    message=${cases[$i]#*|}
    # shellcheck disable=SC2086
    run --separate-stderr hob -q tag $options "${tags[$i]}"
    [ "$status" -eq 1 ] || { echo "case $i: $status"; false; }
    [ "$stderr" = "hob tag: $message" ] || { echo "case $i: $stderr"; false; }
    [ -z "$output" ]
    [ "$(symbols_of proj/RCS/f.c)" = "$before" ]
  done
  # A revision tag still moves as it always did.
  run hob -q tag REL
  [ "$status" -eq 0 ]
  [ "$output" = "T f.c" ]
  # -b again where the branch already sprouts from the working revision is
  # nothing to do.
  (cd "$WORK" && hob -Q checkout -r BR -d onbranch proj)
  [ "$(cd "$WORK/onbranch" && hob -q tag -b BR; echo "$?")" = 0 ]
  # -F does each on purpose.
  run hob -q tag -F -b BR
  [ "$status" -eq 0 ]
  [ "$(symbols_of proj/RCS/f.c | grep '^BR:')" = "BR: 1.2.0.2" ]
  run hob -q tag -F BR
  [ "$status" -eq 0 ]
  [ "$(symbols_of proj/RCS/f.c | grep '^BR:')" = "BR: 1.2" ]
}
