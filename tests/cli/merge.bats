#!/usr/bin/env bats
# Merges and joins that cannot be trusted blindly: a conflict stays visible
# (status, update, commit) until the user has changed the file; binary files
# are never merged line by line; a join brings in the files only the joined
# revision has and says what it leaves out.

load helpers

bats_require_minimum_version 1.5.0

setup() {
  common_setup
  touch "$REPO/HOBROOT/history"
}

# The time stamp field of FILE's Entries line.
entry_time() {
  awk -F/ -v name="$1" '$2 == name { print $4 }' HOB/Entries
}

# The first line of FILE's status block ("File: ... Status: ...").
status_line() {
  hob -q status "$1" | sed -n 2p
}

# write_binary PATH SEED: bytes no line merge survives, different for each SEED:
# NUL bytes, a CR LF line end and a keyword.
write_binary() {
  printf '%s\0\r\n$Id$\n\0\377end\n' "$2" > "$1"
}

# make_binary_archive DIR FILE SEED: an archive of keyword mode b whose 1.1 is
# write_binary's text for SEED.
make_binary_archive() {
  local src="$BATS_TEST_TMPDIR/bin.src"
  mkdir -p "$REPO/$1/RCS" "$src"
  ln -sfn "$REPO/$1/RCS" "$src/RCS"
  write_binary "$src/$2" "$3"
  (cd "$src" && RCSINIT=-x ci -q -t-"$2" -m"rev of $2" "./$2" </dev/null &&
    RCSINIT=-x rcs -q -kb "./$2") || return 1
  rm -rf "$src"
}

# commit_binary_revision DIR FILE SEED [CI-OPTIONS...]: the next revision of
# that archive; LOCK=REV locks that revision instead of the head.
commit_binary_revision() {
  local src="$BATS_TEST_TMPDIR/bin.src" dir=$1 file=$2 seed=$3
  shift 3
  mkdir -p "$src"
  ln -sfn "$REPO/$dir/RCS" "$src/RCS"
  write_binary "$src/$file" "$seed"
  (cd "$src" && RCSINIT=-x rcs -q -l${LOCK:-} "./$file" &&
    RCSINIT=-x ci -q -m"rev of $file" "$@" "./$file" </dev/null) || return 1
  rm -rf "$src"
}

# A branch BR of proj made and committed to with hob itself, and a trunk
# working directory w: f.c and g.c on both; on BR f.c changed its middle
# line, g.c was removed and n.c added (its archive lies in the Attic).
branch_with_new_and_removed_files() {
  make_archive proj f.c $'a\nb\nc\n'
  make_archive proj g.c $'gee\n'
  hob -Q rtag -b BR proj
  hob -Q checkout -r BR -d br proj
  (cd br && printf 'a\nb on branch\nc\n' > f.c && printf 'new on branch\n' > n.c &&
    hob -Q add n.c && rm g.c && hob -Q remove g.c && hob -Q commit -m "on the branch" >/dev/null)
  [ -e "$REPO/proj/Attic/n.c" ]
  checkout_workdir w proj
}

@test "a conflict stays until the file is changed: status, update and commit say so" {
  make_archive proj f.c $'a\nb\nc\nd\n'
  make_archive proj g.c $'1\n2\n3\n'
  checkout_workdir w proj
  commit_revision proj f.c $'a\nB\nc\nd\n'
  commit_revision proj g.c $'1\nTWO\n3\n'
  cd w
  printf 'a\nX\nc\nd\n' > f.c
  printf '1\nzwei\n3\n' > g.c

  run --separate-stderr hob update
  [ "$status" -eq 0 ]
  [ "$output" = $'C f.c\nC g.c' ]
  stamp=$(entry_time f.c)
  [[ "$stamp" == "Result of merge+"* ]]
  [ "${#stamp}" -eq 65 ]
  [ "$(entries_without_times)" = $'/f.c/1.2//\n/g.c/1.2//' ]
  cp f.c "$BATS_TEST_TMPDIR/f.merged"

  [ "$(status_line f.c)" = $'File: f.c              \tStatus: Unresolved Conflict' ]
  [ "$(hob -q status f.c | sed -n 4p)" = $'    Version:\t\t1.2\tResult of merge' ]

  # Another update tells the conflict again and merges nothing into it, even
  # when the repository has moved on meanwhile.
  commit_revision proj f.c $'a\nB\nc\nD\n'
  run --separate-stderr hob -t update f.c
  [ "$status" -eq 0 ]
  [ "$output" = "C f.c" ]
  [[ "$stderr" != *rcsmerge* && "$stderr" != *"'co'"* ]]
  cmp f.c "$BATS_TEST_TMPDIR/f.merged"

  # The commit refuses the untouched file and changes nothing.
  cp "$REPO/proj/RCS/g.c" "$BATS_TEST_TMPDIR/g.archive"
  printf '1\nTWO and zwei\n3\n' > g.c
  run --separate-stderr hob commit -m "too early"
  [ "$status" -eq 1 ]
  [ "$output" = "" ]
  [ "${stderr_lines[1]}" = "hob commit: file f.c had a conflict and has not been modified" ]
  [ "${stderr_lines[2]}" = "hob [commit aborted]: correct above errors first!" ]
  [ "${#stderr_lines[@]}" -eq 3 ]
  cmp "$REPO/proj/RCS/g.c" "$BATS_TEST_TMPDIR/g.archive"

  # Edited, the resolved file is merely modified: the next update merges the
  # repository's newer revision into it and the commit takes it. The other
  # file still holds a marker line of its recorded conflict: refused until
  # committed on purpose with -c, then a warning.
  printf 'a\nB and X\nc\nd\n' > f.c
  printf '1\nTWO and zwei\n>>>>>>> 1.2\n3\n' > g.c
  [ "$(status_line f.c)" = $'File: f.c              \tStatus: Needs Merge' ]
  [ "$(status_line g.c)" = $'File: g.c              \tStatus: Locally Modified' ]
  run --separate-stderr hob -q update
  [ "$output" = $'M f.c\nM g.c' ]
  [ "$(cat f.c)" = $'a\nB and X\nc\nD' ]
  run --separate-stderr hob commit -m resolved
  [ "$status" -eq 1 ]
  [ "${stderr_lines[1]}" = "hob commit: g.c still contains the conflict markers of its merge; remove them, or commit them on purpose with \`hob commit -c'" ]
  [ "${stderr_lines[2]}" = "hob [commit aborted]: correct above errors first!" ]
  run --separate-stderr hob commit -c -m resolved
  [ "$status" -eq 0 ]
  [[ "$stderr" == *"hob commit: g.c still contains conflict markers"* ]]
  [[ "$stderr" != *"f.c still contains"* ]]
  [ "$(RCSINIT=-x co -q -p1.4 "$REPO/proj/RCS/f.c")" = $'a\nB and X\nc\nD' ]
  [ "$(RCSINIT=-x co -q -p1.3 "$REPO/proj/RCS/g.c")" = $'1\nTWO and zwei\n>>>>>>> 1.2\n3' ]
  [ "$(entries_without_times)" = $'/f.c/1.4//\n/g.c/1.3//' ]
  [ "$(status_line f.c)" = $'File: f.c              \tStatus: Up-to-date' ]
}

@test "a binary file is never merged: the local copy is kept aside and the repository revision is in conflict" {
  make_binary_archive proj b.bin base
  checkout_workdir w proj
  commit_binary_revision proj b.bin theirs
  write_binary "$BATS_TEST_TMPDIR/theirs" theirs
  cd w
  cmp b.bin <(RCSINIT=-x co -q -p1.1 "$REPO/proj/RCS/b.bin")
  write_binary b.bin mine
  cp b.bin "$BATS_TEST_TMPDIR/mine"

  run --separate-stderr hob -t update
  [ "$status" -eq 0 ]
  [ "$output" = "C b.bin" ]
  [[ "$stderr" == *"hob update: binary file b.bin cannot be merged; your copy is saved as Merge.Bak/b.bin"* ]]
  [[ "$stderr" != *rcsmerge* ]]
  cmp b.bin "$BATS_TEST_TMPDIR/theirs"
  cmp Merge.Bak/b.bin "$BATS_TEST_TMPDIR/mine"
  [ "$(entries_without_times)" = "/b.bin/1.2//" ]
  [[ "$(entry_time b.bin)" == "Result of merge+"* ]]
  [ "$(grep -c '^C' "$REPO/HOBROOT/history")" -eq 1 ]

  # In conflict until the user has decided.
  [ "$(status_line b.bin)" = $'File: b.bin            \tStatus: Unresolved Conflict' ]
  run --separate-stderr hob update
  [ "$output" = "C b.bin" ]
  cmp Merge.Bak/b.bin "$BATS_TEST_TMPDIR/mine"
  run --separate-stderr hob commit -m "not yet"
  [ "$status" -eq 1 ]
  [ "${stderr_lines[1]}" = "hob commit: file b.bin had a conflict and has not been modified" ]

  # Taking the local copy back is a change like any other.
  cp Merge.Bak/b.bin b.bin
  run --separate-stderr hob commit -m "mine after all"
  [ "$status" -eq 0 ]
  cmp <(RCSINIT=-x co -q -p1.3 "$REPO/proj/RCS/b.bin") "$BATS_TEST_TMPDIR/mine"
}

@test "under -n a binary file that needs a merge is told as a conflict and nothing moves" {
  make_binary_archive proj b.bin base
  checkout_workdir w proj
  commit_binary_revision proj b.bin theirs
  cd w
  write_binary b.bin mine
  cp b.bin "$BATS_TEST_TMPDIR/mine"
  cp HOB/Entries "$BATS_TEST_TMPDIR/entries"
  run --separate-stderr hob -n update
  [ "$status" -eq 0 ]
  [ "$output" = "C b.bin" ]
  [ "$stderr" = "hob update: Updating ." ]
  cmp b.bin "$BATS_TEST_TMPDIR/mine"
  cmp HOB/Entries "$BATS_TEST_TMPDIR/entries"
  [ ! -e Merge.Bak/b.bin ]
}

@test "a join brings in what only the branch has, and names what it leaves out" {
  make_archive proj h.c $'aitch\n'
  branch_with_new_and_removed_files
  cd w
  # Removed here after the branch was made, untouched there: it stays removed.
  rm h.c
  hob -Q remove h.c
  hob -Q commit -m "h.c goes" >/dev/null
  [ -e "$REPO/proj/Attic/h.c" ]

  run --separate-stderr hob update -j BR
  [ "$status" -eq 0 ]
  [ "$output" = "A n.c" ]
  [ "${stderr_lines[0]}" = "hob update: Updating ." ]
  [ "${stderr_lines[-1]}" = "hob update: g.c is not in BR; it is not removed here" ]
  [ "$(cat f.c)" = $'a\nb on branch\nc' ]
  [ "$(cat n.c)" = "new on branch" ]
  [ "$(cat g.c)" = "gee" ]
  [ ! -e h.c ]
  [ "$(entries_without_times)" = $'/f.c/1.1//\n/g.c/1.1//\n/n.c/0//' ]
  [ "$(entry_time n.c)" = "Initial n.c" ]
  [ -e HOB/P/n.c ] && [ -e HOB/T/n.c ]
  [ "$(status_line n.c)" = $'File: n.c              \tStatus: Locally Added' ]
  [ "$(status_line g.c)" = $'File: g.c              \tStatus: Up-to-date' ]

  # Scheduled for addition like any added file.
  run --separate-stderr hob -q update
  [ "$output" = $'M f.c\nA n.c' ]

  # A file of that name already here is not overwritten.
  cd "$WORK"
  checkout_workdir w2 proj
  cd w2
  echo "my own" > n.c
  run --separate-stderr hob update -j BR
  [ "$status" -eq 1 ]
  [ "$output" = "" ]
  [[ "$stderr" == *"hob update: move away n.c; it is in the way"* ]]
  [ "$(cat n.c)" = "my own" ]
  [ "$(entries_without_times)" = $'/f.c/1.1//\n/g.c/1.1//' ]
}

# Whether add takes back a name whose archive lies in the Attic; the commit
# of a file brought in by a join needs the same revival of that archive.
attic_archives_can_be_revived() {
  local probe="$BATS_TEST_TMPDIR/probe"
  make_archive probe p.c $'p\n'
  mkdir -p "$REPO/probe/Attic"
  mv "$REPO/probe/RCS/p.c" "$REPO/probe/Attic/p.c"
  make_workdir "$probe" probe
  echo p > "$probe/p.c"
  (cd "$probe" && "$HOB_BIN" -Q add p.c 2>/dev/null)
}

@test "the next commit adds a file that a join brought in" {
  attic_archives_can_be_revived || skip "add does not yet revive archives from the Attic"
  branch_with_new_and_removed_files
  cd w
  hob -Q update -j BR
  run --separate-stderr hob commit -m "joined BR"
  [ "$status" -eq 0 ]
  [ ! -e "$REPO/proj/Attic/n.c" ]
  [ "$(RCSINIT=-x co -q -p "$REPO/proj/RCS/n.c")" = "new on branch" ]
  [ "$(RCSINIT=-x co -q -p "$REPO/proj/RCS/f.c")" = $'a\nb on branch\nc' ]
  [ "$(status_line n.c)" = $'File: n.c              \tStatus: Up-to-date' ]
}

@test "a join that leaves conflict markers says C and keeps the file in conflict" {
  make_archive proj f.c $'a\nb\nc\n'
  hob -Q rtag -b BR proj
  hob -Q checkout -r BR -d br proj
  (cd br && printf 'a\nb on branch\nc\n' > f.c && hob -Q commit -m "on the branch" >/dev/null)
  checkout_workdir w proj
  commit_revision proj f.c $'a\nb on trunk\nc\n'
  cd w
  hob -Q update

  run --separate-stderr hob update -j BR
  [ "$status" -eq 0 ]
  [ "$output" = "C f.c" ]
  [[ "$stderr" == *"hob update: conflicts during merge of f.c"* ]]
  grep -qx '<<<<<<< f.c' f.c
  grep -qx '>>>>>>> 1.1.2.1' f.c
  [ "$(entries_without_times)" = "/f.c/1.2//" ]
  [[ "$(entry_time f.c)" == "Result of merge+"* ]]
  [ "$(status_line f.c)" = $'File: f.c              \tStatus: Unresolved Conflict' ]

  # Joining again merges nothing into the markers.
  cp f.c "$BATS_TEST_TMPDIR/f.joined"
  run --separate-stderr hob -t update -j BR
  [ "$output" = "C f.c" ]
  [[ "$stderr" != *rcsmerge* ]]
  cmp f.c "$BATS_TEST_TMPDIR/f.joined"
  run --separate-stderr hob commit -m "not yet"
  [ "$status" -eq 1 ]
  [ "${stderr_lines[1]}" = "hob commit: file f.c had a conflict and has not been modified" ]
}

@test "a binary file is not joined, and says so" {
  make_binary_archive proj b.bin base
  RCSINIT=-x rcs -q -nBR:1.1.0.2 "$REPO/proj/RCS/b.bin"
  LOCK=1.1 commit_binary_revision proj b.bin branch -r1.1.2
  checkout_workdir w proj
  cd w
  cp b.bin "$BATS_TEST_TMPDIR/before"
  run --separate-stderr hob -t update -j BR
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  [[ "$stderr" == *"hob update: binary file b.bin was not joined; it is left as it is"* ]]
  [[ "$stderr" != *rcsmerge* ]]
  cmp b.bin "$BATS_TEST_TMPDIR/before"
}

@test "a join into a working directory with a sticky tag leaves out the files it could not add" {
  make_archive proj f.c $'f\n'
  hob -Q rtag -b BR proj
  hob -Q checkout -r BR -d br proj
  make_archive proj t.c $'only on the trunk\n'
  cd br
  run --separate-stderr hob update -j 1
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  [ "$stderr" = $'hob update: Updating .\nhob update: t.c is in 1 but cannot be added on a sticky tag or date; it is not brought in' ]
  [ ! -e t.c ]
  [ "$(entries_without_times)" = "/f.c/1.1//TBR" ]
}

@test "the kept copy of a binary file in a subdirectory is named by its path" {
  make_binary_archive proj/images logo.png base
  checkout_workdir w proj
  commit_binary_revision proj/images logo.png theirs
  cd w
  write_binary images/logo.png mine
  run --separate-stderr hob -q update
  [ "$status" -eq 0 ]
  [ "$output" = "C images/logo.png" ]
  [ "$stderr" = "hob update: binary file images/logo.png cannot be merged; your copy is saved as images/Merge.Bak/logo.png" ]
  [ -e images/Merge.Bak/logo.png ]
}
