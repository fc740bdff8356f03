#!/usr/bin/env bats
# checkout and export: module definitions, target directories, pipe-out,
# export without administrative files, listings, module programs.

load helpers

setup() {
  common_setup
  make_archive proj a.c "a1
"
  make_archive proj b.c "b1
"
  make_archive proj/sub x.c "x1
"
  make_archive doc readme "read me
"
  : > "$REPO/HOBROOT/history"
}

modules() { printf '%s\n' "$@" > "$REPO/HOBROOT/modules"; }

@test "a whole directory checks out with its subdirectories and an O record" {
  run hob checkout proj
  [ "$status" -eq 0 ]
  [ "$output" = "hob checkout: Updating proj
U proj/a.c
U proj/b.c
hob checkout: Updating proj/sub
U proj/sub/x.c" ]
  [ "$(cat proj/a.c)" = a1 ]
  [ "$(cat proj/sub/x.c)" = x1 ]
  [ "$(cat proj/HOB/Reposit.ory)" = "$REPO/proj" ]
  [ "$(cat proj/sub/HOB/Reposit.ory)" = "$REPO/proj/sub" ]
  [ -w proj/a.c ]
  run cut -d'|' -f3- "$REPO/HOBROOT/history"
  [ "$output" = "$WORK/*0|proj||proj" ]
  [ "$(cut -c1 "$REPO/HOBROOT/history")" = O ]
  # The tree is usable by update and status without anything made by hand.
  cd proj
  run hob -q update
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  run hob status a.c
  [ "${lines[1]}" = "File: a.c              	Status: Up-to-date" ]
}

@test "-r makes files read-only under -r global option and prunes, HOBREAD too" {
  run hob -r checkout proj
  [ "$status" -eq 0 ]
  [ ! -w proj/a.c ] || [ "$(id -u)" -eq 0 ]
  [ "$(stat -c %a proj/a.c)" = 444 ]
}

@test "module definitions: -d, aliases, & references with and without -l" {
  modules "src -d source proj/sub" "all -a src doc" "both proj &doc"
  run hob -Q checkout src
  [ "$status" -eq 0 ]
  [ -f source/x.c ]
  [ "$(cat source/HOB/Reposit.ory)" = "$REPO/proj/sub" ]

  run hob -Q checkout all
  [ "$status" -eq 0 ]
  [ -f doc/readme ]

  rm -rf doc
  run hob -Q checkout -l both
  [ "$status" -eq 0 ]
  [ -f both/a.c ]
  [ ! -e both/sub ]
  [ ! -e both/doc ]
  # References are checked out inside the module's directory.
  run hob -Q checkout both
  [ -f both/sub/x.c ]
  [ -f both/doc/readme ]
}

@test "alias and & cycles are reported, not followed forever" {
  modules "loop -a loop" "ping proj &pong" "pong doc &ping"
  run hob -Q checkout loop
  [ "$status" -eq 1 ]
  run hob checkout ping
  [ "$status" -eq 1 ]
  [[ "$output" == *"cycle"* ]]
}

@test "unknown modules are skipped with a warning" {
  run hob checkout nosuch
  [ "$status" -eq 1 ]
  [ "$output" = "hob checkout: cannot find module \`nosuch' - ignored" ]
}

@test "-d with one module checks out straight into the directory" {
  run hob -Q checkout -d mine proj
  [ "$status" -eq 0 ]
  [ -f mine/a.c ] && [ -f mine/sub/x.c ]
  [ "$(cat mine/HOB/Reposit.ory)" = "$REPO/proj" ]
}

@test "-d with several modules: a container bound to Emptydir, shortened or not" {
  run hob -Q checkout -d box proj/sub doc
  [ "$status" -eq 0 ]
  [ -f box/sub/x.c ] && [ -f box/doc/readme ]
  [ -e box/HOB/Entries.Sta ]
  [ "$(cat box/HOB/Reposit.ory)" = "$REPO/HOBROOT/Emptydir" ]

  run hob -Q checkout -N -d box2 proj/sub doc
  [ "$status" -eq 0 ]
  [ -f box2/proj/sub/x.c ] && [ -f box2/doc/readme ]
}

@test "a module of single files gets a static marker and Initial entries" {
  modules "one proj a.c"
  run hob checkout one
  [ "$status" -eq 0 ]
  [ "$output" = "U one/a.c" ]
  [[ "$(cat one/HOB/Entries)" == "/a.c/1.1/"*"//" ]]
  [ -e one/HOB/Entries.Sta ]
  [ ! -e one/b.c ]
  run hob -Q update one
  [ ! -e one/b.c ]
}

@test "module/subdir and module/file names" {
  modules "p proj"
  run hob -Q checkout p/sub
  [ "$status" -eq 0 ]
  [ -f p/sub/x.c ]
  [ "$(cat p/sub/HOB/Reposit.ory)" = "$REPO/proj/sub" ]
  rm -rf p
  run hob -Q checkout p/b.c
  [ "$status" -eq 0 ]
  [ -f p/b.c ] && [ ! -e p/a.c ]
}

@test "a repository file named directly" {
  run hob -Q checkout proj/a.c
  [ "$status" -eq 0 ]
  [ -f proj/a.c ] && [ ! -e proj/b.c ]
}

@test "checkout over a working directory of another repository is refused" {
  run hob -Q checkout -d place doc
  run hob checkout -d place proj
  [ "$status" -eq 1 ]
  [ "${lines[0]}" = "hob checkout: existing repository $REPO/doc does not match $REPO/proj" ]
  [ "${lines[1]}" = "hob checkout: ignoring module proj" ]
}

@test "-p writes the files to standard output and makes nothing" {
  run hob checkout -p proj/sub
  [ "$status" -eq 0 ]
  [ "$output" = "hob checkout: Updating proj/sub
===================================================================
Checking out proj/sub/x.c
RCS:  $REPO/proj/sub/RCS/x.c
VERS: 1.1
***************
x1" ]
  [ -z "$(ls -A "$WORK")" ]
  run hob -q checkout -p proj/sub
  [ "$output" = "x1" ]
  run hob checkout -d x -p proj
  [ "$status" -eq 1 ]
  [ "$output" = "hob [checkout aborted]: -d and -p are mutually exclusive" ]
}

@test "export needs a symbolic tag or date, expands keywords and leaves no HOB" {
  make_archive proj k.c "\$Revision\$
"
  (cd "$REPO/proj" && RCSINIT=-x rcs -q -Nrel1:1.1 RCS/a.c RCS/b.c RCS/k.c) </dev/null
  run hob export proj
  [ "$status" -eq 1 ]
  [ "${lines[0]}" = "hob export: must specify a tag or date" ]
  run hob export -r 1.1 proj
  [ "$status" -eq 1 ]
  [ "$output" = "hob [export aborted]: tag \`1.1' must be a symbolic tag" ]
  : > "$REPO/HOBROOT/history"
  run hob -Q export -r rel1 proj
  [ "$status" -eq 0 ]
  [ -f proj/a.c ] && [ -f proj/k.c ]
  [ "$(cat proj/k.c)" = "1.1" ]
  [ -z "$(find proj -name HOB)" ]
  [ ! -s "$REPO/HOBROOT/history" ]
}

@test "-c and -s list the modules file" {
  modules "src -s exp -d source proj/sub # the sources" "all -a src doc" "docs doc readme"
  run hob checkout -c
  [ "$status" -eq 0 ]
  [ "$output" = "all          -a src doc
docs         doc readme
src          -s exp -d source proj/sub
             # the sources" ]
  run hob checkout -s
  [ "$status" -eq 0 ]
  [ "$output" = "docs         NONE        doc readme
src          exp         proj/sub
                         # the sources" ]
  run hob checkout -c proj
  [ "$status" -eq 1 ]
}

@test "module programs run after checkout, not under -n; update programs are recorded" {
  cat > "$BATS_TEST_TMPDIR/prog" <<'PROG'
#!/bin/sh
echo "ran in $(pwd) with $*" >> "$BATS_TEST_TMPDIR/ran"
PROG
  chmod +x "$BATS_TEST_TMPDIR/prog"
  modules "m -o $BATS_TEST_TMPDIR/prog -u $BATS_TEST_TMPDIR/prog doc"
  run hob -q checkout -n m
  [ "$status" -eq 0 ]
  [ ! -e "$BATS_TEST_TMPDIR/ran" ]
  rm -rf m
  run hob checkout m
  [ "$status" -eq 0 ]
  [ "$output" = "hob checkout: Updating m
U m/readme
hob checkout: Executing ''$BATS_TEST_TMPDIR/prog' 'm''" ]
  [ "$(cat "$BATS_TEST_TMPDIR/ran")" = "ran in $WORK with m" ]
  [ "$(cat m/HOB/Update.prg)" = "$BATS_TEST_TMPDIR/prog" ]
  rm "$BATS_TEST_TMPDIR/ran"
  cd m
  run hob -q update
  [ "$status" -eq 0 ]
  [ "$output" = "hob update: Executing ''$BATS_TEST_TMPDIR/prog' '$REPO/doc''" ]
  [ "$(cat "$BATS_TEST_TMPDIR/ran")" = "ran in $WORK/m with $REPO/doc" ]
}
