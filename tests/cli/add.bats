#!/usr/bin/env bats
# add: scheduling new files (Entries lines, the add files in HOB, messages),
# the refusals, bringing back removed files, and new directories with their
# question, repository directory and administrative directory.

load helpers

bats_require_minimum_version 1.5.0

setup() { common_setup; }

group_can_write() { [ "$(stat -c %A "$1" | cut -c6)" = w ]; }

@test "usage: no file names or a wrong option print the usage text and exit 1" {
  expected=(
    "Usage: hob add [-k rcs-kflag] [-m message] files..."
    $'\t-k\tUse "rcs-kflag" to add the file with the specified kflag.'
    $'\t-m\tUse "message" for the creation log.'
  )
  for args in "add" "add -m text" "ad -x f"; do
    run --separate-stderr hob $args
    [ "$status" -eq 1 ]
    [ "$output" = "" ]
    [ "${stderr_lines[-3]}" = "${expected[0]}" ]
    [ "${stderr_lines[-2]}" = "${expected[1]}" ]
    [ "${stderr_lines[-1]}" = "${expected[2]}" ]
  done
  [ "${stderr_lines[0]}" = "ad: invalid option -- 'x'" ]
  run hob -H new
  [ "$status" -eq 1 ]
  [ "$output" = "$(printf '%s\n' "${expected[@]}")" ]

  # A bad -k value is refused before anything is written.
  mkdir -p "$REPO/proj"
  checkout_workdir w proj
  cd w
  echo text > new.c
  run hob add -k xyz new.c
  [ "$status" -eq 1 ]
  [ ! -s HOB/Entries ]
}

@test "new files are scheduled: Entries lines, HOB/P and HOB/T, -m and -k, the closing line" {
  make_archive proj f.c $'one\n'
  checkout_workdir w proj
  cd w
  umask 022
  echo a > a.c
  echo b > b.c
  echo c > c.c

  run --separate-stderr hob add -k kv -m "first cut" a.c b.c
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  expected="hob add: scheduling file \`a.c' for addition
hob add: scheduling file \`b.c' for addition
hob add: use 'hob commit' to add these files permanently"
  [ "$stderr" = "$expected" ]
  [ "$(sed -n 2,3p HOB/Entries)" = $'/a.c/0/Initial a.c/-kkv/\n/b.c/0/Initial b.c/-kkv/' ]
  [ -f HOB/P/a.c ] && [ ! -s HOB/P/a.c ]
  [ "$(cat HOB/T/a.c)" = "first cut" ]
  [ "$(cat HOB/T/b.c)" = "first cut" ]
  # Directories of the add files are shared with the group.
  group_can_write HOB/P
  group_can_write HOB/T

  # Without -m the description is empty; one file says "this file".
  run --separate-stderr hob new c.c
  [ "$status" -eq 0 ]
  [ "${stderr_lines[1]}" = "hob add: use 'hob commit' to add this file permanently" ]
  [ "$(tail -n 1 HOB/Entries)" = "/c.c/0/Initial c.c//" ]
  [ -f HOB/T/c.c ] && [ ! -s HOB/T/c.c ]

  # The working file itself is left alone.
  [ "$(cat a.c)" = a ]
}

@test "a message of 10000 characters or more is truncated to 9999 with a warning" {
  mkdir -p "$REPO/proj"
  checkout_workdir w proj
  cd w
  echo x > f.c
  long=$(head -c 10000 /dev/zero | tr '\0' m)
  run --separate-stderr hob add -m "$long" f.c
  [ "$status" -eq 0 ]
  [ "${stderr_lines[0]}" = "hob add: warning: message too long; truncated!" ]
  [ "$(wc -c < HOB/T/f.c)" -eq 9999 ]
}

@test "-q says nothing and -n writes nothing" {
  mkdir -p "$REPO/proj"
  checkout_workdir w proj
  cd w
  echo x > f.c
  echo y > g.c

  run --separate-stderr hob -n add f.c
  [ "$status" -eq 0 ]
  [ "${stderr_lines[0]}" = "hob add: scheduling file \`f.c' for addition" ]
  [ ! -s HOB/Entries ]
  [ ! -e HOB/P ] && [ ! -e HOB/T ]

  run --separate-stderr hob -q add f.c g.c
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$output" = "" ]
  [ "$(cat HOB/Entries)" = $'/f.c/0/Initial f.c//\n/g.c/0/Initial g.c//' ]
}

@test "files that cannot be added: each is reported and counted, the others still added" {
  make_archive proj known.c $'k\n'
  make_archive proj other.c $'o\n'
  checkout_workdir w proj
  cd w
  Entries_before=$(cat HOB/Entries)
  # other.c: in the repository but not in Entries, yet here (added elsewhere).
  sed -i '/other.c/d' HOB/Entries
  echo mine > new.c
  hob -Q add new.c

  echo ok > fine.c
  run --separate-stderr hob add known.c new.c other.c missing.c fine.c
  [ "$status" -eq 4 ]
  [ "$output" = "" ]
  expected="hob add: known.c already exists, with version number 1.1
hob add: new.c has already been entered
hob add: other.c added independently by second party
hob add: nothing known about missing.c
hob add: scheduling file \`fine.c' for addition
hob add: use 'hob commit' to add this file permanently"
  [ "$stderr" = "$expected" ]
  grep -q '^/fine.c/0/Initial fine.c//$' HOB/Entries
  run ! grep -q other.c HOB/Entries
}

@test "names the repository cannot hold are refused with a message" {
  mkdir -p "$REPO/proj"
  checkout_workdir w proj
  cd w
  mkdir sub
  touch sub/f.c tail_ $'cr\rname' $'lf\nname'
  run --separate-stderr hob add sub/f.c tail_ $'cr\rname' $'lf\nname'
  [ "$status" -eq 4 ]
  [ "${stderr_lines[0]}" = "hob add: cannot add files with '/' in their name; sub/f.c not added" ]
  [ "${stderr_lines[1]}" = "hob add: cannot add files whose name ends in '_'; tail_ not added" ]
  [ "${stderr_lines[2]}" = $'hob add: cannot add files with a carriage return or line feed in their name; cr\rname not added' ]
  [ "${stderr_lines[3]}" = "hob add: cannot add files with a carriage return or line feed in their name; lf" ]
  [ "${stderr_lines[4]}" = "name not added" ]
  [ "${#stderr_lines[@]}" -eq 5 ]
  [ ! -s HOB/Entries ]
  [ ! -e HOB/P ]

  # co can't write back a name longer than 249 bytes; 249 itself round-trips.
  long250=$(printf 'n%.0s' $(seq 248)).c
  long249=${long250#n}
  printf 'x\n' > "$long250"
  printf 'y\n' > "$long249"
  run --separate-stderr hob add "$long250" "$long249"
  [ "$status" -eq 1 ]
  [ "${stderr_lines[0]}" = "hob add: cannot add files whose name is longer than 249 bytes; $long250 not added" ]
  run hob -Q commit -m long
  [ "$status" -eq 0 ]
  rm "$long249"
  run hob -Q update
  [ "$status" -eq 0 ]
  [ "$(cat "$long249")" = y ]

  # Only archives clash with RCS's transient files: a directory may end in '_'.
  mkdir build_
  run --separate-stderr hob add build_ <<< y
  [ "$status" -eq 0 ]
  [ -d "$REPO/proj/build_" ]
  [ -d build_/HOB ]
}

@test "a file whose old archive lies in the Attic is added again on the trunk, not on a branch" {
  make_archive proj a.c $'a\n'
  make_archive proj gone.c $'old\n'
  mkdir -p "$REPO/proj/Attic"
  mv "$REPO/proj/RCS/gone.c" "$REPO/proj/Attic/gone.c"
  (cd "$REPO/proj" && RCSINIT=-x rcs -q -nBR:1.1.0.2 RCS/a.c) </dev/null

  # A branch has no place for the history of the trunk.
  hob -Q checkout -r BR -d br proj
  cd br
  echo new > gone.c
  run --separate-stderr hob add gone.c
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob add: there is an old file gone.c already in $REPO/proj/Attic" ]
  run ! grep -q gone.c HOB/Entries
  [ ! -e HOB/P/gone.c ]

  cd "$WORK"
  checkout_workdir w proj
  [ ! -e w/gone.c ]
  cd w
  echo new > gone.c
  run --separate-stderr hob add gone.c
  [ "$status" -eq 0 ]
  [ "${stderr_lines[0]}" = "hob add: scheduling file \`gone.c' for addition" ]
  [ "$(grep gone.c HOB/Entries)" = "/gone.c/0/Initial gone.c//" ]
  [ -f HOB/P/gone.c ]
  [ -f "$REPO/proj/Attic/gone.c" ]
}

@test "symbolic links are refused, also one pointing outside the working tree" {
  mkdir -p "$REPO/proj"
  checkout_workdir w proj
  echo outside > "$BATS_TEST_TMPDIR/outside.c"
  mkdir "$BATS_TEST_TMPDIR/outdir"
  cd w
  ln -s "$BATS_TEST_TMPDIR/outside.c" link.c
  ln -s "$BATS_TEST_TMPDIR/outdir" linkdir
  ln -s nowhere dangling.c
  echo real > real.c

  run --separate-stderr hob add link.c linkdir dangling.c real.c </dev/null
  [ "$status" -eq 3 ]
  expected="hob add: link.c is a symbolic link; not added
hob add: linkdir is a symbolic link; not added
hob add: dangling.c is a symbolic link; not added
hob add: scheduling file \`real.c' for addition
hob add: use 'hob commit' to add this file permanently"
  [ "$stderr" = "$expected" ]
  [ "$(cat HOB/Entries)" = "/real.c/0/Initial real.c//" ]
  [ ! -e "$REPO/proj/linkdir" ]
  [ ! -e "$BATS_TEST_TMPDIR/outdir/HOB" ]

  hob -Q commit -m x
  [ ! -e "$REPO/proj/RCS/link.c" ]
  [ "$(cat "$BATS_TEST_TMPDIR/outside.c")" = outside ]
  [ -L link.c ]
}

@test "a file named like a repository directory is a fatal overlap" {
  # The repository directory appears after the checkout, which would
  # otherwise have made lib a working directory.
  mkdir -p "$REPO/proj"
  checkout_workdir w proj
  mkdir "$REPO/proj/lib"
  cd w
  echo text > lib
  run --separate-stderr hob add lib
  [ "$status" -eq 1 ]
  expected="hob add: cannot add file \`lib' since the directory
hob add: \`$REPO/proj/lib' already exists in the repository
hob [add aborted]: illegal filename overlap"
  [ "$stderr" = "$expected" ]
  [ ! -s HOB/Entries ]
}

@test "a removed file is resurrected by adding it again; refusals when it is back or its archive is gone" {
  make_archive proj f.c $'one\n'
  make_archive proj g.c $'gee\n'
  make_archive proj h.c $'aitch\n'
  checkout_workdir w proj
  cd w
  rm f.c g.c h.c
  hob -Q remove

  run --separate-stderr hob add f.c g.c
  [ "$status" -eq 0 ]
  [ "$output" = $'U f.c\nU g.c' ]
  [ "${stderr_lines[0]}" = "hob add: f.c, version 1.1, resurrected" ]
  [ "${stderr_lines[1]}" = "hob add: g.c, version 1.1, resurrected" ]
  [ "${#stderr_lines[@]}" -eq 2 ]
  [ "$(cat f.c)" = one ]
  [ "$(cat g.c)" = gee ]
  # Both entries carry real time stamps again: nothing is left modified.
  run ! grep -q Resurrected HOB/Entries
  run hob -q update
  [ "$output" = "R h.c" ]

  # Scheduled for removal but the file came back.
  echo back > h.c
  run --separate-stderr hob add h.c
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob add: h.c should be removed and is still there (or is back again)" ]

  # Scheduled for removal and someone else removed the archive.
  rm h.c "$REPO/proj/RCS/h.c"
  run --separate-stderr hob add h.c
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob add: cannot resurrect h.c; RCS file removed by second party" ]
  grep -q '^/h.c/-1.1/' HOB/Entries
}

@test "a new directory: the question answered y makes a group-writable repository directory with RCS" {
  mkdir -p "$REPO/proj"
  checkout_workdir w proj
  cd w
  umask 022
  mkdir sub

  run --separate-stderr hob add sub <<< y
  [ "$status" -eq 0 ]
  [ "${lines[0]}" = "Add directory $REPO/proj/sub to the repository (y/n) [n] ? Directory $REPO/proj/sub added to the repository" ]
  [ "${#lines[@]}" -eq 1 ]
  [ "$stderr" = "" ]
  [ -d "$REPO/proj/sub/RCS" ]
  group_can_write "$REPO/proj/sub"
  group_can_write "$REPO/proj/sub/RCS"
  [ "$(cat sub/HOB/Reposit.ory)" = "$REPO/proj/sub" ]
  [ -f sub/HOB/Entries ] && [ ! -s sub/HOB/Entries ]
  [ ! -e sub/HOB/Tag ]
  # The parent's Entries does not list directories.
  [ ! -s HOB/Entries ]

  # Adding it again only warns.
  run --separate-stderr hob add sub
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  [ "$stderr" = "hob add: sub/HOB (or sub/HOB.adm) already exists" ]

  # A file in the new directory can now be added.
  cd sub
  echo x > f.c
  run hob -q add f.c
  [ "$status" -eq 0 ]
  [ "$(cat HOB/Entries)" = "/f.c/0/Initial f.c//" ]
}

@test "a new directory: n, an empty answer or end of input leave everything as it was" {
  mkdir -p "$REPO/proj"
  checkout_workdir w proj
  cd w
  mkdir sub
  for answer in n "" EOF; do
    if [ "$answer" = EOF ]; then
      run --separate-stderr hob add sub < /dev/null
    else
      run --separate-stderr hob add sub <<< "$answer"
    fi
    [ "$status" -eq 0 ]
    [ "$output" = "Add directory $REPO/proj/sub to the repository (y/n) [n] ? " ]
    [ "$stderr" = "hob add: directory $REPO/proj/sub not added" ]
    [ ! -e "$REPO/proj/sub" ]
    [ ! -e sub/HOB ]
  done
}

@test "a directory already in the repository is taken without a question, with the parent's sticky tag or date" {
  mkdir -p "$REPO/proj"
  for sticky in "Trel1:tag \`rel1'" "D99.01.02.03.04.05:date \`99.01.02.03.04.05'"; do
    # sub enters the repository after the checkout, which would otherwise
    # have made it a working directory already.
    rm -rf w "$REPO/proj/sub"
    checkout_workdir w proj
    mkdir "$REPO/proj/sub"
    cd w
    echo "${sticky%%:*}" > HOB/Tag
    mkdir sub
    run --separate-stderr hob add sub < /dev/null
    [ "$status" -eq 0 ]
    [ "$output" = "Directory $REPO/proj/sub added to the repository
--> Using per-directory sticky ${sticky#*:}" ]
    [ "$stderr" = "" ]
    [ "$(cat sub/HOB/Tag)" = "${sticky%%:*}" ]
    [ "$(cat sub/HOB/Reposit.ory)" = "$REPO/proj/sub" ]
    cd ..
  done
}

@test "directories that cannot be added" {
  mkdir -p "$REPO/proj"
  printf 'not a directory\n' > "$REPO/proj/plain"
  checkout_workdir w proj
  cd w
  mkdir plain
  run --separate-stderr hob add plain HOB . .. < /dev/null
  [ "$status" -eq 4 ]
  [ "$output" = "" ]
  expected="hob add: $REPO/proj/plain is not a directory; plain not added
hob add: cannot add a \`HOB' or a \`HOB.adm' directory
hob add: directory . not added; must be a direct sub-directory
hob add: directory .. not added; must be a direct sub-directory"
  [ "$stderr" = "$expected" ]
  [ ! -e plain/HOB ]
}

@test "a new directory is reported to the loginfo filters" {
  mkdir -p "$REPO/proj"
  printf 'DEFAULT (echo %%s; cat) > %s/report\n' "$BATS_TEST_TMPDIR" > "$REPO/HOBROOT/loginfo"
  checkout_workdir w proj
  cd w
  mkdir sub
  run hob add sub <<< y
  [ "$status" -eq 0 ]
  report=$(cat "$BATS_TEST_TMPDIR/report")
  [[ "$report" == "proj/sub - New directory"$'\n'"Update of $REPO/proj/sub"$'\n'* ]]
  [[ "$report" == *$'Log Message:\nDirectory '"$REPO/proj/sub added to the repository"* ]]
}

@test "a file added where the directory follows a branch follows it: its commit stays off the trunk" {
  make_archive proj a.c $'a\n'
  (cd "$REPO/proj" && RCSINIT=-x rcs -q -nBR:1.1.0.2 RCS/a.c) </dev/null
  hob -Q checkout -r BR -d br proj
  cd br
  echo new > n.c
  run hob -Q add n.c
  [ "$status" -eq 0 ]
  [ "$(grep '^/n.c/' HOB/Entries)" = "/n.c/0/Initial n.c//TBR" ]
  run hob -Q commit -m "new on the branch"
  [ "$status" -eq 0 ]
  [ -f "$REPO/proj/Attic/n.c" ]
  [ ! -e "$REPO/proj/RCS/n.c" ]
  # A trunk working directory does not get it; the branch does.
  cd "$WORK"
  hob -Q checkout -d trunk proj
  [ ! -e trunk/n.c ]
  hob -Q checkout -r BR -d br2 proj
  [ "$(cat br2/n.c)" = new ]
}

@test "sub/file is added in sub when sub is a working directory of the same repository" {
  make_archive proj a.c $'a\n'
  make_archive proj/src util.c $'u\n'
  make_archive proj/src/deep d.c $'d\n'
  make_archive other o.c $'o\n'
  checkout_workdir w proj
  cd w
  touch src/new.c src/deep/new.c ./top.c
  run --separate-stderr hob add src/new.c src/deep/new.c ./top.c
  [ "$status" -eq 0 ]
  [ "${stderr_lines[0]}" = "hob add: scheduling file \`src/new.c' for addition" ]
  [ "${stderr_lines[1]}" = "hob add: scheduling file \`src/deep/new.c' for addition" ]
  [ "${stderr_lines[2]}" = "hob add: scheduling file \`./top.c' for addition" ]
  [ "${stderr_lines[3]}" = "hob add: use 'hob commit' to add these files permanently" ]
  grep -q '^/new.c/0/Initial new.c//$' src/HOB/Entries
  grep -q '^/new.c/0/Initial new.c//$' src/deep/HOB/Entries
  grep -q '^/top.c/0/Initial top.c//$' HOB/Entries
  [ -e src/HOB/T/new.c ] && [ -e src/deep/HOB/T/new.c ]
  run ! grep -q new.c HOB/Entries
  # Messages about the file name it by the path given.
  run --separate-stderr hob add src/new.c src/util.c
  [ "$status" -eq 2 ]
  [ "$stderr" = "hob add: src/new.c has already been entered
hob add: src/util.c already exists, with version number 1.1" ]
  run --separate-stderr hob -q commit -m new
  [ "$status" -eq 0 ]
  [ -e "$REPO/proj/src/RCS/new.c" ] && [ -e "$REPO/proj/src/deep/RCS/new.c" ]

  # Still refused: a directory of another repository, a plain directory, a
  # way through a link or through "..".
  local elsewhere="$BATS_TEST_TMPDIR/repo2"
  mkdir -p "$elsewhere/HOBROOT" "$elsewhere/proj/RCS"
  HOBROOT=$elsewhere hob -Q checkout -d foreign proj
  mkdir plain
  ln -s src linked
  touch foreign/f.c plain/f.c src/f.c
  local name
  for name in foreign/f.c plain/f.c linked/f.c ../w/src/f.c; do
    run --separate-stderr hob add "$name"
    [ "$status" -eq 1 ]
    [ "$stderr" = "hob add: cannot add files with '/' in their name; $name not added" ] || { echo "$name: $stderr"; false; }
  done
  run ! grep -q f.c src/HOB/Entries foreign/HOB/Entries
}
