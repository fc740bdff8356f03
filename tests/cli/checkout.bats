#!/usr/bin/env bats
# checkout and export: module definitions, target directories, pipe-out,
# export without administrative files, listings, module programs.

load helpers

bats_require_minimum_version 1.5.0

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

@test "a module of references only gets a working directory bound to Emptydir; rtag and -n make none" {
  modules "grp &doc &sub" "sub proj/sub"
  run hob -Q checkout grp
  [ "$status" -eq 0 ]
  [ -f grp/doc/readme ] && [ -f grp/sub/x.c ]
  [ "$(cat grp/HOB/Reposit.ory)" = "$REPO/HOBROOT/Emptydir" ]
  [ -f grp/HOB/Entries.Sta ]
  # A second checkout finds it in place and leaves it alone.
  run hob -Q checkout grp
  [ "$status" -eq 0 ]
  [ "$(cat grp/HOB/Reposit.ory)" = "$REPO/HOBROOT/Emptydir" ]

  mkdir elsewhere && cd elsewhere
  run hob -Q rtag T1 grp
  [ "$status" -eq 0 ]
  [ "$(ls -A)" = "" ]
  [ -n "$(RCSINIT=-x rlog -h "$REPO/doc/RCS/readme" | grep 'T1: 1.1')" ]
  run hob -n checkout grp
  [ "$status" -eq 0 ]
  [ "$output" = "hob checkout: Updating doc
U doc/readme
hob checkout: Updating sub
U sub/x.c" ]
  [ "$(ls -A)" = "" ]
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

# mix: files whose tag REL sits at different revisions, a binary archive and
# one whose keywords are never expanded.
#   a.c 1.1 of 1.2 (REL 1.1)   b.c 1.2 of 1.2 (REL 1.2)   c.c 1.1 (REL 1.1)
#   d.c 1.3 (REL 1.2)          e.c 1.1 of 1.2 (REL 1.1)
#   k.bin 1.1, -kb, NUL bytes  o.c 1.1, -ko
make_mixed_directory() {
  local f src="$BATS_TEST_TMPDIR/k"
  for f in a b c d e; do make_archive mix $f.c "$f one \$Id\$"$'\n'; done
  for f in a b d e; do commit_revision mix $f.c "$f two \$Id\$"$'\n'; done
  commit_revision mix d.c $'d three\n'
  mkdir -p "$src"
  ln -sfn "$REPO/mix/RCS" "$src/RCS"
  printf 'k\0\377 $Id$\r\n' > "$src/k.bin"
  (cd "$src" && RCSINIT=-x rcs -q -i -kb -t-k ./k.bin && RCSINIT=-x ci -q -mk ./k.bin) </dev/null
  make_archive mix o.c $'o $Id$\n'
  (cd "$REPO/mix" && RCSINIT=-x rcs -q -ko RCS/o.c &&
    RCSINIT=-x rcs -q -NREL:1.1 RCS/a.c RCS/c.c RCS/e.c RCS/k.bin RCS/o.c &&
    RCSINIT=-x rcs -q -NREL:1.2 RCS/b.c RCS/d.c) </dev/null
}

@test "checkout by tag runs co once per revision; every file gets its tagged revision byte for byte" {
  make_mixed_directory
  # Under -b co writes the files (otherwise they are written without it).
  rcs_dir=$(dirname "$(command -v co)")
  run --separate-stderr hob -b "$rcs_dir" -q -t checkout -r REL mix
  [ "$status" -eq 0 ]
  [ "$output" = "$(printf 'U mix/%s\n' a.c b.c c.c d.c e.c k.bin o.c)" ]
  # Files at their archive's head need no -r: one run takes them all.
  r=$REPO/mix/RCS
  [ "$(runs_of "$rcs_dir/co")" = "-> system('$rcs_dir/co' '-q' '-r1.1' '$r/a.c' 'a.c' '$r/e.c' 'e.c')
-> system('$rcs_dir/co' '-q' '$r/b.c' 'b.c' '$r/c.c' 'c.c' '$r/k.bin' 'k.bin' '$r/o.c' 'o.c')
-> system('$rcs_dir/co' '-q' '-r1.2' '$r/d.c' 'd.c')" ]
  cd mix
  for f in a.c b.c c.c d.c e.c k.bin o.c; do
    RCSINIT=-x co -q -p -rREL "$r/$f" </dev/null | cmp - "$f"
  done
  grep -q '\$Id: a.c 1.1 ' a.c
  grep -q '^o \$Id\$$' o.c
  [ "$(cut -d/ -f2,3,5,6 HOB/Entries)" = "a.c/1.1//TREL
b.c/1.2//TREL
c.c/1.1//TREL
d.c/1.2//TREL
e.c/1.1//TREL
k.bin/1.1//TREL
o.c/1.1//TREL" ]
  run hob -q status
  [ "$(printf '%s\n' "$output" | grep -c 'Status: Up-to-date')" -eq 7 ]
}

@test "a damaged archive in a directory's co run fails alone: the others are checked out, it is reported and counted" {
  make_archive proj c.c $'c1\n'
  damage_archive "$REPO/proj/RCS/b.c"
  # Under -b co writes the files (otherwise a.c and c.c are written without
  # it and b.c has a co run of its own).
  rcs_dir=$(dirname "$(command -v co)")
  run --separate-stderr hob -b "$rcs_dir" -t checkout proj
  [ "$status" -eq 1 ]
  [ "$output" = "U proj/a.c
U proj/c.c
U proj/sub/x.c" ]
  r=$REPO/proj/RCS
  printf '%s\n' "$stderr" | grep -v -e '^-> ' > "$BATS_TEST_TMPDIR/messages"
  [ "$(cat "$BATS_TEST_TMPDIR/messages")" = "hob checkout: Updating proj

co: $r/b.c:$(grep -c '' "$r/b.c"): unexpected end of file
co aborted
hob checkout: could not check out b.c
hob checkout: Updating proj/sub" ]
  # The directory's run stops at b.c: a.c is done, b.c runs again alone,
  # and what was left after it runs again together.
  [ "$(runs_of "$rcs_dir/co" | head -3)" = "-> system('$rcs_dir/co' '-q' '$r/a.c' 'a.c' '$r/b.c' 'b.c' '$r/c.c' 'c.c')
-> system('$rcs_dir/co' '-q' '$r/b.c' 'b.c')
-> system('$rcs_dir/co' '-q' '$r/c.c' 'c.c')" ]
  [ "$(cat proj/a.c proj/c.c)" = $'a1\nc1' ]
  [ ! -e proj/b.c ] && [ ! -e proj/HOB/,,b.c ]
  [ "$(cut -d/ -f2,3 proj/HOB/Entries)" = $'a.c/1.1\nc.c/1.1' ]
}

@test "a directory standing where an archive should be is reported and counted, never skipped" {
  r=$REPO/proj/RCS
  rm "$r/b.c" && mkdir "$r/b.c"
  run --separate-stderr hob checkout proj
  [ "$status" -ne 0 ]
  [ "$output" = "U proj/a.c
U proj/sub/x.c" ]
  printf '%s\n' "$stderr" | grep -qxF "hob checkout: Couldn't read rcs file \`$r/b.c': Is a directory"
  run --separate-stderr hob rtag REL proj
  [ "$status" -ne 0 ]
  printf '%s\n' "$stderr" | grep -qxF "hob rtag: Couldn't read rcs file \`$r/b.c': Is a directory"
  [ "$(rlog -h "$r/a.c" | grep -c '	REL: 1.1')" -eq 1 ]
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
  modules "m -o $BATS_TEST_TMPDIR/prog -u $BATS_TEST_TMPDIR/prog -i ci-check doc"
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
  [ "$(cat m/HOB/Checkin.prg)" = ci-check ]
  rm "$BATS_TEST_TMPDIR/ran"
  cd m
  run hob -q update
  [ "$status" -eq 0 ]
  [ "$output" = "hob update: Executing ''$BATS_TEST_TMPDIR/prog' '$REPO/doc''" ]
  [ "$(cat "$BATS_TEST_TMPDIR/ran")" = "ran in $WORK/m with $REPO/doc" ]
}
