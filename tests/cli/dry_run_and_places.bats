#!/usr/bin/env bats
# Where a command runs: dry runs (-n) into places that do not exist yet, and
# working-tree commands run where there is no working directory at all.

load helpers

setup() {
  common_setup
  make_archive proj a.c "a1
"
  make_archive proj/sub x.c "x1
"
  make_archive doc readme "read me
"
  : > "$REPO/HOBROOT/history"
}

# Every file and directory under the scratch area, for "nothing changed".
snapshot() { (cd "$BATS_TEST_TMPDIR" && find repo work -printf '%p %s %T@\n' | sort); }

@test "-n checkout and export into a new place change nothing, exit 0 and list what a real run writes" {
  cases=("checkout proj" "checkout -d xx proj doc" "checkout -d one proj/sub" "checkout proj/sub/x.c"
         "export -r HEAD proj" "checkout -l proj")
  for args in "${cases[@]}"; do
    before=$(snapshot)
    run hob -n $args
    [ "$status" -eq 0 ] || { echo "$args: $output"; false; }
    dry=$output
    [ "$(snapshot)" = "$before" ] || { echo "-n $args changed something"; false; }
    run hob $args
    [ "$status" -eq 0 ]
    [ "$output" = "$dry" ] || { echo "$args: real: $output"; echo "dry: $dry"; false; }
    rm -rf "$WORK"/* && : > "$REPO/HOBROOT/history"
  done
  run hob -n checkout -d xx proj doc
  [ "$output" = "hob checkout: Updating xx/proj
U xx/proj/a.c
hob checkout: Updating xx/proj/sub
U xx/proj/sub/x.c
hob checkout: Updating xx/doc
U xx/doc/readme" ]
}

@test "-n keeps the exit status of a real run: a missing parent of -d is fatal in both" {
  run hob -n checkout -d no/such proj
  [ "$status" -eq 1 ]
  [ "$output" = "hob [checkout aborted]: cannot chdir to no: No such file or directory" ]
  [ ! -e no ]
  run hob checkout -d no/such proj
  [ "$status" -eq 1 ]
  [ "$output" = "hob [checkout aborted]: cannot chdir to no: No such file or directory" ]
}

@test "working-tree commands outside any working directory fail with exit 1" {
  mkdir empty && cd empty
  for cmd in update status "commit -m x" diff log "tag T" "admin -kb f" "remove f" "add f" "status f"; do
    run hob $cmd
    [ "$status" -eq 1 ] || { echo "$cmd: $status $output"; false; }
    name=${cmd%% *}
    [ "$output" = "hob $name: in directory .:
hob [$name aborted]: there is no version here; do 'hob checkout' first" ] || { echo "$output"; false; }
  done
  [ -z "$(ls -A)" ]
  ! RCSINIT=-x rlog -h "$REPO/proj/RCS/a.c" | grep -q '	T:'
}

@test "a parent of several working directories still walks each of them" {
  mkdir parent && cd parent
  checkout_workdir one proj
  checkout_workdir two doc
  printf 'a2\n' > one/a.c
  run hob -q update
  [ "$status" -eq 0 ]
  [ "$output" = "M one/a.c" ]
  run hob -Q status
  [ "$status" -eq 0 ]
  [ "$(printf '%s\n' "$output" | grep -c '^File:')" = 3 ]
}

@test "commit with no -m at a prompt that reads end of input aborts and changes nothing" {
  checkout_workdir w proj
  cd w
  printf 'a2\n' > a.c
  before=$(cat "$REPO/proj/RCS/a.c")
  EDITOR=true run hob commit a.c </dev/null
  [ "$status" -eq 1 ]
  [ "${lines[-1]}" = "hob [commit aborted]: aborted by user" ]
  [ "$(cat "$REPO/proj/RCS/a.c")" = "$before" ]
  [ "$(cat a.c)" = a2 ]
  [ -z "$(find "$REPO" -name '#hoblock' -o -name '*.wfl' -o -name '*.rfl')" ]
  # An empty line still means "continue".
  EDITOR=true run hob commit a.c <<<""
  [ "$status" -eq 0 ]
  [ "$(RCSINIT=-x co -q -p1.2 "$REPO/proj/RCS/a.c")" = a2 ]
}

@test "an editor that cannot be started is named with the system error" {
  checkout_workdir w proj
  cd w
  printf 'a2\n' > a.c
  EDITOR="/no/such/editor --wait" run hob commit a.c <<<"a"
  [ "$status" -eq 1 ]
  [ "${lines[0]}" = "hob commit: cannot start editor /no/such/editor: No such file or directory" ]
}
