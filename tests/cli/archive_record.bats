#!/usr/bin/env bats
# HOB/Archives: the headers of a working directory's archives with each
# archive's identity, so that status and update look at an unchanged archive
# instead of reading it. Kept by default only on network file systems; here
# HOB_ARCHIVE_RECORD=always keeps it on the local disk. What matters: the
# output is what reading the archives gives, and no change of an archive is
# ever missed, even one made in the same second or one that keeps the
# archive's size and modification time.

load helpers

setup() {
  common_setup
  export HOB_ARCHIVE_RECORD=always
  make_archive proj a.c $'a1\n'
  commit_revision proj a.c $'a2\n'
  make_archive proj b.c $'b1\n'
  (cd "$REPO/proj" && RCSINIT=-x rcs -q -NREL:1.1 RCS/a.c) </dev/null
}

# settle: waits (at most 10 seconds) until the archives of proj and their
# directory are more than two seconds older than a file made now, by the
# file system's clock: only then are they recorded.
settle() {
  local probe=$BATS_TEST_TMPDIR/settle.probe now newest i
  for i in $(seq 100); do
    : > "$probe"
    now=$(stat -c %Y "$probe")
    newest=$(stat -c '%Y %Z' "$REPO/proj/RCS" "$REPO/proj/RCS"/* | tr ' ' '\n' | sort -n | tail -1)
    [ $((newest + 2)) -lt "$now" ] && return 0
    sleep 0.2
  done
  echo "the archives did not settle"
  return 1
}

# recorded: the files HOB/Archives holds headers of, one a line.
recorded() { grep -a '^F' HOB/Archives | awk -F'\t' '{ print $NF }'; }

# archive_opens COMMAND...: how many archives of proj COMMAND opened.
archive_opens() {
  strace -f -y -o "$BATS_TEST_TMPDIR/trace" -e trace=openat "$HOB_BIN" "$@" > /dev/null 2>&1
  grep -c 'RCS>, "[ab].c"' "$BATS_TEST_TMPDIR/trace" || true
}

@test "status and update take unchanged archives' headers from the record; the output is that of reading them" {
  settle
  checkout_workdir w proj
  cd w
  # checkout recorded what it read.
  [ "$(recorded)" = $'a.c\nb.c' ]
  HOB_ARCHIVE_RECORD=never run hob status -v
  [ "$status" -eq 0 ]
  local read_output=$output
  run hob status -v
  [ "$status" -eq 0 ]
  [ "$output" = "$read_output" ]
  [[ "$output" == *"REL                      	(revision: 1.1)"* ]]
  run hob update
  [ "$status" -eq 0 ]
  [ "$output" = "hob update: Updating ." ]
  if command -v strace > /dev/null; then
    [ "$(archive_opens -q status)" -eq 0 ]
    [ "$(archive_opens -q update)" -eq 0 ]
    [ "$(HOB_ARCHIVE_RECORD=never archive_opens -q status)" -eq 2 ]
  fi
}

@test "a revision committed from another working directory just after the record, in the same second too, is never missed" {
  settle
  checkout_workdir w1 proj
  checkout_workdir w2 proj
  local i
  for i in 1 2 3; do
    (cd w2 && printf 'a from w2, %s\n' "$i" > a.c && hob -Q commit -m "w2 $i" a.c)
    cd w1
    run hob -q status a.c
    [[ "$output" == *"Status: Needs Checkout"* ]] || { echo "round $i: $output"; false; }
    run hob -q update
    [ "$status" -eq 0 ]
    [ "$output" = "U a.c" ]
    [ "$(cat a.c)" = "a from w2, $i" ]
    cd ..
  done
}

@test "an archive rewritten with its size and modification time kept (rcs -T) is read again" {
  hob -Q checkout -r REL -d w proj
  settle
  cd w
  run hob -q status
  [[ "$output" == *"Sticky Tag:		REL (revision: 1.1)"* ]]
  # b.c is not in REL, so not in this working directory.
  [ "$(recorded)" = a.c ]
  local before
  before=$(stat -c '%s %Y' "$REPO/proj/RCS/a.c")
  (cd "$REPO/proj" && RCSINIT=-x rcs -q -T -NREL:1.2 RCS/a.c) </dev/null
  [ "$(stat -c '%s %Y' "$REPO/proj/RCS/a.c")" = "$before" ]
  run hob -q status a.c
  [[ "$output" == *"Status: Needs Checkout"* ]]
  [[ "$output" == *"Sticky Tag:		REL (revision: 1.2)"* ]]
  run hob -q update
  [ "$output" = "U a.c" ]
  [ "$(cat a.c)" = a2 ]
}

@test "a record that is malformed, of another repository, a link or a directory is passed over; the archives are read" {
  settle
  checkout_workdir w proj
  cd w
  local good expected target=$BATS_TEST_TMPDIR/elsewhere
  good=$(cat HOB/Archives)
  HOB_ARCHIVE_RECORD=never run hob -q status
  expected=$output
  # case | how HOB/Archives is made
  local rows=(
    "garbage|printf 'junk\n' > HOB/Archives"
    "empty|: > HOB/Archives"
    "cut short|head -c 200 <<<\"\$good\" > HOB/Archives"
    "length past the end|sed 's/^\\(F.*\\)\t[0-9]*\t\\(a.c\\)\$/\\1\t99999\t\\2/' <<<\"\$good\" > HOB/Archives"
    "a name with a separator|sed 's/\ta.c\$/\t..\\/a.c/' <<<\"\$good\" > HOB/Archives"
    "another repository|sed 's|^R\t.*|R\t/elsewhere/proj|' <<<\"\$good\" > HOB/Archives"
    "a link|printf 'keep\n' > $target && ln -s $target HOB/Archives"
  )
  local row name make
  for row in "${rows[@]}"; do
    name=${row%%|*} make=${row#*|}
    rm -rf HOB/Archives
    eval "$make"
    run hob -q status
    [ "$status" -eq 0 ] || { echo "$name: $status"; false; }
    [ "$output" = "$expected" ] || { echo "$name: $output"; false; }
    # Replaced whole by a good one, never written through the link.
    [ -f HOB/Archives ] && [ ! -L HOB/Archives ] || { echo "$name: not replaced"; false; }
    [ "$(recorded)" = $'a.c\nb.c' ] || { echo "$name: $(recorded)"; false; }
  done
  [ "$(cat "$target")" = keep ]
  rm -f HOB/Archives && mkdir HOB/Archives
  run hob -q status
  [ "$status" -eq 0 ]
  [ "$output" = "$expected" ]
  [ -d HOB/Archives ]
}

@test "no record on a local disk by default, none under -n, none while the archives are new" {
  settle
  unset HOB_ARCHIVE_RECORD
  checkout_workdir w proj
  cd w
  hob -q status > /dev/null
  hob -q update
  [ ! -e HOB/Archives ]
  export HOB_ARCHIVE_RECORD=always
  hob -n -q status > /dev/null
  hob -n -q update
  [ ! -e HOB/Archives ]
  # A commit changes the archive directory: nothing is recorded until it
  # has settled, then everything.
  printf 'a3\n' > a.c
  hob -Q commit -m three a.c
  hob -q status > /dev/null
  [ ! -e HOB/Archives ]
  settle
  hob -q status > /dev/null
  [ "$(recorded)" = $'a.c\nb.c' ]
}
