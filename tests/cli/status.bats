#!/usr/bin/env bats
# status: one block per file with its classification, the Entries and
# repository revisions and the sticky values; -v lists the archive's tags.

load helpers

bats_require_minimum_version 1.5.0

setup() { common_setup; }

# The modification-time half of FILE's Entries time stamp, as status shows it.
recorded_time() {
  awk -F/ -v name="$1" '$2 == name { print substr($4, 26) }' HOB/Entries
}

# block NAME STATUS VERSION-TEXT RCS-TEXT [STICKY-TAG STICKY-DATE STICKY-OPTIONS]:
# one file's block as status prints it. NAME "-NAME" is a file that does not
# exist; without the sticky fields the file has no entry.
block() {
  local name=$1 state=$2 version=$3 rcs=$4
  printf '===================================================================\n'
  if [ "${name:0:1}" = - ]; then
    printf 'File: no file %s\t\tStatus: %s\n\n' "${name:1}" "$state"
  else
    printf 'File: %-17.17s\tStatus: %s\n\n' "$name" "$state"
  fi
  printf '    Version:\t\t%s\n' "$version"
  printf '    RCS Version:\t%s\n' "$rcs"
  if [ $# -gt 4 ]; then
    printf '    Sticky Tag:\t\t%s\n' "$5"
    printf '    Sticky Date:\t%s\n' "$6"
    printf '    Sticky Options:\t%s\n' "$7"
  fi
  printf '\n'
}

@test "usage: a wrong option prints the usage text and exits 1" {
  run --separate-stderr hob status -x
  [ "$status" -eq 1 ]
  [ "${stderr_lines[1]}" = "Usage: hob status [-vlR] [files...]" ]
  [ "${stderr_lines[2]}" = $'\t-v\tVerbose format; includes tag information for the file' ]
  [ "${stderr_lines[3]}" = $'\t-l\tProcess this directory only (not recursive).' ]
  [ "${stderr_lines[4]}" = $'\t-R\tProcess directories recursively.' ]
  [ "${#stderr_lines[@]}" -eq 5 ]
}

@test "every state of a file gets its block" {
  for f in up.c mod.c co.c merge.c rm.c gone.c; do
    make_archive proj $f $'a\nb\nc\nd\ne\n'
  done
  checkout_workdir w proj
  make_archive proj only.c $'only\n'
  commit_revision proj co.c $'a\nb\nc\nd\nE\n'
  commit_revision proj merge.c $'a\nb\nc\nd\nE\n'
  mkdir "$REPO/proj/Attic"
  mv "$REPO/proj/RCS/gone.c" "$REPO/proj/Attic/"
  cd w
  echo more >> mod.c
  echo more >> merge.c
  echo new > new.c
  echo '/new.c/0/dummy timestamp//' >> HOB/Entries
  rm rm.c
  sed -i 's|^/rm.c/1.1/|/rm.c/-1.1/|' HOB/Entries
  rcs=$REPO/proj/RCS
  none="No revision control file"

  expected=$(
    block co.c "Needs Checkout" "1.1	$(recorded_time co.c)" "1.2	$rcs/co.c" "(none)" "(none)" "(none)"
    block gone.c "Entry Invalid" "1.1	$(recorded_time gone.c)" "$none" "(none)" "(none)" "(none)"
    block merge.c "Needs Merge" "1.1	$(recorded_time merge.c)" "1.2	$rcs/merge.c" "(none)" "(none)" "(none)"
    block mod.c "Locally Modified" "1.1	$(recorded_time mod.c)" "1.1	$rcs/mod.c" "(none)" "(none)" "(none)"
    block new.c "Locally Added" "New file!" "$none" "(none)" "(none)" "(none)"
    block -rm.c "Locally Removed" "-1.1	$(recorded_time rm.c)" "1.1	$rcs/rm.c" "(none)" "(none)" "(none)"
    block up.c "Up-to-date" "1.1	$(recorded_time up.c)" "1.1	$rcs/up.c" "(none)" "(none)" "(none)"
  )
  run --separate-stderr hob status
  [ "$status" -eq 0 ]
  diff <(printf '%s\n' "$output") <(printf '%s\n' "$expected")
  [ "${stderr_lines[0]}" = "hob status: Examining ." ]
  [ "${stderr_lines[1]}" = "hob status: gone.c is no longer in the repository" ]
  [ "${#stderr_lines[@]}" -eq 2 ]

  # Files without an entry are visited only when named: one only in the
  # repository, and one nobody knows about.
  run --separate-stderr hob -q status only.c
  [ "$status" -eq 0 ]
  diff <(printf '%s\n' "$output") \
       <(printf '%s\n' "$(block -only.c "Needs Checkout" "No entry for only.c" "1.1	$rcs/only.c")")
  [ "$stderr" = "" ]

  echo junk > junk.c
  run --separate-stderr hob -q status junk.c
  [ "$status" -eq 0 ]
  diff <(printf '%s\n' "$output") \
       <(printf '%s\n' "$(block junk.c "Unknown" "No entry for junk.c" "$none")")
  [ "$stderr" = "hob status: use \`hob add' to create an entry for junk.c" ]

  # -Q drops the classification warnings as well.
  run --separate-stderr hob -Q status gone.c
  [ "$stderr" = "" ]
  [ "${lines[1]}" = $'File: gone.c           \tStatus: Entry Invalid' ]
}

@test "status changes nothing but the time stamp of a touched, unchanged file" {
  make_archive proj f.c $'f\n'
  checkout_workdir w proj
  cd w
  before=$(recorded_time f.c)
  touch -d '2001-02-03 04:05:06' f.c
  run --separate-stderr hob -q status
  [ "${lines[1]}" = $'File: f.c              \tStatus: Up-to-date' ]
  [ "$(recorded_time f.c)" = "Sat Feb  3 04:05:06 2001" ]
  [ "$(recorded_time f.c)" != "$before" ]
  [ "$(cat f.c)" = f ]
}

@test "a directory's touched files are compared in one co run; blocks and warnings keep file order" {
  for f in a.c b.c c.c; do make_archive proj $f "$f"$'\n'; done
  checkout_workdir w proj
  cd w
  touch -d '2001-02-03 04:05:06' a.c b.c c.c
  echo mine >> b.c
  rm -f "$REPO/proj/RCS/c.c"
  # Under -b by co (otherwise the texts are made without it: no co at all).
  run --separate-stderr hob -n -t status
  [ "$status" -eq 0 ]
  [ -z "$(runs_of co)" ]
  rcs_dir=$(dirname "$(command -v co)")
  run --separate-stderr hob -b "$rcs_dir" -t status
  [ "$status" -eq 0 ]
  [ "$(runs_of "$rcs_dir/co" | wc -l)" -eq 1 ]
  [ "$(printf '%s\n' "$output" | grep '^File:')" = $'File: a.c              \tStatus: Up-to-date
File: b.c              \tStatus: Locally Modified
File: c.c              \tStatus: Unresolved Conflict' ]
  [ "$(recorded_time a.c)" = "Sat Feb  3 04:05:06 2001" ]
  [ "$(recorded_time b.c)" != "Sat Feb  3 04:05:06 2001" ]
  # On one stream, a file's warning comes just before its block, also when
  # the report goes to a pipe.
  hob status 2>&1 | grep -e '^File:' -e 'repository' > "$BATS_TEST_TMPDIR/order"
  [ "$(cut -c1-9 "$BATS_TEST_TMPDIR/order")" = "File: a.c
File: b.c
hob statu
File: c.c" ]
  grep -q -x 'hob status: conflict: c.c is modified but no longer in the repository' "$BATS_TEST_TMPDIR/order"
}

@test "sticky tags, dates and options are shown as the entry records them" {
  # The files reach the working directory only through the updates below.
  mkdir -p "$REPO/proj"
  checkout_workdir w proj
  make_archive proj tag.c $'t\n'
  make_archive proj num.c $'n\n'
  make_archive proj date.c $'d\n' -d"2001-02-03 04:05:06"
  make_archive proj lost.c $'l\n'
  make_archive proj br.c $'b\n'
  LOCK=1.1 commit_revision proj br.c $'b on branch\n' -r1.1.2
  RCSINIT=-x rcs -q -nREL:1.1 "$REPO/proj/RCS/tag.c"
  RCSINIT=-x rcs -q -nBR:1.1.0.2 "$REPO/proj/RCS/br.c"
  RCSINIT=-x rcs -q -nREL:1.1 "$REPO/proj/RCS/lost.c"
  cd w
  hob -Q update -r REL tag.c lost.c
  hob -Q update -r 1.1 -k k num.c
  hob -Q update -D "1 Jan 2002" date.c
  hob -Q update -r BR br.c
  RCSINIT=-x rcs -q -nREL "$REPO/proj/RCS/lost.c"
  rcs=$REPO/proj/RCS

  run --separate-stderr hob -q status
  [ "$status" -eq 0 ]
  expected=$(
    block br.c "Up-to-date" "1.1.2.1	$(recorded_time br.c)" "1.1.2.1	$rcs/br.c" "BR (revision: 1.1.2.1)" "(none)" "(none)"
    block date.c "Up-to-date" "1.1	$(recorded_time date.c)" "1.1	$rcs/date.c" "(none)" "2002.01.01.00.00.00" "(none)"
    block lost.c "Entry Invalid" "1.1	$(recorded_time lost.c)" "No revision control file" "REL - MISSING from RCS file!" "(none)" "(none)"
    block num.c "Up-to-date" "1.1	$(recorded_time num.c)" "1.1	$rcs/num.c" "1.1" "(none)" "-kk"
    block tag.c "Up-to-date" "1.1	$(recorded_time tag.c)" "1.1	$rcs/tag.c" "REL (revision: 1.1)" "(none)" "(none)"
  )
  diff <(printf '%s\n' "$output") <(printf '%s\n' "$expected")
  [ "$stderr" = "hob status: lost.c is not in tag REL" ]
}

@test "-v lists the archive's tags, newest first, or says there are none" {
  make_archive proj f.c $'f\n'
  make_archive proj plain.c $'p\n'
  for symbol in REL:1.1 BR:1.1.2 MB:1.1.0.2; do
    RCSINIT=-x rcs -q -n$symbol "$REPO/proj/RCS/f.c"
  done
  checkout_workdir w proj
  cd w

  run --separate-stderr hob -q status -v
  [ "$status" -eq 0 ]
  expected=(
    "==================================================================="
    $'File: f.c              \tStatus: Up-to-date'
    $'    Version:\t\t1.1\t'"$(recorded_time f.c)"
    $'    RCS Version:\t1.1\t'"$REPO/proj/RCS/f.c"
    $'    Sticky Tag:\t\t(none)'
    $'    Sticky Date:\t(none)'
    $'    Sticky Options:\t(none)'
    "    Existing Tags:"
    $'\tMB                       \t(revision: 1.1.0.2)'
    $'\tBR                       \t(branch: 1.1.2)'
    $'\tREL                      \t(revision: 1.1)'
    "==================================================================="
    $'File: plain.c          \tStatus: Up-to-date'
    $'    Version:\t\t1.1\t'"$(recorded_time plain.c)"
    $'    RCS Version:\t1.1\t'"$REPO/proj/RCS/plain.c"
    $'    Sticky Tag:\t\t(none)'
    $'    Sticky Date:\t(none)'
    $'    Sticky Options:\t(none)'
    "    Existing Tags:"
    $'\tNo Tags Exist'
  )
  [ "${#lines[@]}" -eq "${#expected[@]}" ]
  for i in "${!expected[@]}"; do
    [ "${lines[i]}" = "${expected[i]}" ]
  done
}

@test "status walks subdirectories unless -l; names longer than 17 are cut when the file exists" {
  make_archive proj a_very_long_file_name.c $'x\n'
  make_archive proj/sub s.c $'s\n'
  checkout_workdir w proj
  cd w
  hob -Q update -d

  run --separate-stderr hob status
  [ "$status" -eq 0 ]
  [ "${lines[1]}" = $'File: a_very_long_file_\tStatus: Up-to-date' ]
  [ "${lines[8]}" = $'File: s.c              \tStatus: Up-to-date' ]
  [ "${stderr_lines[0]}" = "hob status: Examining ." ]
  [ "${stderr_lines[1]}" = "hob status: Examining sub" ]

  run --separate-stderr hob status -l
  [ "${#lines[@]}" -eq 7 ]
  [ "$stderr" = "hob status: Examining ." ]

  rm a_very_long_file_name.c
  run --separate-stderr hob -q status -l
  [ "${lines[1]}" = $'File: no file a_very_long_file_name.c\t\tStatus: Needs Checkout' ]
}
