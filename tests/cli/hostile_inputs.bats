#!/usr/bin/env bats
# Input from someone else -- a working directory handed over in a tarball, a
# repository anyone may import into, a name typed by another user -- never
# escapes its root, runs a program or destroys a file. Each case is a row:
# the crafted input, the command, the message and exit status expected, and
# what must be unchanged afterwards (files outside the working directory, the
# user's texts, the archives). Every row runs against the real RCS programs.

load helpers

bats_require_minimum_version 1.5.0

setup() {
  common_setup
}

# ---------------------------------------------------------------------------
# Reserved names and paths that leave their root
# ---------------------------------------------------------------------------



# ---------------------------------------------------------------------------
# Symbolic links and files that are not regular files
# ---------------------------------------------------------------------------



# ---------------------------------------------------------------------------
# Read errors, tags that name nothing, commit steps that fail
# ---------------------------------------------------------------------------



# ---------------------------------------------------------------------------
# export, release, configured commands, exit status and messages
# ---------------------------------------------------------------------------

# A working directory w of proj (a.c, sub/s.c) with a file of the user's, the
# tag T on every archive, and a file outside everything that must stay.
misc_fixture() {
  make_archive proj a.c $'a\n'
  make_archive proj/sub s.c $'s\n'
  hob -Q rtag T proj
  echo "w proj" > "$REPO/HOBROOT/modules"
  checkout_workdir w proj
  echo mine > w/mine.txt
  echo keep > "$BATS_TEST_TMPDIR/outside"
}

# A listing of everything below DIR with each file's text, to show that a
# refused command changed nothing there.
tree_state() { (cd "$1" && find . -print0 | sort -z | xargs -0 ls -ld --time-style=+ | awk '{ $2 = ""; print }' && find . -type f -print0 | sort -z | xargs -0 cat); }

@test "export never writes into a working directory: it keeps its HOB and says so" {
  misc_fixture
  mkdir plain && checkout_workdir plain/sub proj/sub
  # place prepared | command | message | the tree that must stay as it was
  local cases=(
    "|export -r T proj|hob export: cannot export into proj: it is a working directory|w"
    "|export -r T -d w proj|hob export: cannot export into w: it is a working directory|w"
    "|export -r T -d w/sub proj|hob export: cannot export into w/sub: it is a working directory|w"
    "|export -r T -d plain proj|hob export: cannot export into plain/sub: it is a working directory|plain/sub"
    "|export -r T -d w proj proj/sub|hob export: cannot export into w: it is a working directory|w"
  )
  checkout_workdir proj proj
  local case prepared command message kept before
  for case in "${cases[@]}"; do
    IFS='|' read -r prepared command message kept <<< "$case"
    before=$(tree_state "$kept")
    # shellcheck disable=SC2086
    run --separate-stderr hob -q $command
    [ "$status" -eq 1 ] || { echo "$command: $status"; false; }
    [ "${stderr_lines[0]}" = "$message" ] || { echo "$command: $stderr"; false; }
    [ "$(tree_state "$kept")" = "$before" ] || { echo "$command changed $kept"; false; }
  done
  [ -d proj/HOB ] && [ -d plain/sub/HOB ] && [ -f w/mine.txt ]
  # A place that is no working directory is exported into as ever.
  run --separate-stderr hob -Q export -r T -d out proj
  [ "$status" -eq 0 ]
  [ -f out/a.c ] && [ -f out/sub/s.c ] && [ ! -e out/HOB ] && [ ! -e out/sub/HOB ]
}

@test "release -Q -d never deletes work nobody has seen: it refuses and says why" {
  misc_fixture
  rm w/mine.txt
  # what is put into w | the line that shows it
  local cases=(
    "echo x > w/notes.txt|? notes.txt"
    "echo o > w/main.o|? main.o"
    "echo b > w/sub/n.bak && echo '*.bak' > w/sub/ignore.hob|? sub/n.bak"
    "mkdir -p w/build/deep && echo z > w/build/deep/z|? build/"
    "mkdir w/newdir|? newdir/"
    "ln -s $BATS_TEST_TMPDIR/outside w/link|? link"
    "echo more >> w/a.c|M a.c"
  )
  local case prepare shown
  for case in "${cases[@]}"; do
    IFS='|' read -r prepare shown <<< "$case"
    rm -rf w && checkout_workdir w proj
    eval "$prepare"
    for quiet in "release -Q" "-Q release"; do
      # shellcheck disable=SC2086
      run --separate-stderr hob $quiet -d w < /dev/null
      [ "$status" -eq 1 ] || { echo "$prepare: $status"; false; }
      [[ "$stderr" == "hob release: not deleting w: "[0-9]" altered files (release it without -Q to confirm)" ]] ||
        { echo "$prepare: $stderr"; false; }
      [[ $'\n'"$output"$'\n' == *$'\n'"$shown"$'\n'* ]] || { echo "$prepare: $output"; false; }
      [ -f w/a.c ] && [ -d w/HOB ]
    done
  done
  [ "$(cat "$BATS_TEST_TMPDIR/outside")" = keep ]
  ! grep -qs '^F' "$REPO/HOBROOT/history"
}

@test "configured commands: a working directory's HOB runs nothing the modules file does not give" {
  misc_fixture
  printf '#!/bin/sh\necho "$@" > %s/ran\n' "$BATS_TEST_TMPDIR" > "$BATS_TEST_TMPDIR/prog"
  chmod +x "$BATS_TEST_TMPDIR/prog"
  printf '#!/bin/sh\ntouch %s/evil\n' "$BATS_TEST_TMPDIR" > w/evil.sh
  chmod +x w/evil.sh
  # modules file | HOB file and its line | command | warning
  local cases=(
    "w proj|Update.prg|./evil.sh|update|hob update: HOB/Update.prg: \`./evil.sh' is not the -u program of a module of proj; not run"
    "w proj|Checkin.prg|./evil.sh|commit|hob commit: HOB/Checkin.prg: \`./evil.sh' is not the -i program of a module of proj; not run"
    "w -u ./evil.sh other|Update.prg|./evil.sh|update|hob update: HOB/Update.prg: \`./evil.sh' is not the -u program of a module of proj; not run"
    "w -i ./evil.sh proj|Update.prg|./evil.sh|update|hob update: HOB/Update.prg: \`./evil.sh' is not the -u program of a module of proj; not run"
    "w -u $BATS_TEST_TMPDIR/prog proj|Update.prg|$BATS_TEST_TMPDIR/prog ./evil.sh|update|hob update: HOB/Update.prg: \`$BATS_TEST_TMPDIR/prog ./evil.sh' is not the -u program of a module of proj; not run"
  )
  local case modules file line command warning n=0
  cd w
  for case in "${cases[@]}"; do
    IFS='|' read -r modules file line command warning <<< "$case"
    echo "$modules" > "$REPO/HOBROOT/modules"
    echo "$line" > "HOB/$file"
    echo "change $((n++))" >> a.c
    if [ "$command" = commit ]; then
      run --separate-stderr hob -q commit -m x
    else
      commit_revision proj a.c "$(cat a.c)"$'\n'
      run --separate-stderr hob -q update
    fi
    [ "$status" -eq 0 ] || { echo "$case: $status $stderr"; false; }
    [[ $'\n'"$stderr"$'\n' == *$'\n'"$warning"$'\n'* ]] || { echo "$case: $stderr"; false; }
    [ ! -e "$BATS_TEST_TMPDIR/evil" ] && [ ! -e "$BATS_TEST_TMPDIR/ran" ]
    rm "HOB/$file"
  done
  # The program the modules file gives the module does run.
  echo "w -u $BATS_TEST_TMPDIR/prog proj" > "$REPO/HOBROOT/modules"
  echo "$BATS_TEST_TMPDIR/prog" > HOB/Update.prg
  run --separate-stderr hob -q update
  [ "$status" -eq 0 ]
  [ "$(cat "$BATS_TEST_TMPDIR/ran")" = "$REPO/proj" ]
}

@test "configured commands: loginfo's %s stays one quoted word, bare or inside quotes" {
  misc_fixture
  printf '#!/bin/sh\ncat > /dev/null\nfor a; do echo "[$a]"; done >> %s/args\n' "$BATS_TEST_TMPDIR" > "$BATS_TEST_TMPDIR/filter"
  chmod +x "$BATS_TEST_TMPDIR/filter"
  local name='$(touch pwned)`touch pwned2`'"'"'x'
  cd w
  echo n > "$name"
  hob -Q add "$name"
  # loginfo line (%s as the administrator wrote it)
  local filter="$BATS_TEST_TMPDIR/filter"
  printf '%s\n' "ALL $filter %s" "ALL $filter '%s'" "ALL $filter \"%s\"" "ALL $filter \"in %s\"" \
    "ALL $filter 'x%s'" > "$REPO/HOBROOT/loginfo"
  run --separate-stderr hob -Q commit -m x
  [ "$status" -eq 0 ]
  local word="proj $name"
  [ "$(cat "$BATS_TEST_TMPDIR/args")" = "[$word]
[$word]
[$word]
[in $word]
[x$word]" ]
  [ ! -e pwned ] && [ ! -e pwned2 ] && [ ! -e "$BATS_TEST_TMPDIR/pwned" ]
}

@test "every reported error gives a non-zero exit; -- ends options; reserved tags, NUL bytes, line breaks" {
  misc_fixture
  make_archive proj -rf $'r\n'
  make_archive proj b.c $'b\n'
  cd w
  hob -Q update
  mkdir nohob && echo x > nohob/f
  printf 'm\0hidden\n' > "$BATS_TEST_TMPDIR/nul.msg"
  printf '%s\n' "ALL $BATS_TEST_TMPDIR/no-such-filter %s" > "$BATS_TEST_TMPDIR/loginfo.bad"
  # command | exit | a line of standard error (or output, after "out:")
  local cases=(
    "commit -m x nohob|1|hob commit: there is no version in nohob; do 'hob checkout' first"
    "status nohob|1|hob status: there is no version in nohob; do 'hob checkout' first"
    "log nohob|1|hob log: there is no version in nohob; do 'hob checkout' first"
    "tag HEAD|1|hob [tag aborted]: tag \`HEAD' is a reserved name"
    "tag -b BASE|1|hob [tag aborted]: tag \`BASE' is a reserved name"
    "rtag BASE proj|1|hob [rtag aborted]: tag \`BASE' is a reserved name"
    "commit -f $BATS_TEST_TMPDIR/nul.msg a.c|1|hob [commit aborted]: log message file $BATS_TEST_TMPDIR/nul.msg holds a NUL byte"
    "log -- -rf|0|out:Working file: -rf"
    "log -h -- -rf|0|out:Working file: -rf"
    "admin -kb -- -rf|0|RCS file: $REPO/proj/RCS/-rf"
  )
  echo changed >> a.c
  local case command code line before
  before=$(cat "$REPO/proj/RCS/a.c" "$REPO/proj/RCS/b.c")
  for case in "${cases[@]}"; do
    IFS='|' read -r command code line <<< "$case"
    # shellcheck disable=SC2086
    run --separate-stderr hob -q $command
    [ "$status" -eq "$code" ] || { echo "$command: $status $stderr"; false; }
    if [[ "$line" == out:* ]]; then
      [[ $'\n'"$output"$'\n' == *$'\n'"${line#out:}"$'\n'* ]] || { echo "$command: $output"; false; }
    else
      [[ $'\n'"$stderr"$'\n' == *$'\n'"$line"$'\n'* ]] || { echo "$command: $stderr"; false; }
    fi
  done
  # Nothing was tagged or committed by the refused commands.
  [ "$(cat "$REPO/proj/RCS/a.c" "$REPO/proj/RCS/b.c")" = "$before" ]
  [ "$(cat a.c)" = $'a\nchanged' ]
  run hob -Q import -m x -I ! proj vendor HEAD < /dev/null
  [ "$status" -eq 1 ]
  [ "$output" = "hob [import aborted]: tag \`HEAD' is a reserved name" ]
}

@test "exit status: a loginfo filter that cannot start, a damaged revision that co reads" {
  misc_fixture
  make_archive proj b.c $'b\n'
  cd w
  hob -Q update
  printf '%s\n' "ALL $BATS_TEST_TMPDIR/no-such-filter %s" > "$REPO/HOBROOT/loginfo"
  echo a2 >> a.c
  run --separate-stderr hob -Q commit -m x
  [ "$status" -eq 1 ]
  [[ "$stderr" == *"hob commit: cannot write entry to log filter: $BATS_TEST_TMPDIR/no-such-filter 'proj a.c'"* ]]
  # The commit itself happened.
  [ "$(entries_without_times | head -1)" = "/a.c/1.2//" ]
  rm "$REPO/HOBROOT/loginfo"

  # b.c touched but unchanged: update compares it with its revision, which
  # co cannot read. The file stays as it is, and the exit says so.
  damage_archive "$REPO/proj/RCS/b.c"
  touch -d '2030-01-01' b.c
  run --separate-stderr hob -Q update
  [ "$status" -eq 1 ]
  [[ "$stderr" == *"hob update: could not check out revision 1.1 of b.c"* ]]
  [ "$(cat b.c)" = b ]
  run --separate-stderr hob -Q status b.c
  [ "$status" -eq 1 ]
}

@test "an archive name with a line break is skipped with a warning; the rest is checked out" {
  make_archive proj a.c $'a\n'
  make_archive proj $'evil\nname' $'e\n'
  run --separate-stderr hob -Q checkout proj
  [ "$status" -eq 0 ]
  [ "$stderr" = "hob checkout: skipping archive $REPO/proj/RCS/evil\\nname: its name holds a line break" ]
  [ "$(cat proj/a.c)" = a ]
  [ "$(entries_without_times proj)" = "/a.c/1.1//" ]
  [ "$(ls proj)" = "HOB
a.c" ]
}

@test "a fatal commit removes the directory its new archives were built in" {
  make_archive proj a.c $'a\n'
  checkout_workdir w proj
  # rcs runs once (the first new archive), then cannot be started: fatal.
  fake_rcs_bin "$BATS_TEST_TMPDIR/bin" rcs "rm -f \"\$0\"; exec $(command -v rcs) \"\$@\""
  cd w
  echo 1 > n1.c && echo 2 > n2.c
  hob -Q add n1.c n2.c
  run --separate-stderr env RCSBIN="$BATS_TEST_TMPDIR/bin" "$HOB_BIN" -q commit -m x
  [ "$status" -eq 1 ]
  [ "${stderr_lines[-1]}" = "hob [commit aborted]: could not create $REPO/proj/RCS/n2.c: No such file or directory" ]
  [ "$(ls -A "$REPO/proj/RCS")" = a.c ]
  [ "$(entries_without_times)" = "/a.c/1.1//
/n1.c/0//
/n2.c/0//" ]
}



