#!/usr/bin/env bats
# remove: scheduling deleted files for removal, forgetting files that were
# only added, leaving files that are still there, the closing lines, and the
# walk over subdirectories.

load helpers

bats_require_minimum_version 1.5.0

setup() { common_setup; }

@test "usage: a wrong option prints the usage text and exits 1" {
  run --separate-stderr hob remove -x
  [ "$status" -eq 1 ]
  [ "$output" = "" ]
  [ "${stderr_lines[0]}" = "remove: invalid option -- 'x'" ]
  [ "${stderr_lines[1]}" = "Usage: hob remove [-lR] [files...]" ]
  [ "${stderr_lines[2]}" = $'\t-l\tProcess this directory only (not recursive).' ]
  [ "${stderr_lines[3]}" = $'\t-R\tProcess directories recursively.' ]
  [ "${#stderr_lines[@]}" -eq 4 ]

  run hob -H delete
  [ "$status" -eq 1 ]
  [ "${lines[0]}" = "Usage: hob remove [-lR] [files...]" ]
}

@test "a deleted file is scheduled for removal; its entry keeps time stamp, options and sticky tag" {
  make_archive proj f.c $'one\n'
  make_archive proj g.c $'gee\n' -nrel1
  checkout_workdir w proj
  cd w
  # g.c as an update with -k and a sticky tag would have left it.
  g_line=$(grep '^/g.c/' HOB/Entries)
  g_stamp=$(echo "$g_line" | cut -d/ -f4)
  sed -i "s|^/g.c/.*|/g.c/1.1/$g_stamp/-kkv/Trel1|" HOB/Entries
  f_line=$(grep '^/f.c/' HOB/Entries)
  rm f.c g.c

  run --separate-stderr hob rm f.c g.c
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  expected="hob remove: scheduling f.c for removal
hob remove: scheduling g.c for removal
hob remove: use 'hob commit' to remove these files permanently"
  [ "$stderr" = "$expected" ]
  [ "$(grep '^/f.c/' HOB/Entries)" = "${f_line/\/1.1\//\/-1.1\/}" ]
  [ "$(grep '^/g.c/' HOB/Entries)" = "/g.c/-1.1/$g_stamp/-kkv/Trel1" ]
  entries_then=$(cat HOB/Entries)

  # A second time nothing changes: already scheduled files are left alone.
  run --separate-stderr hob remove f.c g.c
  [ "$status" -eq 0 ]
  [ "$stderr" = "hob remove: no files removed; use \`rm' to remove the file first" ]
  [ "$(cat HOB/Entries)" = "$entries_then" ]

  # update reports them as removed.
  run hob -q update
  [ "$output" = $'R f.c\nR g.c' ]
}

@test "a file still in the working directory is left alone, without a line of its own" {
  make_archive proj f.c $'one\n'
  checkout_workdir w proj
  cd w
  entries_before=$(cat HOB/Entries)
  for args in "remove f.c" "remove" "-q remove f.c"; do
    run --separate-stderr hob $args
    [ "$status" -eq 0 ]
    [ "$output" = "" ]
    [ "${stderr_lines[-1]}" = "hob remove: no files removed; use \`rm' to remove the file first" ]
    [ "$(cat HOB/Entries)" = "$entries_before" ]
    [ -f f.c ]
  done
  # Without file names the walk announces the directory; -q drops that too.
  run --separate-stderr hob remove
  [ "${stderr_lines[0]}" = "hob remove: Removing ." ]
  [ "${#stderr_lines[@]}" -eq 2 ]
  run --separate-stderr hob -q remove
  [ "${#stderr_lines[@]}" -eq 1 ]
}

@test "a file only scheduled for addition is forgotten: entry and add files go" {
  make_archive proj f.c $'one\n'
  checkout_workdir w proj
  cd w
  echo new > n.c
  hob -Q add -m "a description" n.c
  [ -f HOB/P/n.c ] && [ -f HOB/T/n.c ]
  rm n.c

  run --separate-stderr hob remove n.c
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  # Nothing was scheduled, and something was removed: no closing line.
  [ "$stderr" = "hob remove: removed \`n.c'." ]
  run ! grep -q n.c HOB/Entries
  [ "$(cut -d/ -f2,3 HOB/Entries)" = "f.c/1.1" ]
  [ ! -e HOB/P/n.c ] && [ ! -e HOB/T/n.c ]
}

@test "names nothing is known about, and -q with several files" {
  make_archive proj f.c $'one\n'
  make_archive proj g.c $'gee\n'
  checkout_workdir w proj
  cd w
  run --separate-stderr hob remove ghost.c
  [ "$status" -eq 0 ]
  [ "$stderr" = "hob remove: nothing known about ghost.c
hob remove: no files removed; use \`rm' to remove the file first" ]

  rm f.c g.c
  run --separate-stderr hob -q remove ghost.c f.c g.c
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  [ "$stderr" = "hob remove: use 'hob commit' to remove these files permanently" ]
  [ "$(cut -d/ -f2,3 HOB/Entries)" = $'f.c/-1.1\ng.c/-1.1' ]
}

@test "the walk covers subdirectories unless -l is given" {
  make_archive proj f.c $'one\n'
  make_archive proj/sub s.c $'ess\n'
  checkout_workdir w proj
  cd w
  hob -Q update -d
  [ -f sub/s.c ]
  rm f.c sub/s.c

  run --separate-stderr hob remove -l
  [ "$status" -eq 0 ]
  expected="hob remove: Removing .
hob remove: scheduling f.c for removal
hob remove: use 'hob commit' to remove this file permanently"
  [ "$stderr" = "$expected" ]
  [ "$(cut -d/ -f2,3 sub/HOB/Entries)" = "s.c/1.1" ]

  run --separate-stderr hob remove
  [ "$status" -eq 0 ]
  expected="hob remove: Removing .
hob remove: Removing sub
hob remove: scheduling s.c for removal
hob remove: use 'hob commit' to remove this file permanently"
  [ "$stderr" = "$expected" ]
  [ "$(cut -d/ -f2,3 sub/HOB/Entries)" = "s.c/-1.1" ]
}

@test "-n reports but changes nothing" {
  make_archive proj f.c $'one\n'
  checkout_workdir w proj
  cd w
  echo new > n.c
  hob -Q add n.c
  rm f.c n.c
  entries_before=$(cat HOB/Entries)
  run --separate-stderr hob -n remove
  [ "$status" -eq 0 ]
  [ "${stderr_lines[1]}" = "hob remove: scheduling f.c for removal" ]
  [ "${stderr_lines[2]}" = "hob remove: removed \`n.c'." ]
  [ "$(cat HOB/Entries)" = "$entries_before" ]
  [ -f HOB/P/n.c ] && [ -f HOB/T/n.c ]
}
