#!/usr/bin/env bats
# update: checkouts, merges and joins, status lines, unknown files, new and
# empty directories, sticky tags and dates, -p, history records, and the
# local file surviving every failure of the RCS programs.

load helpers

bats_require_minimum_version 1.5.0

setup() { common_setup; }

# The history records without their times: TYPE|user|dir|repository|rev|file.
history_records() {
  cut -c1,10- "$REPO/HOBROOT/history"
}

owner_can_write() { [ "$(stat -c %A "$1" | cut -c3)" = w ]; }

@test "usage: a wrong option prints the usage text and exits 1" {
  run --separate-stderr hob update -x
  [ "$status" -eq 1 ]
  [ "${stderr_lines[0]}" = "update: invalid option -- 'x'" ]
  [ "${stderr_lines[1]}" = "Usage:" ]
  [ "${stderr_lines[2]}" = " hob update [-APQdflRpq] [-k kopt] [-r rev|-D date] [-j rev] [-I ign] [files...]" ]
  expected=(
    $'\t-A\tReset any sticky tags/date/kopts.'
    $'\t-P\tPrune empty directories.'
    $'\t-Q\tReally quiet.'
    $'\t-d\tBuild directories, like checkout does.'
    $'\t-f\tForce a head revision match if tag/date not found.'
    $'\t-l\tLocal directory only, no recursion.'
    $'\t-R\tProcess directories recursively.'
    $'\t-p\tSend updates to standard output.'
    $'\t-q\tSomewhat quiet.'
    $'\t-k kopt\tUse RCS kopt -k option on checkout.'
    $'\t-r rev\tUpdate using specified revision/tag.'
    $'\t-D date\tSet date to update from.'
    $'\t-j rev\tMerge in changes made between current revision and rev.'
    $'\t-I ign\tMore files to ignore (! to reset).'
  )
  [ "${#stderr_lines[@]}" -eq 17 ]
  for i in "${!expected[@]}"; do
    [ "${stderr_lines[i + 3]}" = "${expected[i]}" ]
  done
  [ "$output" = "" ]

  run hob -H up
  [ "$status" -eq 1 ]
  [ "${lines[0]}" = "Usage:" ]
  [ "${#lines[@]}" -eq 16 ]
}

@test "a revision committed in the repository reaches another working directory as U" {
  make_archive proj f.c $'one\n'
  make_archive proj g.c $'gee\n'
  checkout_workdir w1 proj
  checkout_workdir w2 proj
  [ "$(cat w1/f.c)" = one ]
  commit_revision proj f.c $'two\n'

  cd w2
  run --separate-stderr hob update
  [ "$status" -eq 0 ]
  [ "$output" = "U f.c" ]
  [ "$stderr" = "hob update: Updating ." ]
  [ "$(cat f.c)" = two ]
  [ "$(entries_without_times)" = $'/f.c/1.2//\n/g.c/1.1//' ]
  owner_can_write f.c
  [ ! -e HOB/,,f.c ]

  # Now up to date: nothing to say, and status agrees.
  run --separate-stderr hob -q update
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  [ "$stderr" = "" ]
  run hob -q status f.c
  [ "${lines[1]}" = $'File: f.c              \tStatus: Up-to-date' ]

  # Global -r: checked-out files are read-only; -Q says nothing at all.
  cd ../w1
  run --separate-stderr hob -r update -Q
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  [ "$stderr" = "" ]
  [ "$(cat f.c)" = two ]
  ! owner_can_write f.c
}

@test "update runs co once per keyword option; merges and status lines keep their places" {
  for f in b1.bin b2.bin o1.c o2.c t1.c t2.c; do make_archive proj $f "$f \$Id\$"$'\n'; done
  make_archive proj m.c $'a\nb\nc\nd\ne\n'
  make_archive proj n.c $'n\n'
  make_archive proj x.c $'x\n'
  checkout_workdir w proj
  cd w
  hob -Q update -kb b1.bin b2.bin
  hob -Q update -ko o1.c o2.c
  for f in b1.bin b2.bin o1.c o2.c t1.c t2.c; do commit_revision proj $f "$f two \$Id\$"$'\n'; done
  commit_revision proj m.c $'A\nb\nc\nd\ne\n'
  echo mine >> m.c
  echo mine >> n.c
  rm x.c

  # Under -b co writes the files (otherwise they are written without it).
  rcs_dir=$(dirname "$(command -v co)")
  run --separate-stderr hob -b "$rcs_dir" -t update
  [ "$status" -eq 0 ]
  [ "$output" = "U b1.bin
U b2.bin
M m.c
M n.c
U o1.c
U o2.c
U t1.c
U t2.c
U x.c" ]
  r=$REPO/proj/RCS
  # (Beside the comparisons of the touched m.c and n.c, co -f into a private
  # directory.)
  [ "$(runs_of "$rcs_dir/co" | grep -v -F "'-f'")" = "-> system('$rcs_dir/co' '-q' '-kb' '$r/b1.bin' 'b1.bin' '$r/b2.bin' 'b2.bin')
-> system('$rcs_dir/co' '-q' '-ko' '$r/o1.c' 'o1.c' '$r/o2.c' 'o2.c')
-> system('$rcs_dir/co' '-q' '$r/t1.c' 't1.c' '$r/t2.c' 't2.c' '$r/x.c' 'x.c')" ]
  # Entries is rewritten once for the directory.
  [ "$(printf '%s\n' "$stderr" | grep -c -F -e '-> rename(HOB/Entries.Bak,HOB/Entries)')" -eq 1 ]
  # Messages come in the files' order: x.c's, found when every file was
  # looked at, after m.c's merge.
  printf '%s\n' "$stderr" | grep -v -e '^-> ' > "$BATS_TEST_TMPDIR/messages"
  [ "$(head -2 "$BATS_TEST_TMPDIR/messages")" = "hob update: Updating .
RCS file: $r/m.c" ]
  [ "$(tail -1 "$BATS_TEST_TMPDIR/messages")" = "hob update: warning: x.c was lost" ]
  [ "$(cat m.c)" = $'A\nb\nc\nd\ne\nmine' ]
  for f in b1.bin b2.bin o1.c o2.c t1.c t2.c; do
    option=$(sed -n "s|^/$f/[^/]*/[^/]*/\([^/]*\)/.*|\1|p" HOB/Entries)
    RCSINIT=-x co -q -p $option "$r/$f" </dev/null | cmp - "$f"
  done
  grep -q '^t1.c two \$Id: t1.c 1.2 ' t1.c
  grep -q '^o1.c two \$Id\$$' o1.c
  grep -q '^b1.bin two \$Id\$$' b1.bin
  [ "$(entries_without_times)" = "/b1.bin/1.2/-kb/
/b2.bin/1.2/-kb/
/m.c/1.2//
/n.c/1.1//
/o1.c/1.2/-ko/
/o2.c/1.2/-ko/
/t1.c/1.2//
/t2.c/1.2//
/x.c/1.1//" ]
}

@test "touched files are compared with their revisions in one co run per revision; only the edited one is M" {
  for f in a.c b.c c.c; do make_archive proj $f "$f"$'\n'; done
  commit_revision proj a.c $'a two\n'
  checkout_workdir w proj
  cd w
  touch -d '2001-02-03 04:05:06' a.c b.c c.c
  echo mine >> b.c

  # Without co by default ...
  run --separate-stderr hob -n -t update
  [ "$status" -eq 0 ]
  [ "$output" = "M b.c" ]
  [ -z "$(runs_of co)" ]
  [ "$(printf '%s\n' "$stderr" | grep -F 'without co')" = "-> compared without co: a.c b.c c.c" ]
  # ... with co under -b: into a private directory, 1.2 for a.c, 1.1 for
  # b.c and c.c.
  rcs_dir=$(dirname "$(command -v co)")
  run --separate-stderr hob -b "$rcs_dir" -t update
  [ "$status" -eq 0 ]
  [ "$output" = "M b.c" ]
  [ "$(runs_of "$rcs_dir/co" | grep -c -F "'-f'")" -eq 2 ]
  [ "$(runs_of "$rcs_dir/co" | grep -F "'-r1.1'" | grep -c -F '/c.c')" -eq 1 ]
  [ "$(runs_of "$rcs_dir/co" | grep -c -v -F "'-f'")" -eq 0 ]
  [ "$(cat a.c)" = "a two" ]
  [ "$(cat b.c)" = $'b.c\nmine' ]
  # The unchanged files' time stamps are the ones they have now.
  for f in a.c c.c; do
    [ "$(awk -F/ -v f=$f '$2 == f { print substr($4, 26) }' HOB/Entries)" = "Sat Feb  3 04:05:06 2001" ]
  done
  [ "$(awk -F/ '$2 == "b.c" { print substr($4, 26) }' HOB/Entries)" != "Sat Feb  3 04:05:06 2001" ]
}

@test "a damaged archive in the directory's co run fails alone; the other files are updated" {
  for f in a.c b.c c.c; do make_archive proj $f "$f one"$'\n'; done
  checkout_workdir w proj
  for f in a.c b.c c.c; do commit_revision proj $f "$f two"$'\n'; done
  damage_archive "$REPO/proj/RCS/b.c"
  cd w
  cp HOB/Entries "$BATS_TEST_TMPDIR/entries.before"

  run --separate-stderr hob update
  [ "$status" -eq 1 ]
  [ "$output" = $'U a.c\nU c.c' ]
  [ "${stderr_lines[1]}" = "co: $REPO/proj/RCS/b.c:$(grep -c '' "$REPO/proj/RCS/b.c"): unexpected end of file" ]
  [ "${stderr_lines[2]}" = "co aborted" ]
  [ "${stderr_lines[3]}" = "hob update: could not check out b.c" ]
  [ "${#stderr_lines[@]}" -eq 4 ]
  [ "$(cat a.c b.c c.c)" = $'a.c two\nb.c one\nc.c two' ]
  [ ! -e HOB/,,b.c ]
  # b.c's line is as it was; a.c and c.c moved to the end, rewritten.
  [ "$(head -1 HOB/Entries)" = "$(grep '^/b.c/' "$BATS_TEST_TMPDIR/entries.before")" ]
  [ "$(entries_without_times)" = $'/a.c/1.2//\n/b.c/1.1//\n/c.c/1.2//' ]
}

@test "a local change and a repository change merge cleanly: M, backup in Merge.Bak, still modified" {
  make_archive proj f.c $'a\nb\nc\n'
  checkout_workdir w proj
  commit_revision proj f.c $'a\nb\nC\n'
  cd w
  printf 'A\nb\nc\n' > f.c

  run --separate-stderr hob update
  [ "$status" -eq 0 ]
  [ "$output" = "M f.c" ]
  [[ "$stderr" != *conflicts* ]]
  [ "$(cat f.c)" = $'A\nb\nC' ]
  [ "$(cat Merge.Bak/f.c)" = $'A\nb\nc' ]
  [ "$(entries_without_times)" = "/f.c/1.2//" ]

  # Entries holds the new revision with the old time stamp: still modified.
  run --separate-stderr hob update
  [ "$output" = "M f.c" ]
  run hob -q status f.c
  [ "${lines[1]}" = $'File: f.c              \tStatus: Locally Modified' ]
}

@test "overlapping changes: C, a warning, markers in the file, the local text kept aside" {
  make_archive proj f.c $'a\nb\nc\n'
  checkout_workdir w proj
  checkout_workdir dry proj
  commit_revision proj f.c $'a\nB\nc\n'
  cd w
  printf 'a\nX\nc\n' > f.c

  run --separate-stderr hob update
  [ "$status" -eq 0 ]   # a conflict is reported, not counted as an error
  [ "$output" = "C f.c" ]
  [[ "$stderr" == *"hob update: conflicts found in f.c"* ]]
  grep -qx '<<<<<<< f.c' f.c
  grep -qx 'X' f.c
  grep -qx 'B' f.c
  grep -qx '>>>>>>> 1.2' f.c
  [ "$(cat Merge.Bak/f.c)" = $'a\nX\nc' ]
  [ "$(entries_without_times)" = "/f.c/1.2//" ]

  # Under -n nothing runs and nothing changes; the merge counts as a conflict.
  cd ../dry
  printf 'a\nY\nc\n' > f.c
  cp HOB/Entries "$BATS_TEST_TMPDIR/entries.before"
  run --separate-stderr hob -n update
  [ "$status" -eq 0 ]
  [ "$output" = "C f.c" ]
  [[ "$stderr" != *conflicts* ]]
  [ "$(cat f.c)" = $'a\nY\nc' ]
  [ ! -e Merge.Bak ]
  cmp HOB/Entries "$BATS_TEST_TMPDIR/entries.before"
}

@test "a clean merge whose result has a line starting with the marker counts as a conflict" {
  make_archive proj f.c $'a\nb\nc\n'
  checkout_workdir w proj
  commit_revision proj f.c $'A\nb\nc\n'
  cd w
  printf 'a\nb\nc\n>>>>>>> quoted, not a merge\n' > f.c
  run --separate-stderr hob -t update
  [ "$status" -eq 0 ]
  [ "$output" = "C f.c" ]
  [[ "$stderr" == *"-> system('grep' '-s' '^>>>>>>> ' 'f.c')"* ]]
  [[ "$stderr" == *"conflicts found in f.c"* ]]
  [ "$(head -1 f.c)" = A ]
}

@test "files in the way and independent additions are conflicts counted in the exit status" {
  # The archives arrive after the checkout of the still empty directory.
  mkdir -p "$REPO/proj"
  checkout_workdir w proj
  [ ! -s w/HOB/Entries ]
  make_archive proj f.c $'repo f\n'
  make_archive proj g.c $'repo g\n'
  make_archive proj h.c $'repo h\n'
  cd w
  echo mine > f.c
  echo mine > g.c
  echo mine > h.c
  echo '/h.c/0/dummy timestamp//' > HOB/Entries

  run --separate-stderr hob update
  [ "$status" -eq 3 ]
  [ "$output" = "" ]
  [ "${stderr_lines[0]}" = "hob update: Updating ." ]
  [ "${stderr_lines[1]}" = "hob update: move away f.c; it is in the way" ]
  [ "${stderr_lines[2]}" = "hob update: move away g.c; it is in the way" ]
  [ "${stderr_lines[3]}" = "hob update: conflict: h.c created independently by second party" ]
  for f in f.c g.c h.c; do [ "$(cat $f)" = mine ]; done
}

@test "a file only in the repository is checked out; a lost file comes back" {
  mkdir -p "$REPO/proj"
  checkout_workdir w proj
  make_archive proj f.c $'one\n' -d"2001-02-03 04:05:06"
  cd w
  run --separate-stderr hob update
  [ "$output" = "U f.c" ]
  # A fresh file gets the revision's time.
  [ "$(stat -c %Y f.c)" = "$(date -d '2001-02-03 04:05:06' +%s)" ]

  rm f.c
  run --separate-stderr hob update
  [ "$status" -eq 0 ]
  [ "$output" = "U f.c" ]
  [ "${stderr_lines[1]}" = "hob update: warning: f.c was lost" ]
  [ "$(cat f.c)" = one ]

  # An entry written as "Initial" also takes the revision's time.
  rm f.c
  echo '/f.c/1.1/Initial f.c//' > HOB/Entries
  run hob -Q update
  [ "$(stat -c %Y f.c)" = "$(date -d '2001-02-03 04:05:06' +%s)" ]
  [ "$(entries_without_times)" = "/f.c/1.1//" ]
}

@test "added and removed files are reported as A and R" {
  make_archive proj f.c $'one\n'
  make_archive proj gone.c $'gone\n'
  checkout_workdir w proj
  cd w
  echo new > new.c
  rm gone.c
  printf '/new.c/0/dummy timestamp//\n' >> HOB/Entries
  sed -i 's|^/gone.c/1.1/|/gone.c/-1.1/|' HOB/Entries
  run --separate-stderr hob update
  [ "$status" -eq 0 ]
  [ "${lines[0]}" = "R gone.c" ]
  [ "${lines[1]}" = "A new.c" ]
  [ "${#lines[@]}" -eq 2 ]
}

@test "a failed co puts the working file back and counts co's status" {
  make_archive proj f.c $'one\n'
  checkout_workdir w proj
  checkout_workdir w2 proj
  commit_revision proj f.c $'two\n'
  fake_rcs_bin "$BATS_TEST_TMPDIR/bin" co \
    'for last; do :; done; echo garbage > "$last"; echo "co: broken" >&2; exit 3'
  cd w
  cp HOB/Entries "$BATS_TEST_TMPDIR/entries.before"

  RCSBIN="$BATS_TEST_TMPDIR/bin" run --separate-stderr hob update
  [ "$status" -eq 3 ]
  [ "$output" = "" ]
  [ "${stderr_lines[1]}" = "co: broken" ]
  [ "${stderr_lines[2]}" = "hob update: could not check out f.c" ]
  [ "$(cat f.c)" = one ]
  [ ! -e HOB/,,f.c ]
  cmp HOB/Entries "$BATS_TEST_TMPDIR/entries.before"

  # With the real programs the update goes through.
  run --separate-stderr hob update
  [ "$output" = "U f.c" ]
  [ "$(cat f.c)" = two ]

  # A co that cannot be started is fatal; the file is still put back.
  cd ../w2
  fake_rcs_bin "$BATS_TEST_TMPDIR/none" co ""
  RCSBIN="$BATS_TEST_TMPDIR/none" run --separate-stderr hob update
  [ "$status" -eq 1 ]
  [ "${stderr_lines[1]}" = "hob [update aborted]: could not check out f.c: No such file or directory" ]
  [ "$(cat f.c)" = one ]
  [ ! -e HOB/,,f.c ]
}

@test "a co that cannot be started ends the update with every file of the directory put back" {
  for f in a.c b.c c.c; do make_archive proj $f "$f one"$'\n'; done
  checkout_workdir w proj
  for f in a.c b.c c.c; do commit_revision proj $f "$f two"$'\n'; done
  fake_rcs_bin "$BATS_TEST_TMPDIR/none" co ""
  cd w
  cp HOB/Entries "$BATS_TEST_TMPDIR/entries.before"

  RCSBIN="$BATS_TEST_TMPDIR/none" run --separate-stderr hob update
  [ "$status" -eq 1 ]
  [ "$output" = "" ]
  [ "${stderr_lines[1]}" = "hob [update aborted]: could not check out a.c: No such file or directory" ]
  [ "$(cat a.c b.c c.c)" = $'a.c one\nb.c one\nc.c one' ]
  [ -z "$(ls HOB | grep '^,,')" ]
  cmp HOB/Entries "$BATS_TEST_TMPDIR/entries.before"
}

@test "a corrupt revision text makes co fail without harm to the working file" {
  make_archive proj f.c $'one\n'
  commit_revision proj f.c $'two\n'
  checkout_workdir w proj
  # 1.1 is stored as an edit script against 1.2; break the script.
  archive="$REPO/proj/RCS/f.c"
  chmod u+w "$archive"
  sed -i 's/^@d1 1$/@d7 9/' "$archive"
  cd w
  run --separate-stderr hob update -r 1.1
  [ "$status" -ne 0 ]
  [[ "$stderr" == *"hob update: could not check out f.c"* ]]
  [ "$(cat f.c)" = two ]
  [ "$(entries_without_times)" = "/f.c/1.2//" ]
}

@test "a failed rcsmerge restores the local edit from Merge.Bak and counts one error" {
  make_archive proj f.c $'a\nb\nc\n'
  checkout_workdir w proj
  commit_revision proj f.c $'a\nB\nc\n'
  fake_rcs_bin "$BATS_TEST_TMPDIR/bin" rcsmerge \
    'for last; do :; done; echo scribbled > "$(basename "$last")"; exit 2'
  cd w
  printf 'a\nb\nc\nmine\n' > f.c
  cp HOB/Entries "$BATS_TEST_TMPDIR/entries.before"

  RCSBIN="$BATS_TEST_TMPDIR/bin" run --separate-stderr hob update
  [ "$status" -eq 1 ]
  [ "$output" = "" ]
  [ "${stderr_lines[1]}" = "hob update: could not merge revision 1.1 of f.c" ]
  [ "${stderr_lines[2]}" = "hob update: restoring f.c from backup file Merge.Bak/f.c" ]
  [ "$(cat f.c)" = $'a\nb\nc\nmine' ]
  cmp HOB/Entries "$BATS_TEST_TMPDIR/entries.before"

  # An rcsmerge that cannot be started is fatal, after the restore.
  fake_rcs_bin "$BATS_TEST_TMPDIR/none" rcsmerge ""
  RCSBIN="$BATS_TEST_TMPDIR/none" run --separate-stderr hob update
  [ "$status" -eq 1 ]
  [ "${stderr_lines[1]}" = "hob update: could not merge revision 1.1 of f.c: No such file or directory" ]
  [ "${stderr_lines[2]}" = "hob [update aborted]: restoring f.c from backup file Merge.Bak/f.c" ]
  [ "$(cat f.c)" = $'a\nb\nc\nmine' ]

  run --separate-stderr hob update
  [ "$output" = "M f.c" ]
  [ "$(cat f.c)" = $'a\nB\nc\nmine' ]
}

@test "-p writes contents and headers and changes nothing" {
  make_archive proj co.c $'co one\n'
  make_archive proj f.c $'f two\n'
  make_archive proj g.c $'g repo\n'
  make_archive proj gone.c $'gone\n'
  make_archive proj h.c $'h repo\n'
  make_archive proj mg.c $'a\nb\nc\n'
  checkout_workdir w proj
  commit_revision proj co.c $'co two\n'
  commit_revision proj mg.c $'a\nb\nC\n'
  mkdir "$REPO/proj/Attic"
  mv "$REPO/proj/RCS/gone.c" "$REPO/proj/Attic/"
  cd w
  echo 'g mine' > g.c
  echo 'mine' >> mg.c
  rm h.c
  sed -i 's|^/h.c/1.1/|/h.c/-1.1/|' HOB/Entries
  echo 'new mine' > new.c
  echo '/new.c/0/dummy timestamp//' >> HOB/Entries
  cp HOB/Entries "$BATS_TEST_TMPDIR/entries.before"
  ls -l --time-style=full-iso > "$BATS_TEST_TMPDIR/listing.before"

  run --separate-stderr hob update -p
  [ "$status" -eq 0 ]
  # Files to check out, to merge, up to date, modified and removed all show
  # the repository text; the added file and the vanished one show nothing.
  [ "$output" = $'co two\nf two\ng repo\nh repo\na\nb\nC' ]
  expected=(
    "hob update: Updating ."
    "==================================================================="
    "Checking out co.c"
    "RCS:  $REPO/proj/RCS/co.c"
    "VERS: 1.2"
    "***************"
  )
  for i in "${!expected[@]}"; do
    [ "${stderr_lines[i]}" = "${expected[i]}" ]
  done
  [ "${stderr_lines[7]}" = "Checking out f.c" ]
  [ "${stderr_lines[12]}" = "Checking out g.c" ]
  [ "${stderr_lines[16]}" = "hob update: gone.c is no longer in the repository" ]
  [ "${stderr_lines[18]}" = "Checking out h.c" ]
  [ "${stderr_lines[23]}" = "Checking out mg.c" ]
  [ "${#stderr_lines[@]}" -eq 27 ]
  cmp HOB/Entries "$BATS_TEST_TMPDIR/entries.before"
  ls -l --time-style=full-iso | cmp - "$BATS_TEST_TMPDIR/listing.before"

  run --separate-stderr hob update -q -p g.c
  [ "$output" = "g repo" ]
  [ "$stderr" = "" ]
}

@test "an edit made right after an update is never taken for the checked-out text" {
  make_archive proj f.c $'a\nb\nc\n'
  checkout_workdir w proj
  cd w
  for round in 1 2 3; do
    commit_revision proj f.c "$(printf 'a\nb\nround %s\n' $round)"
    run hob -q update
    [ "$output" = "U f.c" ]
    # At once, and the same size: only the time stamp can tell.
    sed -i '1s/a/x/' f.c
    run hob -q status f.c
    [ "${lines[1]}" = $'File: f.c              \tStatus: Locally Modified' ]
    rm f.c
    hob -Q update
  done
}

@test "-d makes the repository's new directories; without it they are left out" {
  make_archive proj f.c $'f\n'
  checkout_workdir w proj
  make_archive proj/sub s.c $'s\n'
  make_archive proj/sub/deep d.c $'d\n'
  cd w

  run --separate-stderr hob update
  [ "$output" = "" ]
  [ ! -e sub ]
  run --separate-stderr hob -n update -d
  [ "${stderr_lines[1]}" = "hob update: New directory \`sub' -- ignored" ]
  [ ! -e sub ]

  run --separate-stderr hob update -d
  [ "$status" -eq 0 ]
  [ "${lines[0]}" = "U sub/s.c" ]
  [ "${lines[1]}" = "U sub/deep/d.c" ]
  [ "${stderr_lines[1]}" = "hob update: Updating sub" ]
  [ "${stderr_lines[2]}" = "hob update: Updating sub/deep" ]
  [ "$(cat sub/HOB/Reposit.ory)" = "$REPO/proj/sub" ]
  [ "$(cat sub/deep/d.c)" = d ]
}

@test "-d removes the Entries.Sta marker that keeps repository-only files out" {
  make_archive proj f.c $'f\n'
  checkout_workdir w proj
  make_archive proj n.c $'n\n'
  cd w
  touch HOB/Entries.Sta
  run hob -q update
  [ "$output" = "" ]
  run hob -q update -d
  [ "$output" = "U n.c" ]
  [ ! -e HOB/Entries.Sta ]
}

@test "-P prunes only empty directories, never one with scheduled changes nor the top" {
  make_archive proj f.c $'f\n'
  mkdir -p "$REPO/proj/empty"
  make_archive proj/full x.c $'x\n'
  make_archive proj/pending y.c $'y\n'
  checkout_workdir w proj
  cd w
  run hob -Q update -d
  [ -d empty/HOB ]
  [ -f full/x.c ]
  [ -f pending/y.c ]
  # pending/y.c is scheduled for removal: the directory holds only HOB.
  rm pending/y.c
  sed -i 's|^/y.c/1.1/|/y.c/-1.1/|' pending/HOB/Entries

  run --separate-stderr hob -t update -P
  [ "$status" -eq 0 ]
  [ "$output" = "R pending/y.c" ]
  [[ "$stderr" == *"-> system('rm' '-fr' 'empty')"* ]]
  [ ! -e empty ]
  [ -f full/x.c ]
  [ -d pending/HOB ]

  # A top directory with nothing in it stays.
  mkdir -p "$REPO/bare"
  checkout_workdir "$BATS_TEST_TMPDIR/bare" bare
  cd "$BATS_TEST_TMPDIR/bare"
  run hob -q update -P
  [ "$status" -eq 0 ]
  [ -d "$BATS_TEST_TMPDIR/bare/HOB" ]
}

@test "-r sets a sticky tag, later updates keep it, -A clears it" {
  make_archive proj f.c $'one\n'
  make_archive proj g.c $'gee\n'
  commit_revision proj f.c $'two\n'
  RCSINIT=-x rcs -q -nREL:1.1 "$REPO/proj/RCS/f.c"
  RCSINIT=-x rcs -q -nREL:1.1 "$REPO/proj/RCS/g.c"
  checkout_workdir w proj
  cd w

  # Naming files leaves the directory's tag file alone.
  run hob -q update -r REL f.c
  [ "$output" = "U f.c" ]
  [ ! -e HOB/Tag ]
  [ "$(entries_without_times)" = $'/f.c/1.1//TREL\n/g.c/1.1//' ]

  run hob -q update -r REL
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  [ "$(cat HOB/Tag)" = "TREL" ]
  [ "$(entries_without_times)" = $'/f.c/1.1//TREL\n/g.c/1.1//TREL' ]
  [ "$(cat f.c)" = one ]

  run hob -q update
  [ "$output" = "" ]
  [ "$(cat f.c)" = one ]
  run hob -q status f.c
  [ "${lines[4]}" = $'    Sticky Tag:\t\tREL (revision: 1.1)' ]

  run hob -q update -A
  [ "$output" = "U f.c" ]
  [ "$(cat f.c)" = two ]
  [ ! -e HOB/Tag ]
  [ "$(entries_without_times)" = $'/f.c/1.2//\n/g.c/1.1//' ]
}

@test "-f lets files without the tag fall back to their head; without it they are dropped" {
  make_archive proj f.c $'one\n'
  make_archive proj g.c $'gee\n'
  commit_revision proj f.c $'two\n'
  RCSINIT=-x rcs -q -nREL:1.1 "$REPO/proj/RCS/f.c"
  checkout_workdir w1 proj
  checkout_workdir w2 proj

  cd w1
  run --separate-stderr hob -q update -f -r REL
  [ "$status" -eq 0 ]
  [ "$output" = "U f.c" ]
  [ "$(cat g.c)" = gee ]

  cd ../w2
  run --separate-stderr hob -q update -r REL
  [ "$status" -eq 0 ]
  [ "$output" = "U f.c" ]
  [ "$stderr" = "hob update: g.c is not in tag REL" ]
  [ ! -e g.c ]
  [ "$(entries_without_times)" = "/f.c/1.1//TREL" ]
}

@test "-D sets a sticky date (absolute after 1999, or relative), -A clears it" {
  make_archive proj f.c $'one\n' -d"2001-02-03 04:05:06"
  commit_revision proj f.c $'two\n' -d"$(date -u -d '10 days ago' '+%Y-%m-%d %H:%M:%S')"
  commit_revision proj f.c $'three\n'
  checkout_workdir w proj
  cd w
  [ "$(cat f.c)" = three ]

  run hob -q update -D "1 Jun 2002"
  [ "$output" = "U f.c" ]
  [ "$(cat f.c)" = one ]
  [ "$(cat HOB/Tag)" = "D2002.06.01.00.00.00" ]
  [ "$(entries_without_times)" = "/f.c/1.1//D2002.06.01.00.00.00" ]

  run hob -q update -D "2 days ago"
  [ "$output" = "U f.c" ]
  [ "$(cat f.c)" = two ]
  [[ "$(cat HOB/Tag)" == D$(date -u -d '2 days ago' +%Y.%m.%d).??.??.?? ]]

  run hob -q update
  [ "$output" = "" ]
  run hob -q update -A
  [ "$output" = "U f.c" ]
  [ "$(cat f.c)" = three ]
  [ ! -e HOB/Tag ]
}

@test "-j merges the changes of a branch into the working file without recording them" {
  make_archive proj f.c $'a\nb\nc\n'
  LOCK=1.1 commit_revision proj f.c $'a\nb\nc on branch\n' -r1.1.2
  RCSINIT=-x rcs -q -nBR:1.1.2 "$REPO/proj/RCS/f.c"
  commit_revision proj f.c $'a on trunk\nb\nc\n'
  checkout_workdir w1 proj
  checkout_workdir w2 proj
  checkout_workdir w3 proj

  cd w1
  run --separate-stderr hob -t update -j BR
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  [[ "$stderr" == *"-> system('rcsmerge' '-kk' '-r1.1' '-r1.1.2.1' '$REPO/proj/RCS/f.c')"* ]]
  [ "$(cat f.c)" = $'a on trunk\nb\nc on branch' ]
  [ "$(entries_without_times)" = "/f.c/1.2//" ]
  run hob -q status f.c
  [ "${lines[1]}" = $'File: f.c              \tStatus: Locally Modified' ]

  # Two revisions: the changes between them.
  cd ../w2
  run hob -q update -j 1.1 -j 1.1.2.1
  [ "$status" -eq 0 ]
  [ "$(cat f.c)" = $'a on trunk\nb\nc on branch' ]

  # Revisions that no file has, with a date part or without, stop the update
  # before anything is merged.
  cd ../w3
  run --separate-stderr hob update -j NOSUCH -j BR
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob [update aborted]: no file has tag NOSUCH" ]
  run --separate-stderr hob update -j "BR:1 Jan 2001" -j BR
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob [update aborted]: no file has tag BR as of 2001.01.01.00.00.00" ]
  run --separate-stderr hob update -j NOSUCH
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob [update aborted]: no file has tag NOSUCH" ]
  [ "$(cat f.c)" = $'a on trunk\nb\nc' ]

  run --separate-stderr hob update -j 1.1 -j 1.2 -j 1.3
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob [update aborted]: only two -j options can be specified" ]
}

@test "a failed join restores the file and counts one error" {
  make_archive proj f.c $'a\nb\nc\n'
  LOCK=1.1 commit_revision proj f.c $'a\nb\nc on branch\n' -r1.1.2
  checkout_workdir w proj
  fake_rcs_bin "$BATS_TEST_TMPDIR/bin" rcsmerge \
    'for last; do :; done; echo scribbled > "$(basename "$last")"; exit 2'
  cd w
  echo 'mine' >> f.c
  RCSBIN="$BATS_TEST_TMPDIR/bin" run --separate-stderr hob update -j 1.1.2.1
  [ "$status" -eq 1 ]
  [ "$output" = "M f.c" ]
  [ "${stderr_lines[1]}" = "hob update: could not merge revision 1.1.2.1 of f.c" ]
  [ "${stderr_lines[2]}" = "hob update: restoring f.c from backup file Merge.Bak/f.c" ]
  [ "$(cat f.c)" = $'a\nb\nc\nmine' ]
}

@test "-k checks out with a keyword option and keeps it sticky; -A drops it" {
  make_archive proj f.c $'$Revision$\n'
  checkout_workdir w proj
  cd w
  [ "$(cat f.c)" = '$Revision: 1.1 $' ]

  run hob -q update -k k
  [ "$output" = "U f.c" ]
  [ "$(cat f.c)" = '$Revision$' ]
  [ "$(entries_without_times)" = "/f.c/1.1/-kk/" ]
  run hob -q update
  [ "$output" = "" ]

  run hob -q update -A
  [ "$output" = "U f.c" ]
  [ "$(cat f.c)" = '$Revision: 1.1 $' ]
  [ "$(entries_without_times)" = "/f.c/1.1//" ]

  run --separate-stderr hob update -k x
  [ "$status" -eq 1 ]
  [ "${stderr_lines[0]}" = "hob update: invalid -k option" ]
  [ "${stderr_lines[${#stderr_lines[@]}-1]}" = "hob [update aborted]: Please retry with a valid -k option" ]
}

@test "an entry's -V4 option is used for co but never recorded" {
  make_archive proj f.c $'one\n'
  checkout_workdir w proj
  commit_revision proj f.c $'two\n'
  cd w
  sed -i 's|//$|/-V4/|' HOB/Entries
  [ "$(entries_without_times)" = "/f.c/1.1/-V4/" ]
  run --separate-stderr hob -t update
  [ "$output" = "U f.c" ]
  [[ "$stderr" == *"-> system('co' '-q' '-V4' '$REPO/proj/RCS/f.c' 'f.c')"* ]]
  [ "$(entries_without_times)" = "/f.c/1.2//" ]
}

@test "unknown files are listed with ? unless ignored by defaults, -I, ignore files or HOBIGNORE" {
  make_archive proj f.c $'f\n'
  make_archive proj/sub s.c $'s\n'
  checkout_workdir w proj
  cd w
  hob -Q update -d
  touch notes.txt x.log foo.o core sub/junk
  mkdir plain

  run --separate-stderr hob update
  [ "$status" -eq 0 ]
  [ "$output" = $'? notes.txt\n? x.log\n? sub/junk' ]

  run hob -q update -I '*.log' -I 'junk'
  [ "$output" = "? notes.txt" ]

  # The directory's own ignore file, for that directory only.
  echo 'notes.*' > ignore.hob
  run hob -q update
  [ "$output" = $'? ignore.hob\n? x.log\n? sub/junk' ]

  # "!" empties the run-wide list: the defaults are gone.
  run hob -q update -I '!' -I 'ignore.hob'
  [ "$output" = $'? core\n? foo.o\n? x.log\n? sub/junk' ]

  echo '*.log junk' > "$REPO/HOBROOT/ignore.hob"
  HOBIGNORE='ignore.*' run hob -q update
  [ "$output" = "" ]

  # Naming files lists nothing else.
  rm "$REPO/HOBROOT/ignore.hob"
  run hob -q update f.c
  [ "$output" = "" ]
}

@test "a file gone from the repository is forgotten, unless it holds local changes" {
  make_archive proj f.c $'f\n'
  make_archive proj g.c $'g\n'
  make_archive proj h.c $'h\n'
  checkout_workdir w proj
  mkdir "$REPO/proj/Attic"
  mv "$REPO/proj/RCS/g.c" "$REPO/proj/RCS/h.c" "$REPO/proj/Attic/"
  cd w
  echo changed >> h.c

  run --separate-stderr hob update
  [ "$status" -eq 1 ]
  [ "$output" = "" ]
  [ "${stderr_lines[1]}" = "hob update: g.c is no longer in the repository" ]
  [ "${stderr_lines[2]}" = "hob update: conflict: h.c is modified but no longer in the repository" ]
  [ ! -e g.c ]
  [ "$(cat h.c)" = $'h\nchanged' ]
  [ "$(entries_without_times)" = $'/f.c/1.1//\n/h.c/1.1//' ]
}

@test "history records U, W, G and C with shortened working directories" {
  make_archive proj f.c $'a\nb\nc\n'
  make_archive proj g.c $'g\n'
  make_archive proj m.c $'a\nb\nc\nd\ne\n'
  make_archive proj/sub s.c $'s\n'
  checkout_workdir w proj
  (cd w && hob -Q update -d)
  : > "$REPO/HOBROOT/history"
  commit_revision proj f.c $'a\nB\nc\n'
  commit_revision proj m.c $'a\nb\nc\nd\nE\n'
  commit_revision proj/sub s.c $'s2\n'
  mkdir "$REPO/proj/Attic"
  mv "$REPO/proj/RCS/g.c" "$REPO/proj/Attic/"
  cd w
  printf 'a\nX\nc\n' > f.c
  printf 'A\nb\nc\nd\ne\n' > m.c
  here=$(pwd -P)

  run hob -Q update
  [ "$status" -eq 0 ]
  expected=(
    "C|tester|$here|proj|1.2|f.c"
    "W|tester|$here|proj||g.c"
    "G|tester|$here|proj|1.2|m.c"
    "U|tester|$here*4|proj/sub|1.2|s.c"
  )
  run history_records
  [ "${#lines[@]}" -eq 4 ]
  for i in "${!expected[@]}"; do
    [ "${lines[i]}" = "${expected[i]}" ]
  done
  grep -q '^C[0-9a-f]\{8\}|' "$REPO/HOBROOT/history"
}

@test "the update program of HOB/Update.prg runs with the repository directory" {
  make_archive proj f.c $'f\n'
  checkout_workdir w proj
  # It runs only because the modules file gives it to the module of proj.
  printf '#!/bin/sh\necho ran  with "$@"\n' > "$BATS_TEST_TMPDIR/up"
  chmod +x "$BATS_TEST_TMPDIR/up"
  echo "w -u $BATS_TEST_TMPDIR/up proj" > "$REPO/HOBROOT/modules"
  cd w
  echo "$BATS_TEST_TMPDIR/up" > HOB/Update.prg
  run --separate-stderr hob update
  [ "$status" -eq 0 ]
  [ "${lines[0]}" = "hob update: Executing ''$BATS_TEST_TMPDIR/up' '$REPO/proj''" ]
  [ "${lines[1]}" = "ran with $REPO/proj" ]

  # Not under -n, and not after errors.
  run --separate-stderr hob -n update
  [ "$output" = "" ]
  echo mine > x.c
  make_archive proj x.c $'x\n'
  run --separate-stderr hob update
  [ "$status" -eq 1 ]
  [ "$output" = "" ]
}

@test "-l stays in the directory; -R cancels it" {
  make_archive proj f.c $'f\n'
  make_archive proj/sub s.c $'s\n'
  checkout_workdir w proj
  cd w
  hob -Q update -d
  commit_revision proj f.c $'f2\n'
  commit_revision proj/sub s.c $'s2\n'
  run hob -q update -l
  [ "$output" = "U f.c" ]
  run hob -q update -l -R
  [ "$output" = "U sub/s.c" ]
}

@test "sticky options outside a working directory reach the working directories below" {
  make_archive proj f.c $'one\n'
  commit_revision proj f.c $'two\n'
  RCSINIT=-x rcs -q -nREL:1.1 "$REPO/proj/RCS/f.c"
  checkout_workdir w proj
  run --separate-stderr hob -q update -r REL
  [ "$status" -eq 0 ]
  [ "$output" = "U w/f.c" ]
  [ "$(cat w/HOB/Tag)" = "TREL" ]
  [ ! -e HOB ]
}

@test "a working file that is a symbolic link is never written through, by update or checkout" {
  make_archive proj f.c $'one\n'
  make_archive proj g.c $'gee\n'
  checkout_workdir w proj
  commit_revision proj f.c $'two\n'
  echo outside > "$BATS_TEST_TMPDIR/outside"
  chmod 444 "$BATS_TEST_TMPDIR/outside"
  cd w
  ln -sfn "$BATS_TEST_TMPDIR/outside" f.c
  ln -sfn "$BATS_TEST_TMPDIR/nowhere" g.c
  cp HOB/Entries "$BATS_TEST_TMPDIR/entries"

  run --separate-stderr hob update
  [ "$status" -eq 2 ]
  [ "$output" = "" ]
  [ "$stderr" = $'hob update: Updating .\nhob update: f.c is a symbolic link; not touched\nhob update: g.c is a symbolic link; not touched' ]
  [ "$(readlink f.c)" = "$BATS_TEST_TMPDIR/outside" ]
  [ "$(readlink g.c)" = "$BATS_TEST_TMPDIR/nowhere" ]
  [ "$(cat "$BATS_TEST_TMPDIR/outside")" = outside ]
  [ "$(stat -c %a "$BATS_TEST_TMPDIR/outside")" = 444 ]
  [ ! -e "$BATS_TEST_TMPDIR/nowhere" ]
  cmp HOB/Entries "$BATS_TEST_TMPDIR/entries"
  [ ! -e HOB/,,f.c ] && [ ! -e Merge.Bak ]

  cd ..
  run --separate-stderr hob checkout -d w proj
  [ "$status" -eq 2 ]
  [ "${stderr_lines[1]}" = "hob checkout: w/f.c is a symbolic link; not touched" ]
  [ "$(readlink w/f.c)" = "$BATS_TEST_TMPDIR/outside" ]
  [ "$(cat "$BATS_TEST_TMPDIR/outside")" = outside ]
}

@test "update names repository directories that -d would bring, once each, not under -q, -Q or -l" {
  make_archive proj a.c $'a\n'
  checkout_workdir w proj
  make_archive proj/tests t.c $'t\n'
  make_archive proj/tests/deep d.c $'d\n'
  make_archive proj/gone g.c $'g\n'
  mv "$REPO/proj/gone/RCS" "$REPO/proj/gone/Attic"
  mkdir -p "$REPO/proj/empty"
  cd w
  run --separate-stderr hob update
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  [ "${stderr_lines[*]}" = "hob update: Updating . hob update: new directory tests; use update -d" ]
  for quiet in "-q update" "-Q update" "update -l" "-q update -l"; do
    # shellcheck disable=SC2086
    run --separate-stderr hob $quiet
    [ "$status" -eq 0 ]
    [[ "$stderr" != *"new directory"* ]]
  done
  run hob -q update -d
  [ "$status" -eq 0 ]
  [ -f tests/t.c ] && [ -f tests/deep/d.c ]
  run --separate-stderr hob update
  [[ "$stderr" != *"new directory"* ]]
}

@test "files gone from the repository or not in the tag asked for are named by their path and told apart" {
  make_archive proj a.c $'a\n'
  make_archive proj/src README $'read me\n'
  make_archive proj/src util.c $'u\n'
  make_archive proj/src tagged.c $'t\n'
  RCSINIT=-x rcs -q -nREL:1.1 "$REPO/proj/RCS/a.c" "$REPO/proj/src/RCS/tagged.c"
  checkout_workdir w1 proj
  checkout_workdir w2 proj
  (cd w1 && rm src/README && hob -Q remove src/README && hob -Q commit -m gone)
  [ -e "$REPO/proj/src/Attic/README" ]

  cd w2
  run --separate-stderr hob -q update
  [ "$status" -eq 0 ]
  [ "$stderr" = "hob update: src/README is no longer in the repository" ]
  [ ! -e src/README ]

  # From inside src the path starts there.
  cd src
  run --separate-stderr hob -q update -r REL
  [ "$status" -eq 0 ]
  [ "$stderr" = "hob update: util.c is not in tag REL" ]
  cd ..
  run --separate-stderr hob -q update -r REL
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ -e a.c ] && [ ! -e src/util.c ]
  # Back to the head, and from the top a file not in the tag is named with
  # its directory.
  hob -Q update -A
  [ -e src/util.c ]
  run --separate-stderr hob -q update -r REL
  [ "$status" -eq 0 ]
  [ "$stderr" = "hob update: src/util.c is not in tag REL" ]
}

@test "a backup HOB/,,FILE left by a killed command goes when its file is written, with few or many files to write" {
  local f
  for f in a b c d; do make_archive proj $f.c "$f"$'1\n'; done
  checkout_workdir w proj
  cd w
  # count | files removed from the working directory
  local rows=("1|b.c" "4|a.c b.c c.c d.c")
  local row count files
  for row in "${rows[@]}"; do
    count=${row%%|*} files=${row#*|}
    rm -f $files
    printf 'left by a killed update\n' > HOB/,,b.c
    run hob -q update
    [ "$status" -eq 0 ]
    [ "$(grep -c '^U ' <<<"$output")" -eq "$count" ] || { echo "$row: $output"; false; }
    [ "$(cat b.c)" = b1 ]
    [ -z "$(ls -A HOB | grep '^,')" ] || { echo "$row: $(ls -A HOB)"; false; }
    owner_can_write b.c
  done
  # hob -r makes them read-only: the archive's mode, written so at once.
  rm -f a.c c.c d.c
  hob -r -q update 2> /dev/null
  [ "$(stat -c %a a.c)" = "$(stat -c %a "$REPO/proj/RCS/a.c")" ]
  [ "$(stat -c %a a.c)" = 444 ]
}
