#!/usr/bin/env bats
# changes: the commits of a tree, newest first, each once with its date,
# author, messages and files: revisions with the same author and message
# within five minutes are one commit, the history log's records of one hob
# commit join directories with their own messages and add removals; date
# and tag ranges; archives no hob wrote.

load helpers

bats_require_minimum_version 1.5.0

setup() { common_setup; }

# rev DIR FILE TEXT DATE AUTHOR MESSAGE [CI-OPTIONS...]: a revision made by
# ci alone (a first one makes the archive).
rev() {
  local dir=$1 file=$2 text=$3 date=$4 author=$5 message=$6
  shift 6
  if [ -f "$REPO/$dir/RCS/$file" ]; then
    commit_revision "$dir" "$file" "$text" -d"$date" -w"$author" -m"$message" "$@"
  else
    make_archive "$dir" "$file" "$text" -d"$date" -w"$author" -m"$message" "$@"
  fi
}

@test "usage: -H prints the usage text for every name of the command" {
  for word in changes chg ch; do
    run --separate-stderr hob -H $word
    [ "$status" -eq 1 ]
    [ "${stderr_lines[0]}" = "Usage: hob changes [-lR] [-s date] [-u date] [-r tag1:tag2] [files...]" ]
  done
}

@test "archives no hob wrote: the five-minute rule for the same author and message, other messages apart" {
  # Same author and message a minute apart: one commit, even across
  # directories. Other messages a minute apart: two commits. The same
  # message ten minutes later, or by someone else: commits of their own.
  rev proj a.c $'a\n' '2026-03-01 10:00:00' ann 'Fix the parser'
  rev proj/sub b.c $'b\n' '2026-03-01 10:01:00' ann 'Fix the parser'
  rev proj/sub/deep c.c $'c\n' '2026-03-01 10:04:30' ann 'Fix the parser'
  rev proj d.c $'d\n' '2026-03-01 10:02:00' ann 'Speed up the lexer'
  rev proj d.c $'d2\n' '2026-03-01 10:03:00' ann 'Other words'
  rev proj a.c $'a2\n' '2026-03-01 10:20:00' ann 'Fix the parser'
  rev proj/sub b.c $'b2\n' '2026-03-01 10:20:30' bob 'Fix the parser'
  checkout_workdir w proj
  cd w
  run --separate-stderr hob -q changes
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$output" = "2026-03-01 10:20:30  bob
  Fix the parser
    sub/b.c 1.2

2026-03-01 10:20:00  ann
  Fix the parser
    a.c 1.2

2026-03-01 10:03:00  ann
  Other words
    d.c 1.2

2026-03-01 10:02:00  ann
  Speed up the lexer
    d.c 1.1

2026-03-01 10:00:00  ann
  Fix the parser
    a.c 1.1
    sub/b.c 1.1
    sub/deep/c.c 1.1" ]
  # The nicknames, -l and a file argument.
  run --separate-stderr hob -q chg -l
  # (lines holds no empty lines.)
  [ "${#lines[@]}" -eq 12 ]
  [ "${lines[11]}" = "    a.c 1.1" ]
  run --separate-stderr hob -q ch d.c
  [ "$output" = "2026-03-01 10:03:00  ann
  Other words
    d.c 1.2

2026-03-01 10:02:00  ann
  Speed up the lexer
    d.c 1.1" ]
}

@test "one hob commit across three directories is shown once, also with a message per directory" {
  make_archive proj a.c $'a\n' -d'2026-01-01 10:00:00' -wtester
  make_archive proj/sub b.c $'b\n' -d'2026-01-01 10:00:00' -wtester
  make_archive proj/sub/deep c.c $'c\n' -d'2026-01-01 10:00:00' -wtester
  touch "$REPO/HOBROOT/history"
  checkout_workdir w proj
  cd w
  echo a2 >> a.c && echo b2 >> sub/b.c && echo c2 >> sub/deep/c.c
  hob -Q commit -m 'One change' >/dev/null
  # Now each directory's message from the editor: the message rule alone
  # would make three commits of it.
  local editor=$BATS_TEST_TMPDIR/editor
  printf '#!/bin/sh\nn=$(ls %s | grep -c seen)\ntouch %s/seen.$n\nprintf "Part %%s\\n" $n > "$1"\n' \
    "$BATS_TEST_TMPDIR" "$BATS_TEST_TMPDIR" > "$editor"
  chmod +x "$editor"
  echo a3 >> a.c && echo b3 >> sub/b.c && echo c3 >> sub/deep/c.c
  EDITOR=$editor hob -Q commit >/dev/null
  run --separate-stderr hob -q changes -s 2026-06-01
  [ "$status" -eq 0 ]
  [ "${#lines[@]}" -eq 12 ]
  [[ "${lines[0]}" == 20??-??-??" "??:??:??"  tester" ]]
  [[ "${lines[7]}" == 20??-??-??" "??:??:??"  tester" ]]
  [ "$(printf '%s\n' "${lines[@]:1:6}")" = "  Part 0
    a.c 1.3
  Part 1
    sub/b.c 1.3
  Part 2
    sub/deep/c.c 1.3" ]
  [ "$(printf '%s\n' "${lines[@]:8:4}")" = "  One change
    a.c 1.2
    sub/b.c 1.2
    sub/deep/c.c 1.2" ]
}

@test "a removal shows where the history log records it, within its commit" {
  make_archive proj a.c $'a\n' -d'2026-01-01 10:00:00' -wtester
  make_archive proj b.c $'b\n' -d'2026-01-01 10:00:00' -wtester
  touch "$REPO/HOBROOT/history"
  checkout_workdir w proj
  cd w
  echo a2 >> a.c
  rm b.c
  hob -Q remove b.c
  hob -Q commit -m 'Drop b' >/dev/null
  [ -f "$REPO/proj/Attic/b.c" ]
  run --separate-stderr hob -q changes -s 2026-06-01
  [ "$status" -eq 0 ]
  [ "${lines[1]}" = "  Drop b" ]
  [ "${lines[2]}" = "    a.c 1.2" ]
  [ "${lines[3]}" = "    b.c 1.1 removed" ]
  [ "${#lines[@]}" -eq 4 ]
  # Without the history log the archives alone cannot tell the removal.
  : > "$REPO/HOBROOT/history"
  run --separate-stderr hob -q changes -s 2026-06-01
  [ "${#lines[@]}" -eq 3 ]
}

@test "-r tag1:tag2 shows the changes after tag1 up to tag2; -s and -u a date range" {
  rev proj a.c $'a1\n' '2026-03-01 10:00:00' ann 'first' -nT1
  rev proj b.c $'b1\n' '2026-03-01 10:00:00' ann 'first' -nT1
  rev proj a.c $'a2\n' '2026-03-02 10:00:00' ann 'second' -nT2
  rcs -q -nT2: "$REPO/proj/RCS/b.c"
  rev proj b.c $'b3\n' '2026-03-03 10:00:00' bob 'third'
  rev proj c.c $'c3\n' '2026-03-03 10:00:30' bob 'third'
  checkout_workdir w proj
  cd w
  run --separate-stderr hob -q changes -r T1:T2
  [ "$output" = "2026-03-02 10:00:00  ann
  second
    a.c 1.2" ]
  run --separate-stderr hob -q changes -r T2:
  [ "$output" = "2026-03-03 10:00:00  bob
  third
    b.c 1.2
    c.c 1.1" ]
  run --separate-stderr hob -q changes -r :T1
  [ "${lines[0]}" = "2026-03-01 10:00:00  ann" ]
  [ "${#lines[@]}" -eq 4 ]
  run --separate-stderr hob -q changes -s '2026-03-02 00:00' -u '2026-03-02 23:00'
  [ "$output" = "2026-03-02 10:00:00  ann
  second
    a.c 1.2" ]
}
