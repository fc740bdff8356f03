#!/usr/bin/env bats
# Start-up: usage, version, environment and repository checks.

load helpers

setup() { common_setup; }

@test "no arguments prints the usage and exits 1, even without HOBROOT" {
  unset HOBROOT
  run hob
  [ "$status" -eq 1 ]
  [ "${lines[0]}" = "Usage: hob [hob-options] command [command-options] [files...]" ]
  [ "${lines[1]}" = "    Where 'hob-options' are:" ]
  [ "${lines[${#lines[@]}-1]}" = "        update       Brings work tree in sync with repository" ]
  [ "${#lines[@]}" -eq 33 ]   # the empty line is not counted by bats
}

@test "-v prints the three version lines and a notice, exit 0" {
  run hob -v
  [ "$status" -eq 0 ]
  [ "${lines[0]}" = "@(#)main 1.64 92/03/31" ]
  [ "${lines[1]}" = "HOB 1.3 for $(uname -s)" ]
  [ "${lines[2]}" = "Patch Level: 4" ]
  [ "${#lines[@]}" -gt 3 ]
}

@test "without TZ hob uses the system's local zone" {
  unset TZ
  run hob -v
  [ "$status" -eq 0 ]
  [ "${lines[2]}" = "Patch Level: 4" ]
  make_archive proj a.c 'a'$'\n'
  run hob -q checkout -D '2030-01-01' proj
  [ "$status" -eq 0 ]
  [ "$output" = "U proj/a.c" ]
}

@test "the editor is -e, then HOBEDITOR, VISUAL, EDITOR, then one the machine has" {
  make_archive proj a.c 'a'$'\n'
  hob -Q checkout proj
  cd proj
  local bin="$BATS_TEST_TMPDIR/bin" name
  mkdir -p "$bin"
  for name in one two three four; do
    printf '#!/bin/sh\necho "by %s" > "$1"\n' "$name" > "$bin/$name"
    chmod +x "$bin/$name"
  done
  local i=0 expect
  for expect in four one two three; do
    i=$((i + 1))
    echo "change $i" >> a.c
    case $expect in
      four) HOBEDITOR="$bin/one" VISUAL="$bin/two" EDITOR="$bin/three" \
              run hob -Q -e "$bin/four" commit a.c ;;
      one) HOBEDITOR="$bin/one" VISUAL="$bin/two" EDITOR="$bin/three" run hob -Q commit a.c ;;
      two) VISUAL="$bin/two" EDITOR="$bin/three" run hob -Q commit a.c ;;
      three) EDITOR="$bin/three" run hob -Q commit a.c ;;
    esac
    [ "$status" -eq 0 ]
    rlog -r1.$((i + 1)) "$REPO/proj/RCS/a.c" | grep -qx "by $expect"
  done
  # A name the machine lacks stops the commit and says how to name one.
  echo "change 5" >> a.c
  EDITOR=no-such-editor-here run hob -Q commit a.c
  [ "$status" -eq 1 ]
  [ "${lines[0]}" = "hob commit: cannot start editor no-such-editor-here: No such file or directory" ]
  [ "${lines[1]}" = "hob [commit aborted]: name an editor with -e or in HOBEDITOR, VISUAL or EDITOR, or give the message with -m" ]
  [ "$(rlog -h "$REPO/proj/RCS/a.c" | sed -n 's/^head: //p')" = "1.5" ]
}

@test "a command word without HOBROOT fails with the word as typed" {
  unset HOBROOT
  run hob co
  [ "$status" -eq 1 ]
  [ "$output" = "hob [co aborted]: You don't have a HOBROOT environment variable" ]
}

@test "an inaccessible administrative directory is reported" {
  run hob -d "$BATS_TEST_TMPDIR/nowhere" update
  [ "$status" -eq 1 ]
  [ "${lines[0]}" = "hob update: Sorry, you don't have sufficient access to $BATS_TEST_TMPDIR/nowhere" ]
  [ "${lines[1]}" = "hob [update aborted]: $BATS_TEST_TMPDIR/nowhere/HOBROOT: No such file or directory" ]
}

@test "an old HOBROOT.adm is renamed before any check" {
  mv "$REPO/HOBROOT" "$REPO/HOBROOT.adm"
  run hob -d "$REPO/./" no-such-command
  [ "$status" -eq 1 ]
  [ -d "$REPO/HOBROOT" ]
  [ ! -e "$REPO/HOBROOT.adm" ]
}

@test "an unknown command word or option gets the driver's usage" {
  run hob Update
  [ "$status" -eq 1 ]
  [ "${lines[0]}" = "hob: unknown command 'Update'; did you mean 'update'?" ]
  [ "${lines[1]}" = "Usage: hob [hob-options] command [command-options] [files...]" ]
  run hob -x status
  [ "$status" -eq 1 ]
  [ "${lines[0]}" = "$HOB_BIN: invalid option -- 'x'" ]
  [ "${lines[1]}" = "Usage: hob [hob-options] command [command-options] [files...]" ]
}

@test "-H without a command word prints the driver's usage" {
  run hob -H
  [ "$status" -eq 1 ]
  [ "${lines[0]}" = "Usage: hob [hob-options] command [command-options] [files...]" ]
}

@test "-H before or right after the command word prints that command's usage, no checks" {
  unset HOBROOT
  run hob -H co
  [ "$status" -eq 1 ]
  [ "${lines[0]}" = "Usage:" ]
  [ "${lines[1]}" = "  hob checkout [-ANPQcflnpqs] [-r rev | -D date] [-d dir] [-k kopt] modules..." ]
  run hob status -H
  [ "$status" -eq 1 ]
  [ "$output" = "Usage: hob status [-vlR] [files...]
	-v	Verbose format; includes tag information for the file
	-l	Process this directory only (not recursive).
	-R	Process directories recursively." ]
}

@test "nicknames find their commands; options after the word belong to the command" {
  run hob stat -x
  [ "$status" -eq 1 ]
  [ "${lines[0]}" = "stat: invalid option -- 'x'" ]
  [ "${lines[1]}" = "Usage: hob status [-vlR] [files...]" ]
  mkdir -p "$REPO/proj/RCS"
  make_workdir w proj
  cd w
  run hob -q st -l
  [ "$status" -eq 0 ]
}

@test "a history file without read/write access is reported (not as root)" {
  [ "$(id -u)" -ne 0 ] || skip "root can open any file"
  : > "$REPO/HOBROOT/history"
  chmod 444 "$REPO/HOBROOT/history"
  run hob status
  [ "$status" -eq 1 ]
  [ "${lines[0]}" = "hob status: Sorry, you don't have read/write access to the history file" ]
  [ "${lines[1]}" = "hob [status aborted]: $REPO/HOBROOT/history: Permission denied" ]
}

@test "an unknown command is named, with the nearest command or nickname when one is close" {
  while read -r typed line; do
    run hob "$typed" status
    [ "$status" -eq 1 ]
    [ "${lines[0]}" = "hob: $line" ]
    [ "${lines[1]}" = "Usage: hob [hob-options] command [command-options] [files...]" ]
    [ "${#lines[@]}" -eq 34 ]
  done <<'CASES'
chekout unknown command 'chekout'; did you mean 'checkout'?
comit unknown command 'comit'; did you mean 'commit'?
stauts unknown command 'stauts'; did you mean 'status'?
lg unknown command 'lg'; did you mean 'log'?
rfreez unknown command 'rfreez'; did you mean 'rfreeze'?
xyzzy unknown command 'xyzzy'
x unknown command 'x'
CASES
  # The repository checks still come first.
  unset HOBROOT
  run hob chekout
  [ "$status" -eq 1 ]
  [ "$output" = "hob [chekout aborted]: You don't have a HOBROOT environment variable" ]
}

@test "--help prints what -H prints, on standard output with status 0, without HOBROOT" {
  unset HOBROOT
  hob -H 2> "$BATS_TEST_TMPDIR/expected" && false
  hob --help > "$BATS_TEST_TMPDIR/out" 2> "$BATS_TEST_TMPDIR/err"
  [ ! -s "$BATS_TEST_TMPDIR/err" ]
  diff "$BATS_TEST_TMPDIR/expected" "$BATS_TEST_TMPDIR/out"
  for command in add admin checkout commit diff export history import log rdiff release \
                 remove status tag rtag update co ex rlog patch; do
    status=0
    hob -H "$command" 2> "$BATS_TEST_TMPDIR/expected" || status=$?
    [ "$status" -eq 1 ]
    [ -s "$BATS_TEST_TMPDIR/expected" ]
    for form in "$command --help" "--help $command" "-q --help $command"; do
      # shellcheck disable=SC2086 # the words of $form are meant to split
      hob $form > "$BATS_TEST_TMPDIR/out" 2> "$BATS_TEST_TMPDIR/err" || {
        echo "hob $form failed"
        return 1
      }
      [ ! -s "$BATS_TEST_TMPDIR/err" ]
      diff "$BATS_TEST_TMPDIR/expected" "$BATS_TEST_TMPDIR/out"
    done
  done
  run hob st --help
  [ "$status" -eq 0 ]
  [ "${lines[0]}" = "Usage: hob status [-vlR] [files...]" ]
}

@test "--help never turns a mistake into a success" {
  unset HOBROOT
  hob --help -x > "$BATS_TEST_TMPDIR/out" 2> "$BATS_TEST_TMPDIR/err" && false
  [ ! -s "$BATS_TEST_TMPDIR/out" ]
  [ "$(sed -n 1p "$BATS_TEST_TMPDIR/err")" = "$HOB_BIN: invalid option -- 'x'" ]
  [ "$(sed -n 2p "$BATS_TEST_TMPDIR/err")" = "Usage: hob [hob-options] command [command-options] [files...]" ]
  hob --help chekout > "$BATS_TEST_TMPDIR/out" 2> "$BATS_TEST_TMPDIR/err" && false
  [ ! -s "$BATS_TEST_TMPDIR/out" ]
  [ "$(sed -n 1p "$BATS_TEST_TMPDIR/err")" = "hob: unknown command 'chekout'; did you mean 'checkout'?" ]
  # A word that is only the argument of -d is not --help.
  run hob -d --help status
  [ "$status" -eq 1 ]
  [ "${lines[0]}" = "hob status: Sorry, you don't have sufficient access to $WORK/--help" ]
}

@test "--version prints what -v prints, with status 0" {
  hob -v > "$BATS_TEST_TMPDIR/expected"
  hob --version > "$BATS_TEST_TMPDIR/out" 2> "$BATS_TEST_TMPDIR/err"
  [ ! -s "$BATS_TEST_TMPDIR/err" ]
  diff "$BATS_TEST_TMPDIR/expected" "$BATS_TEST_TMPDIR/out"
  run hob -q --version status
  [ "$status" -eq 0 ]
  [ "${lines[0]}" = "@(#)main 1.64 92/03/31" ]
}
