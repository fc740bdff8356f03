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

RESERVED_REASON="the name is reserved for hob's own use"

# Every file below the scratch directory except the working directory, the
# history file (which records what commands did) and the test tool's own
# files: kind, size and checksum. What a refused command must leave exactly
# as it was.
outside_workdir_state() {
  (cd "$BATS_TEST_TMPDIR" &&
    find . \( -path ./work -o -path ./repo/HOBROOT/history -o -name 'separate-stderr-*' \) \
      -prune -o -printf '%p %y %s\n' | sort &&
    find . \( -path ./work -o -name 'separate-stderr-*' \) -prune -o -type f -print0 |
    sort -z | xargs -0 -r md5sum)
}

# Splits a row of a case table at its '|' into FIELDS (a field may hold
# newlines: expected messages of several lines).
split_case_row() {
  local IFS='|'
  read -r -d '' -a FIELDS < <(printf '%s' "$1") || true
}

# A program that a checkout must never write into HOB nor run.
PLANTED_PROGRAM='touch "$BATS_TEST_TMPDIR/PWNED"'

@test "checkout and update -d skip repository entries with reserved names, and say why" {
  # module | what the repository holds beside its ordinary file a.c | shown path
  local rows=(
    "m1|dir HOB Update.prg|m1/HOB"
    "m2|dir HOB.adm Entries|m2/HOB.adm"
    "m3|dir HOB.new Entries|m3/HOB.new"
    "m4|dir Merge.Bak a.c|m4/Merge.Bak"
    "m5|file HOB|m5/HOB"
    "m6|file Merge.Bak|m6/Merge.Bak"
    "m7|file Attic|m7/Attic"
    "m8|archive-dir RCS|m8/RCS"
  )
  local row module input shown kind name file
  for row in "${rows[@]}"; do
    IFS='|' read -r module input shown <<<"$row"
    read -r kind name file <<<"$input"
    make_archive "$module" a.c $'a\n'
    case $kind in
      dir) make_archive "$module/$name" "$file" "$PLANTED_PROGRAM"$'\n' ;;
      file) make_archive "$module" "$name" "$PLANTED_PROGRAM"$'\n' ;;
      # What "hob add RCS" of a directory and a commit in it used to make.
      archive-dir) mkdir -p "$REPO/$module/RCS/$name/RCS" ;;
    esac
    before=$(outside_workdir_state)

    run --separate-stderr hob -q checkout "$module"
    [ "$status" -eq 1 ] || { echo "$row: $status"; false; }
    [ "$output" = "U $module/a.c" ]
    [ "$stderr" = "hob checkout: skipping \`$shown': $RESERVED_REASON" ] || { echo "$row: $stderr"; false; }
    [ "$(ls -A "$module")" = $'HOB\na.c' ]
    [ "$(ls -A "$module/HOB")" = $'Entries\nReposit.ory\nRoot' ]

    # Nor does a later update bring it in, or run anything.
    run --separate-stderr bash -c "cd $module && \"$HOB_BIN\" -q update -d"
    [ "$status" -eq 1 ]
    [ "$output" = "" ]
    [ "$stderr" = "hob update: skipping \`${shown#*/}': $RESERVED_REASON" ]
    [ "$(ls -A "$module/HOB")" = $'Entries\nReposit.ory\nRoot' ]
    [ ! -e "$BATS_TEST_TMPDIR/PWNED" ]
    [ "$(outside_workdir_state)" = "$before" ]
  done
}

@test "a crafted Entries line or argument with a reserved name is skipped, never written" {
  make_archive proj a.c $'a\n'
  checkout_workdir w proj
  cd w
  mkdir Merge.Bak && printf 'mine\n' > Merge.Bak/a.c
  printf '/Merge.Bak/1.1/dummy//\n/HOB/1.1/dummy//\n' >> HOB/Entries
  # entries | command | expected stderr
  local rows=(
    "update|hob update: skipping \`HOB': $RESERVED_REASON
hob update: skipping \`Merge.Bak': $RESERVED_REASON"
    "update HOB/Entries|hob update: skipping \`HOB/Entries': $RESERVED_REASON"
    "update Merge.Bak|hob update: skipping \`Merge.Bak': $RESERVED_REASON"
    "status RCS|hob status: skipping \`RCS': $RESERVED_REASON"
  )
  local row command expected
  for row in "${rows[@]}"; do
    command=${row%%|*}
    expected=${row#*|}
    run --separate-stderr hob -q $command
    [ "$status" -eq "$(grep -c . <<<"$expected")" ] || { echo "$command: $status"; false; }
    [ "$stderr" = "$expected" ] || { echo "$command: $stderr"; false; }
    [ "$(cat Merge.Bak/a.c)" = mine ]
    [ "$(ls -A HOB)" = $'Entries\nReposit.ory\nRoot' ]
  done
}

@test "add refuses reserved names as files and directories, and says why" {
  make_archive proj a.c $'a\n'
  checkout_workdir w proj
  cd w
  # name | kind | expected message
  local rows=(
    "RCS|dir|hob add: $RESERVED_REASON; RCS not added"
    "Attic|dir|hob add: $RESERVED_REASON; Attic not added"
    "Merge.Bak|dir|hob add: $RESERVED_REASON; Merge.Bak not added"
    "HOB.new|dir|hob add: $RESERVED_REASON; HOB.new not added"
    "Attic|file|hob add: $RESERVED_REASON; Attic not added"
    "Merge.Bak|file|hob add: $RESERVED_REASON; Merge.Bak not added"
    "HOB.adm|file|hob add: $RESERVED_REASON; HOB.adm not added"
    "HOB|dir|hob add: cannot add a \`HOB' or a \`HOB.adm' directory"
  )
  local row name kind expected entries before
  entries=$(cat HOB/Entries)
  for row in "${rows[@]}"; do
    IFS='|' read -r name kind expected <<<"$row"
    if [ "$kind" = dir ]; then
      mkdir -p "$name"
    else
      rm -rf "$name" && printf 'text\n' > "$name"
    fi
    before=$(outside_workdir_state)
    # A "y" would answer the question for a new repository directory.
    run --separate-stderr hob add "$name" <<<y
    [ "$status" -eq 1 ] || { echo "$row: $status"; false; }
    [ "$output" = "" ]
    [ "$stderr" = "$expected" ] || { echo "$row: $stderr"; false; }
    [ "$(cat HOB/Entries)" = "$entries" ]
    [ ! -e HOB/P ] && [ ! -e HOB/T ]
    [ "$(outside_workdir_state)" = "$before" ]
    [ "$name" = HOB ] || rm -rf "$name"
  done
}

@test "import refuses reserved names even with the ignore list reset" {
  mkdir -p src/RCS src/HOB src/sub/Attic
  printf 'a\n' > src/a.c
  printf 'r\n' > src/RCS/r.c
  printf '%s\n' "$PLANTED_PROGRAM" > src/HOB/Update.prg
  printf 'x\n' > src/sub/Attic/x.c
  printf 'm\n' > src/Merge.Bak
  printf 's\n' > src/sub/s.c

  run --separate-stderr bash -c "cd src && \"$HOB_BIN\" -q import -I ! -m m vendor/prog V R1"
  [ "$status" -eq 4 ]
  [ "$output" = $'N vendor/prog/a.c\nN vendor/prog/sub/s.c\n\nThis import is incomplete: 4 failures (see above)' ]
  [ "$stderr" = "hob import: ERROR: cannot import $REPO/vendor/prog/HOB: $RESERVED_REASON
hob import: ERROR: cannot import $REPO/vendor/prog/Merge.Bak: $RESERVED_REASON
hob import: ERROR: cannot import $REPO/vendor/prog/RCS: $RESERVED_REASON
hob import: ERROR: cannot import $REPO/vendor/prog/sub/Attic: $RESERVED_REASON" ]
  [ "$(cd "$REPO/vendor/prog" && find . | sort | tr '\n' ' ')" = ". ./RCS ./RCS/a.c ./sub ./sub/RCS ./sub/RCS/s.c " ]

  # Without -I ! the default ignore list still says "I" for RCS and HOB.
  run --separate-stderr bash -c "cd src && \"$HOB_BIN\" -q import -m m vendor/prog V R2"
  [ "$status" -eq 2 ]
  [ "$output" = "I vendor/prog/HOB
I vendor/prog/RCS
U vendor/prog/a.c
U vendor/prog/sub/s.c

This import is incomplete: 2 failures (see above)" ]
  [ "$stderr" = "hob import: ERROR: cannot import $REPO/vendor/prog/Merge.Bak: $RESERVED_REASON
hob import: ERROR: cannot import $REPO/vendor/prog/sub/Attic: $RESERVED_REASON" ]
  [ "$(cd "$REPO/vendor/prog" && find . | sort | tr '\n' ' ')" = ". ./RCS ./RCS/a.c ./sub ./sub/RCS ./sub/RCS/s.c " ]
  [ ! -e "$BATS_TEST_TMPDIR/PWNED" ]
}

@test "repository paths that leave the root are refused before anything is written" {
  make_archive proj a.c $'a\n'
  # Beside the repository: what an escape would reach.
  make_archive ../victim secret.c $'secret\n'
  mkdir -p "$BATS_TEST_TMPDIR/x"
  printf 'up ../victim\nfiles proj ../../victim/secret.c\nres proj/RCS\n' > "$REPO/HOBROOT/modules"
  checkout_workdir w proj
  printf 'a local edit\n' > w/a.c
  # HOB/Reposit.ory in w (- keeps it) | command | expected message | exit status
  local rows=(
    "proj/../../victim|hob -q commit -m x a.c|hob commit: in directory .:
hob commit: repository \`proj/../../victim' lies outside the repository root $REPO
hob [commit aborted]: illegal source repository|1"
    "$BATS_TEST_TMPDIR/victim|hob -q update|hob update: in directory .:
hob update: repository \`$BATS_TEST_TMPDIR/victim' lies outside the repository root $REPO
hob [update aborted]: illegal source repository|1"
    "$REPO/../victim|hob -q update|hob update: in directory .:
hob update: repository \`$REPO/../victim' lies outside the repository root $REPO
hob [update aborted]: illegal source repository|1"
    "../victim|hob -q commit -m x a.c|hob commit: in directory .:
hob commit: \`..'-relative repositories are not supported.
hob [commit aborted]: illegal source repository|1"
    "proj/RCS|hob -q update|hob update: in directory .:
hob update: repository \`proj/RCS': \`RCS': $RESERVED_REASON
hob [update aborted]: illegal source repository|1"
    "-|hob -q checkout ../victim|hob checkout: module ../victim lies outside the repository - ignored|1"
    "-|hob -q checkout proj/../../victim|hob checkout: module proj/../../victim lies outside the repository - ignored|1"
    "-|hob -q checkout $BATS_TEST_TMPDIR/victim|hob checkout: cannot find module \`$BATS_TEST_TMPDIR/victim' - ignored|1"
    "-|hob -q checkout up|hob checkout: module up: ../victim lies outside the repository - ignored|1"
    "-|hob -q checkout files|hob checkout: module files: ../../victim/secret.c lies outside the module's directory - ignored|1"
    "-|hob -q checkout res|hob checkout: module res: \`RCS': $RESERVED_REASON - ignored|1"
    "-|hob -q checkout proj/HOB|hob checkout: module proj/HOB: \`HOB': $RESERVED_REASON - ignored|1"
    "-|hob -q rtag T ../victim|hob rtag: module ../victim lies outside the repository - ignored|1"
    "-|hob -q import -m m ../x V R|hob [import aborted]: cannot import into ../x: it lies outside the repository $REPO|1"
    "-|hob -q import -m m proj/../../x V R|hob [import aborted]: cannot import into proj/../../x: it lies outside the repository $REPO|1"
    "-|hob -q import -m m $BATS_TEST_TMPDIR/x V R|hob [import aborted]: cannot import into $BATS_TEST_TMPDIR/x: it lies outside the repository $REPO|1"
    "-|hob -q import -m m proj/Attic V R|hob [import aborted]: cannot import into proj/Attic: \`Attic': $RESERVED_REASON|1"
  )
  local row repository command expected code before
  for row in "${rows[@]}"; do
    split_case_row "$row"
    repository=${FIELDS[0]} command=${FIELDS[1]} expected=${FIELDS[2]} code=${FIELDS[3]}
    [ "$repository" = - ] || printf '%s\n' "$repository" > w/HOB/Reposit.ory
    before=$(outside_workdir_state)
    cd w
    run --separate-stderr $command
    cd ..
    [ "$status" -eq "$code" ] || { echo "$row: $status"; false; }
    [ "$stderr" = "$expected" ] || { echo "$row: $stderr"; false; }
    [ "$output" = "" ]
    [ "$(cat w/a.c)" = "a local edit" ]
    [ "$(ls -A w)" = $'HOB\na.c' ]
    [ "$(outside_workdir_state)" = "$before" ]
    printf '%s\n' "$REPO/proj" > w/HOB/Reposit.ory
  done
}

@test "an absolute repository path inside the root stays valid" {
  make_archive proj a.c $'a\n'
  checkout_workdir w proj
  printf '%s\n' "$REPO/./proj/../proj" > w/HOB/Reposit.ory
  commit_revision proj a.c $'a2\n'
  run --separate-stderr bash -c "cd w && \"$HOB_BIN\" -q update"
  [ "$status" -eq 0 ]
  [ "$output" = "U a.c" ]
  [ "$(cat w/a.c)" = a2 ]
  run --separate-stderr hob -q checkout "$REPO/proj"
  [ "$status" -eq 0 ]
  [ "$output" = "U proj/a.c" ]

  mkdir src && printf 'v\n' > src/v.c
  run --separate-stderr bash -c "cd src && \"$HOB_BIN\" -q import -m m \"$REPO/vendor/../vendor\" V R"
  [ "$status" -eq 0 ]
  [ "${lines[0]}" = "N $REPO/vendor/v.c" ]
  [ -f "$REPO/vendor/RCS/v.c" ]
}

@test "a modules file places a module only here or below; a -d typed by the user anywhere but / and HOB" {
  make_archive proj a.c $'a\n'
  mkdir -p "$WORK/deep/er"
  cat > "$REPO/HOBROOT/modules" <<'MODULES'
up -d ../../x proj
abs -d /tmp/hob-x proj
adm -d HOB proj
bak -d sub/Merge.Bak proj
../refs &proj
MODULES
  checkout_workdir deep/er/w proj
  # where it runs | command | expected stderr | exit status
  local rows=(
    "deep/er|checkout up|hob checkout: module up would be checked out into ../../x, which is not below the current directory
hob checkout: ignoring module up|1"
    "deep/er|checkout abs|hob checkout: module abs would be checked out into /tmp/hob-x, which is not below the current directory
hob checkout: ignoring module abs|1"
    "deep/er/w|checkout adm|hob checkout: module adm would be checked out into HOB: \`HOB': $RESERVED_REASON
hob checkout: ignoring module adm|1"
    "deep/er/w|checkout bak|hob checkout: module bak would be checked out into sub/Merge.Bak: \`Merge.Bak': $RESERVED_REASON
hob checkout: ignoring module bak|1"
    "deep/er|checkout ../refs|hob checkout: module ../refs would be checked out into ../refs, which is not below the current directory
hob checkout: ignoring module ../refs|1"
    "deep/er|checkout -d / proj|hob [checkout aborted]: cannot check out into /: it is the root directory|1"
    "deep/er|checkout -d /.. proj|hob [checkout aborted]: cannot check out into /..: it is the root directory|1"
    "deep/er|checkout -d w/HOB proj|hob [checkout aborted]: cannot check out into w/HOB: \`HOB' is an administrative directory|1"
    "deep/er|export -r T1 -d w/HOB.new/x proj|hob [export aborted]: cannot check out into w/HOB.new/x: \`HOB.new' is an administrative directory|1"
    "deep/er|checkout -d w/Merge.Bak proj|hob [checkout aborted]: cannot check out into w/Merge.Bak: \`Merge.Bak' is an administrative directory|1"
  )
  local row place command expected code before
  for row in "${rows[@]}"; do
    split_case_row "$row"
    place=${FIELDS[0]} command=${FIELDS[1]} expected=${FIELDS[2]} code=${FIELDS[3]}
    before=$(outside_workdir_state; find "$WORK" | sort)
    cd "$WORK/$place"
    run --separate-stderr hob -q $command
    cd "$WORK"
    [ "$status" -eq "$code" ] || { echo "$row: $status"; false; }
    [ "$stderr" = "$expected" ] || { echo "$row: $stderr"; false; }
    [ "$(outside_workdir_state; find "$WORK" | sort)" = "$before" ]
    [ ! -e /tmp/hob-x ]
    [ "$(ls -A deep/er/w/HOB)" = $'Entries\nReposit.ory\nRoot' ]
  done

  # Any other place the user names is fine, above the current directory too.
  cd deep/er
  run --separate-stderr hob -q checkout -d ../../elsewhere proj
  [ "$status" -eq 0 ]
  [ "$output" = "U ../../elsewhere/a.c" ]
  [ "$(cat "$WORK/elsewhere/a.c")" = a ]
}


# ---------------------------------------------------------------------------
# Symbolic links and files that are not regular files
# ---------------------------------------------------------------------------



# ---------------------------------------------------------------------------
# Read errors, tags that name nothing, commit steps that fail
# ---------------------------------------------------------------------------



# ---------------------------------------------------------------------------
# export, release, configured commands, exit status and messages
# ---------------------------------------------------------------------------



