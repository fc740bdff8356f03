#!/usr/bin/env bats
# admin: rcs run with the user's options on the archive of every file of the
# working tree (or of the named files), and what it refuses.

load helpers

bats_require_minimum_version 1.5.0

setup() { common_setup; }

# rlog run directly on an archive under REPO.
direct_rlog() { RCSINIT=-x rlog "$@" </dev/null; }

# The "symbolic names:" block of an archive, one "name: rev" per line.
symbols_of() {
  direct_rlog -h "$REPO/$1" | sed -n '/^symbolic names:/,/^keyword/p' | sed '1d;$d;s/^\t//'
}

# proj/f.c (two revisions), proj/g.c and proj/sub/s.c, checked out into w.
three_files() {
  make_archive proj f.c $'one\n'
  commit_revision proj f.c $'two\n'
  make_archive proj g.c $'gee\n'
  make_archive proj/sub s.c $'ess\n'
  checkout_workdir w proj
}

@test "usage: no options, no files or nothing at all print the usage and exit 1" {
  three_files
  cd w
  for args in "" "-kb" "-kb -l" "f.c" "f.c -kb" "-H"; do
    run --separate-stderr hob admin $args
    [ "$status" -eq 1 ] || { echo "status $status for '$args'"; false; }
    [ "$output" = "" ]
    [ "$stderr" = "Usage: hob admin rcs-options files..." ]
  done
  run --separate-stderr hob -H rcs
  [ "$status" -eq 1 ]
  [ "$stderr" = "Usage: hob admin rcs-options files..." ]
  # Nothing was changed on the way.
  [ "$(direct_rlog -h "$REPO/proj/RCS/f.c" | grep '^keyword')" = "keyword substitution: kv" ]
}

@test "description, lock, names, keyword mode and a log message reach the archives" {
  three_files
  cd w
  f=$REPO/proj/RCS/f.c
  g=$REPO/proj/RCS/g.c

  # One word per option, blanks and all; every word after the options is a file.
  run --separate-stderr hob admin "-t-a new description" f.c g.c
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  [ "$stderr" = "RCS file: $f
done
RCS file: $g
done" ]
  for a in "$f" "$g"; do
    [ "$(direct_rlog -t "$a" | sed -n '/^description:/,/^=====/p' | sed '1d;$d')" = "a new description" ]
  done

  run hob -q admin -l f.c
  [ "$status" -eq 0 ]
  [ "$(direct_rlog -h "$f" | sed -n '/^locks:/,/^access/p')" = "locks: strict
	tester: 1.2
access list:" ]
  run hob -q adm -u f.c
  [ "$status" -eq 0 ]
  [ "$(direct_rlog -h "$f" | sed -n '/^locks:/,/^access/p')" = $'locks: strict\naccess list:' ]

  # Options in order: the name is made, then moved by -N.
  run hob -q admin -nrel:1.1 -Nrel:1.2 -nold:1.1 -kb f.c
  [ "$status" -eq 0 ]
  [ "$(symbols_of proj/RCS/f.c)" = $'old: 1.1\nrel: 1.2' ]
  [ "$(direct_rlog -h "$f" | grep '^keyword')" = "keyword substitution: b" ]
  [ "$(symbols_of proj/RCS/g.c)" = "" ]

  run hob -q admin "-m1.1:first, with blanks" f.c
  [ "$status" -eq 0 ]
  [ "$(direct_rlog -r1.1 "$f" | sed -n '/^date:/,/^=====/p' | sed '1d;$d')" = "first, with blanks" ]
}

@test "the whole tree: subdirectories yes, files only in the repository no" {
  three_files
  make_archive proj only.c $'repository only\n'
  cd w
  # Files are required; "." names the whole tree.
  run --separate-stderr hob admin -nT1:1.1 .
  [ "$status" -eq 0 ]
  [ "$(printf '%s\n' "$stderr" | grep '^hob')" = $'hob admin: Administrating .\nhob admin: Administrating sub' ]
  [ "$(symbols_of proj/RCS/f.c)" = "T1: 1.1" ]
  [ "$(symbols_of proj/RCS/g.c)" = "T1: 1.1" ]
  [ "$(symbols_of proj/sub/RCS/s.c)" = "T1: 1.1" ]
  [ "$(symbols_of proj/RCS/only.c)" = "" ]

  # A subdirectory named from the top.
  run --separate-stderr hob -q admin -nT2:1.1 sub
  [ "$status" -eq 0 ]
  [ "$(symbols_of proj/sub/RCS/s.c)" = $'T2: 1.1\nT1: 1.1' ]
  [ "$(symbols_of proj/RCS/f.c)" = "T1: 1.1" ]
}

@test "an added file is refused without counting; an unknown name counts 1" {
  three_files
  cd w
  echo new > n.c
  hob -Q add n.c 2>/dev/null
  run --separate-stderr hob admin -kb n.c f.c
  [ "$status" -eq 0 ]
  [ "${stderr_lines[0]}" = "hob admin: cannot admin newly added file \`n.c'" ]
  [ "${stderr_lines[1]}" = "RCS file: $REPO/proj/RCS/f.c" ]
  [ ! -e "$REPO/proj/RCS/n.c" ]

  # A name that is not under control is an error, not a silent success.
  echo stray > stray.c
  run --separate-stderr hob admin -kb stray.c nosuch.c
  [ "$status" -eq 2 ]
  [ "$stderr" = $'hob admin: nothing known about stray.c\nhob admin: nothing known about nosuch.c' ]
  run --separate-stderr hob -q admin -kb nosuch.c
  [ "$status" -eq 1 ]
  [ "$stderr" = "" ]
}

@test "an entry whose archive is gone counts 1; one moved to the Attic is still reached" {
  three_files
  checkout_workdir w2 proj
  cd w
  # Someone else removes g.c: its archive goes to the Attic, our entry stays.
  (cd ../w2 && rm g.c && hob -Q remove g.c 2>/dev/null && hob -Q commit -m gone g.c)
  [ -f "$REPO/proj/Attic/g.c" ]
  run --separate-stderr hob -q admin -nAT:1.1 g.c
  [ "$status" -eq 0 ]
  mkdir "$BATS_TEST_TMPDIR/look"
  ln -s "$REPO/proj/Attic" "$BATS_TEST_TMPDIR/look/RCS"
  [ "$(direct_rlog -h "$BATS_TEST_TMPDIR/look/RCS/g.c" | sed -n '/^symbolic/{n;p}')" = $'\tAT: 1.1' ]
  [ ! -e "$REPO/proj/RCS/g.c" ]

  rm "$REPO/proj/Attic/g.c"
  run --separate-stderr hob admin -kb g.c f.c
  [ "$status" -eq 1 ]
  [ "${stderr_lines[0]}" = "hob admin: cannot admin \`g.c': no RCS file" ]
  [ "$(direct_rlog -h "$REPO/proj/RCS/f.c" | grep '^keyword')" = "keyword substitution: b" ]
}

@test "rcs failing: warned unless -q, one per file; rcs missing says why" {
  three_files
  cd w
  # A real failure: no such revision to lock.
  run --separate-stderr hob admin -l9.9 f.c
  [ "$status" -eq 1 ]
  [ "$stderr" = "RCS file: $REPO/proj/RCS/f.c
rcs: $REPO/proj/RCS/f.c: revision 9 absent
hob admin: rcs failed for \`f.c'" ]

  fake_rcs_bin "$BATS_TEST_TMPDIR/bin" rcs 'echo "fake rcs $*" >&2; exit 2'
  run --separate-stderr hob -b "$BATS_TEST_TMPDIR/bin" admin -kb f.c g.c
  [ "$status" -eq 2 ]
  [ "$stderr" = "fake rcs -kb $REPO/proj/RCS/f.c
hob admin: rcs failed for \`f.c'
fake rcs -kb $REPO/proj/RCS/g.c
hob admin: rcs failed for \`g.c'" ]
  run --separate-stderr hob -b "$BATS_TEST_TMPDIR/bin" -q admin -kb f.c g.c
  [ "$status" -eq 2 ]
  [ "$stderr" = "fake rcs -kb $REPO/proj/RCS/f.c
fake rcs -kb $REPO/proj/RCS/g.c" ]

  fake_rcs_bin "$BATS_TEST_TMPDIR/none" rcs ""
  run --separate-stderr hob -b "$BATS_TEST_TMPDIR/none" admin -kb f.c
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob admin: rcs failed for \`f.c': No such file or directory" ]
  [ "$(direct_rlog -h "$REPO/proj/RCS/f.c" | grep '^keyword')" = "keyword substitution: kv" ]
}

@test "under -n no rcs runs; -t shows what would" {
  three_files
  cd w
  before=$(cat "$REPO/proj/RCS/f.c")
  run --separate-stderr hob -n -t admin "-t-new text" f.c
  [ "$status" -eq 0 ]
  [ "$stderr" = "-> system('rcs' '-t-new text' '$REPO/proj/RCS/f.c')" ]
  [ "$(cat "$REPO/proj/RCS/f.c")" = "$before" ]
}

@test "one rcs run per directory; an archive locked by someone else or damaged fails alone and is counted" {
  three_files
  make_archive proj h.c $'aitch\n'
  make_archive proj k.c $'kay\n'
  (cd w && hob -Q update)
  cd w
  f=$REPO/proj/RCS/f.c g=$REPO/proj/RCS/g.c h=$REPO/proj/RCS/h.c k=$REPO/proj/RCS/k.c
  (cd "$REPO/proj" && LOGNAME=other RCSINIT=-x rcs -q -l RCS/g.c </dev/null)
  damage_archive "$k"
  damaged=$(RCSINIT=-x rcs -l "$k" 2>&1 </dev/null) || true
  [[ "$damaged" == *"unexpected end of file"* ]]

  run --separate-stderr hob -t admin -l .
  [ "$status" -eq 2 ]
  [ "$output" = "" ]
  [ "$(printf '%s\n' "$stderr" | grep -v '^-> ')" = "hob admin: Administrating .
RCS file: $f
1.2 locked
done
RCS file: $g
Revision 1.1 is already locked by other.
rcs: $g: revision 1.1 still locked by other
hob admin: rcs failed for \`g.c'
RCS file: $h
1.1 locked
done
$damaged
hob admin: rcs failed for \`k.c'
hob admin: Administrating sub
RCS file: $REPO/proj/sub/RCS/s.c
1.1 locked
done" ]
  # f.c and h.c were done by the directory's run and not touched again.
  [ "$(printf '%s\n' "$stderr" | grep -F "system('rcs'")" = "-> system('rcs' '-l' '$f' '$g' '$h' '$k')
-> system('rcs' '-l' '$g')
-> system('rcs' '-l' '$k')
-> system('rcs' '-l' '$REPO/proj/sub/RCS/s.c')" ]
  [ "$(direct_rlog -h "$f" | sed -n '/^locks:/{n;p}')" = $'\ttester: 1.2' ]
  [ "$(direct_rlog -h "$h" | sed -n '/^locks:/{n;p}')" = $'\ttester: 1.1' ]
  [ "$(direct_rlog -h "$g" | sed -n '/^locks:/{n;p}')" = $'\tother: 1.1' ]
}
