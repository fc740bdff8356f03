#!/usr/bin/env bats
# rdiff: patches between two releases of modules straight from the
# repository, compared with what diff itself makes of co -p output; summary
# lines, the last change of each file, dates, modules and the errors.

load helpers

bats_require_minimum_version 1.5.0

# A release T1 and a later release T2 of proj:
#   a.c     1.1 (T1) -> 1.2 (T2)          changed
#   b.c     1.1 (T1), then removed        archive in the Attic, not in T2
#   n.c     added after T1: 1.1 (T2)
#   same.c  1.1 in both releases
#   sub/s.c 1.1 (T1) -> 1.2 (T2)
setup() {
  common_setup
  make_archive proj a.c $'one\ntwo\nthree\nfour\nfive\nsix\nseven\n' -d2020-01-01
  make_archive proj b.c $'bee\nbuzz\n' -d2020-01-01
  make_archive proj same.c $'same\n' -d2020-01-01
  make_archive proj/sub s.c $'sub\n' -d2020-01-01
  tag T1 1.1 proj/a.c proj/b.c proj/same.c proj/sub/s.c
  commit_revision proj a.c $'one\nTWO\nthree\nfour\nfive\nsix\nseven\neight\n' -d2020-02-01
  commit_revision proj/sub s.c $'sub\nmore\n' -d2020-02-01
  make_archive proj n.c $'new\nfile\n' -d2020-02-01
  tag T2 1.2 proj/a.c proj/sub/s.c
  tag T2 1.1 proj/n.c proj/same.c
  mkdir "$REPO/proj/Attic"
  mv "$REPO/proj/RCS/b.c" "$REPO/proj/Attic/b.c"
}

# tag NAME REV DIR/FILE...: sets the symbol in each archive.
tag() {
  local name=$1 rev=$2 path
  shift 2
  for path in "$@"; do
    RCSINIT=-x rcs -q -N"$name:$rev" "$REPO/$(dirname "$path")/RCS/$(basename "$path")"
  done
}

# revision_text ARCHIVE REV: the text of REV, by co -p through a private RCS link
# (co only takes archives in a directory named RCS).
revision_text() {
  local link="$BATS_TEST_TMPDIR/link.$$"
  mkdir -p "$link"
  ln -sfn "$(dirname "$1")" "$link/RCS"
  RCSINIT=-x co -p -q -r"$2" "$link/RCS/$(basename "$1")"
  rm -rf "$link"
}

# expected_patch FORMAT DIR FILE OLD NEW ARCHIVE: one file's patch as diff
# makes it from both texts, with the header lines rewritten to the patch's
# names and the times replaced by TIME. An empty OLD is a new file, an empty
# NEW a removed one.
expected_patch() {
  local format=$1 dir=$2 file=$3 old=$4 new=$5 archive=$6
  local old_text="$BATS_TEST_TMPDIR/old" new_text="$BATS_TEST_TMPDIR/new"
  local old_label=/dev/null new_label="$dir/$file:${new:-removed}"
  : > "$old_text"
  : > "$new_text"
  if [ -n "$old" ]; then
    old_label="$dir/$file:$old"
    revision_text "$archive" "$old" > "$old_text"
  fi
  [ -z "$new" ] || revision_text "$archive" "$new" > "$new_text"
  local marks=('***' '---')
  [ "$format" = u ] && marks=('---' '+++')
  printf 'diff -%s %s %s\n' "$format" "$old_label" "$new_label"
  printf '%s %s\tTIME\n' "${marks[0]}" "$old_label"
  printf '%s %s\tTIME\n' "${marks[1]}" "$dir/$file"
  diff -"$format" "$old_text" "$new_text" | tail -n +3
}

# The patch with the times of its header lines replaced by TIME.
without_times() {
  sed -E $'s/^(\\*\\*\\*|---|\\+\\+\\+) ([^\t]*)\t.*/\\1 \\2\tTIME/'
}

# The patch of the whole fixture between T1 and T2 in FORMAT.
fixture_patch() {
  local rcs=$REPO/proj/RCS
  expected_patch "$1" proj a.c 1.1 1.2 "$rcs/a.c"
  expected_patch "$1" proj b.c 1.1 "" "$REPO/proj/Attic/b.c"
  expected_patch "$1" proj n.c "" 1.1 "$rcs/n.c"
  expected_patch "$1" proj/sub s.c 1.1 1.2 "$REPO/proj/sub/RCS/s.c"
}

no_temporaries_left() {
  run find "$TMPDIR" -maxdepth 1 -name 'hob*'
  [ "$output" = "" ]
}

@test "context patch between two tags: changed, removed and new files, subdirectories" {
  run --separate-stderr hob rdiff -r T1 -r T2 proj
  [ "$status" -eq 0 ]
  diff <(printf '%s\n' "$output" | without_times) <(fixture_patch c)
  [ "$stderr" = "hob rdiff: Diffing proj
hob rdiff: Diffing proj/sub" ]
  # The times come from diff's own header lines, after a tab.
  local time=$'\t[^\t]+$'
  [[ "${lines[1]}" =~ ^"*** proj/a.c:1.1"$time ]]
  [[ "${lines[2]}" =~ ^"--- proj/a.c"$time ]]
  no_temporaries_left
}

@test "unified patch, and the patch applies to the first release" {
  run --separate-stderr hob -q rdiff -u -r T1 -r T2 proj
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  diff <(printf '%s\n' "$output" | without_times) <(fixture_patch u)
  [ "${lines[0]}" = "diff -u proj/a.c:1.1 proj/a.c:1.2" ]
  [ "${lines[1]%%$'\t'*}" = "--- proj/a.c:1.1" ]
  [ "${lines[2]%%$'\t'*}" = "+++ proj/a.c" ]

  # Check T1 out, apply the patch: the tree becomes T2.
  hob -Q checkout -r T1 proj
  printf '%s\n' "$output" > "$BATS_TEST_TMPDIR/p"
  patch -s -p0 < "$BATS_TEST_TMPDIR/p"
  [ "$(cat proj/a.c)" = "$(revision_text "$REPO/proj/RCS/a.c" 1.2)" ]
  [ "$(cat proj/n.c)" = "$(printf 'new\nfile')" ]
  [ ! -s proj/b.c ]
  [ "$(cat proj/sub/s.c)" = "$(printf 'sub\nmore')" ]
}

@test "-c after -u gives context diffs again; -u after -c unified" {
  run hob -q rdiff -u -c -r T1 -r T2 proj/a.c
  [ "${lines[0]}" = "diff -c proj/a.c:1.1 proj/a.c:1.2" ]
  run hob -q rdiff -c -u -r T1 -r T2 proj/a.c
  [ "${lines[0]}" = "diff -u proj/a.c:1.1 proj/a.c:1.2" ]
}

@test "-s: one summary line per changed file" {
  run --separate-stderr hob -q rdiff -s -r T1 -r T2 proj
  [ "$status" -eq 0 ]
  [ "$output" = "File a.c changed from revision 1.1 to 1.2
File b.c is removed; not included in release T2
File n.c is new; current revision 1.1
File s.c changed from revision 1.1 to 1.2" ]
  # Against the head the removed file names the head as the release.
  run hob -q rdiff -s -r T1 proj
  [ "${lines[1]}" = "File b.c is removed; not included in release HEAD" ]
  [ "${#lines[@]}" -eq 4 ]
  # A second date is named as the dotted date it became.
  run hob -q rdiff -s -r T2 -D 1/1/2019 proj/a.c
  [ "$output" = "File a.c is removed; not included in release 2019.01.01.00.00.00" ]
}

@test "equal revisions and equal texts give no output" {
  # same.c is 1.1 in both; a revision with the same text as its parent.
  commit_revision proj same.c $'same\n' -d2020-03-01
  run --separate-stderr hob -q rdiff -r 1.1 -r 1.2 proj/same.c
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  run --separate-stderr hob -q rdiff -s -r T1 -r T2 proj/same.c
  [ "$output" = "" ]
}

@test "-D dates pick the revisions current then; the second must come after the first" {
  run --separate-stderr hob -q rdiff -D 1/15/2020 -D 2/15/2020 proj/sub
  [ "$status" -eq 0 ]
  diff <(printf '%s\n' "$output" | without_times) \
    <(expected_patch c proj/sub s.c 1.1 1.2 "$REPO/proj/sub/RCS/s.c")
  # A tag and a date mix.
  run hob -q rdiff -s -r T1 -D 2/15/2020 proj/sub
  [ "$output" = "File s.c changed from revision 1.1 to 1.2" ]
  run --separate-stderr hob rdiff -D 2/15/2020 -D 1/15/2020 proj
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob [rdiff aborted]: second date must come after first date!" ]
}

@test "-t: the last change of every file against the revision a second before it" {
  commit_revision proj a.c $'last\n' -d2020-03-01
  run --separate-stderr hob -q rdiff -t proj/a.c
  [ "$status" -eq 0 ]
  diff <(printf '%s\n' "$output" | without_times) \
    <(expected_patch c proj a.c 1.2 1.3 "$REPO/proj/RCS/a.c")
  # A file with one revision has no last change; a removed one no head. Both
  # count, without a message.
  run --separate-stderr hob -q rdiff -t proj
  [ "$status" -eq 3 ]
  [ "$stderr" = "" ]
  [ "$(printf '%s\n' "$output" | grep '^diff ')" = "diff -c proj/a.c:1.2 proj/a.c:1.3
diff -c proj/sub/s.c:1.1 proj/sub/s.c:1.2" ]
}

@test "a tag missing from a file: skipped, or the head with -f" {
  # n.c lacks T1: with the default exact match it is new.
  run hob -q rdiff -s -r T2 -r T1 proj/n.c proj/a.c
  [ "$output" = "File n.c is removed; not included in release T1
File a.c changed from revision 1.2 to 1.1" ]
  run hob -q rdiff -s -f -r T2 -r T1 proj/n.c
  [ "$output" = "" ]
  run hob -q rdiff -s -f -r NOSUCH -r T2 proj/a.c
  [ "$output" = "" ]
  run hob -q rdiff -s -f -r T1 -r NOSUCH proj/a.c
  [ "$output" = "File a.c changed from revision 1.1 to 1.2" ]
}

@test "modules: an alias, a -d name, a file of a module, a plain repository file" {
  printf '%s\n' "pair -a proj/sub other" "src -d source proj/sub" "pm proj" \
    > "$REPO/HOBROOT/modules"
  make_archive other o.c $'o1\n' -d2020-01-01
  tag T1 1.1 other/o.c
  commit_revision other o.c $'o2\n' -d2020-02-01

  run --separate-stderr hob rdiff -s -r T1 pair
  [ "$status" -eq 0 ]
  [ "$output" = "File s.c changed from revision 1.1 to 1.2
File o.c changed from revision 1.1 to 1.2" ]
  [ "$stderr" = "hob rdiff: Diffing proj/sub
hob rdiff: Diffing other" ]

  # Labels name the repository place, not the checkout name.
  run hob -q rdiff -r T1 src
  [ "${lines[0]}" = "diff -c proj/sub/s.c:1.1 proj/sub/s.c:1.2" ]
  run hob -q rdiff -r T1 pm/sub
  [ "${lines[0]}" = "diff -c proj/sub/s.c:1.1 proj/sub/s.c:1.2" ]
  run hob -q rdiff -r T1 pm/sub/s.c
  [ "${lines[0]}" = "diff -c proj/sub/s.c:1.1 proj/sub/s.c:1.2" ]
  run hob -q rdiff -s -r T1 proj/a.c
  [ "$output" = "File a.c changed from revision 1.1 to 1.2" ]
}

@test "-l stays in the module's directory" {
  run --separate-stderr hob rdiff -l -s -r T1 -r T2 proj
  [ "$status" -eq 0 ]
  [ "${#lines[@]}" -eq 3 ]
  [ "$stderr" = "hob rdiff: Diffing proj" ]
}

@test "-k and -V go to co as one option; -n still diffs" {
  make_archive kw k.c $'$Revision$\n' -d2020-01-01
  commit_revision kw k.c $'$Revision$\nx\n' -d2020-02-01
  run --separate-stderr hob -q rdiff -kk -r 1.1 -r 1.2 kw
  [ "$status" -eq 0 ]
  [ "${lines[6]}" = "  \$Revision\$" ]
  run --separate-stderr hob -q rdiff -r 1.1 -r 1.2 kw
  [ "${lines[5]}" = "! \$Revision: 1.1 \$" ]
  run --separate-stderr hob -n -t -q rdiff -V 4 -r 1.1 -r 1.2 kw
  [ "$status" -eq 0 ]
  [[ "$stderr" == *"-> system('co' '-p' '-q' '-r1.1' '-V4' '$REPO/kw/RCS/k.c')"* ]]
  [ "${lines[0]}" = "diff -c kw/k.c:1.1 kw/k.c:1.2" ]
}

@test "a tag names a numeric revision before co sees it" {
  RCSINIT=-x rcs -q -Nbr:1.2.0.2 "$REPO/proj/RCS/a.c"
  LOCK=1.2 commit_revision proj a.c $'branch\n' -r1.2.2 -d2020-03-01
  run --separate-stderr hob -q -t rdiff -r T2 -r br proj/a.c
  [ "$status" -eq 0 ]
  [ "${lines[0]}" = "diff -c proj/a.c:1.2 proj/a.c:1.2.2.1" ]
  [[ "$stderr" == *"'-r1.2.2.1'"* ]]
  [[ "$stderr" != *"'-rbr'"* ]]
}

@test "option errors" {
  local cases=(
    "-r T1|usage"
    "-t -s proj|-t and -s options are mutually exclusive"
    "-t -r T1 proj|must not specify revisions/dates with -t option!"
    "proj|must specify at least one revision/date!"
    "-r T1 -r T2 -D 1/1/2020 proj|no more than two revisions/dates can be specified"
    "-V 0 -r T1 proj|must specify a version number to -V"
    "-k zz -r T1 proj|usage-k"
    "-x -r T1 proj|usage"
  )
  local case args message
  for case in "${cases[@]}"; do
    args=${case%%|*}
    message=${case#*|}
    run --separate-stderr hob rdiff $args
    [ "$status" -eq 1 ] || { echo "$case: $status"; false; }
    [ "$output" = "" ]
    case $message in
      usage) [[ "$stderr" == *"Usage: hob rdiff [-Qflq] [-c|-u] [-s|-t] [-V %d]"* ]] ;;
      usage-k) [[ "$stderr" == *"-k"* ]] ;;
      *) [ "$stderr" = "hob [rdiff aborted]: $message" ] || { echo "$case: $stderr"; false; } ;;
    esac
  done
}

@test "usage text" {
  run --separate-stderr hob -H rdiff
  [ "$status" -eq 1 ]
  [ "$stderr" = "Usage: hob rdiff [-Qflq] [-c|-u] [-s|-t] [-V %d]
    -r rev|-D date [-r rev2 | -D date2] modules...
	-Q	Really quiet.
	-f	Force a head revision match if tag/date not found.
	-l	Local directory only, not recursive
	-c	Context diffs (default)
	-u	Unidiff format.
	-s	Short patch - one liner per file.
	-t	Top two diffs - last change made to the file.
	-D date	Date.
	-r rev	Revision - symbolic or numeric.
	-V vers	Use RCS Version \"vers\" for keyword expansion.
	-k kopt	Compare with RCS kopt -k option (keyword mode).
	-R	Process directories recursively (the default)." ]
}

@test "a failing co is reported and counted; one that cannot start is fatal" {
  fake_rcs_bin "$BATS_TEST_TMPDIR/bin" co 'exit 1'
  RCSBIN="$BATS_TEST_TMPDIR/bin" run --separate-stderr hob -q rdiff -r T1 -r T2 proj
  [ "$status" -eq 4 ]
  [ "$output" = "" ]
  [ "${stderr_lines[0]}" = "hob rdiff: co of revision 1.1 in a.c failed" ]
  RCSBIN="$BATS_TEST_TMPDIR/bin" run --separate-stderr hob -Q rdiff -r T1 -r T2 proj
  [ "$status" -eq 4 ]
  [ "$stderr" = "" ]
  no_temporaries_left

  fake_rcs_bin "$BATS_TEST_TMPDIR/none" co ""
  RCSBIN="$BATS_TEST_TMPDIR/none" run --separate-stderr hob -q rdiff -r T1 -r T2 proj
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob [rdiff aborted]: co of revision 1.1 in a.c failed: No such file or directory" ]
  no_temporaries_left
}

@test "an unknown module is warned about and counted" {
  run --separate-stderr hob -q rdiff -r T1 nosuch proj/a.c
  [ "$status" -eq 1 ]
  [ "${lines[0]}" = "diff -c proj/a.c:1.1 proj/a.c:1.2" ]
  [ -n "$stderr" ]
}

@test "an interrupt while co runs leaves no temporaries" {
  fake_rcs_bin "$BATS_TEST_TMPDIR/bin" co "touch '$BATS_TEST_TMPDIR/started'; sleep 1; exec $(command -v co) \"\$@\""
  RCSBIN="$BATS_TEST_TMPDIR/bin" "$HOB_BIN" -q rdiff -r T1 -r T2 proj > /dev/null 2>&1 &
  local pid=$!
  while [ ! -e "$BATS_TEST_TMPDIR/started" ]; do sleep 0.05; done
  [ -n "$(find "$TMPDIR" -maxdepth 1 -name 'hob*')" ]
  kill -TERM "$pid"
  local code=0
  wait "$pid" || code=$?
  [ "$code" -eq 1 ]
  no_temporaries_left
}
