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

# A checked-out working directory proj (a.c and b.c at 1.1) and, outside it,
# $OUTSIDE/target: what a crafted link points at.
links_setup() {
  make_archive proj a.c $'a\n'
  make_archive proj b.c $'b\n'
  checkout_workdir proj proj >/dev/null
  OUTSIDE="$BATS_TEST_TMPDIR/outside"
  mkdir -p "$OUTSIDE"
  printf 'not yours\n' > "$OUTSIDE/target"
  cd proj
}

# links_craft KIND PATH: puts a symbolic link to $OUTSIDE/target (link), a
# FIFO (fifo) or a link to the directory $OUTSIDE (dirlink) at PATH.
links_craft() {
  rm -rf "$2"
  case $1 in
    link) ln -s "$OUTSIDE/target" "$2" ;;
    fifo) mkfifo "$2" ;;
    dirlink) ln -s "$OUTSIDE" "$2" ;;
  esac
}

# Everything hob reads or writes in HOB, and HOB itself: a link or a FIFO in
# its place stops update, add and commit before anything is written, and the
# place the link points at is unchanged. `timeout` turns a wait for ever on a
# FIFO into a failure.
@test "a link or FIFO among the administrative files stops the command before it writes" {
  links_setup
  printf 'new\n' > c.c
  local rows=(
    # kind    path              what the message calls it
    "link     HOB/Entries       a symbolic link, not a regular file"
    "fifo     HOB/Entries       a FIFO, not a regular file"
    "link     HOB/Entries.Bak   a symbolic link, not a regular file"
    "fifo     HOB/Entries.Bak   a FIFO, not a regular file"
    "link     HOB/Tag           a symbolic link, not a regular file"
    "fifo     HOB/Tag           a FIFO, not a regular file"
    "link     HOB/Reposit.ory   a symbolic link, not a regular file"
    "fifo     HOB/Reposit.ory   a FIFO, not a regular file"
    "link     HOB/Journal       a symbolic link, not a regular file"
    "fifo     HOB/Journal       a FIFO, not a regular file"
    "link     HOB/Entries.Sta   a symbolic link, not a regular file"
    "link     HOB/Update.prg    a symbolic link, not a regular file"
    "fifo     HOB/Checkin.prg   a FIFO, not a regular file"
    "link     HOB/,,a.c         a symbolic link, not a regular file"
    "dirlink  HOB/P             a symbolic link, not a directory"
    "dirlink  HOB/T             a symbolic link, not a directory"
    "dirlink  Merge.Bak         a symbolic link, not a directory"
    "fifo     Merge.Bak         a FIFO, not a directory"
  )
  cp -p HOB/Entries "$BATS_TEST_TMPDIR/entries.good"
  cp -p HOB/Reposit.ory "$BATS_TEST_TMPDIR/repository.good"
  local row kind path what command
  for row in "${rows[@]}"; do
    read -r kind path what <<<"$row"
    for command in update "add c.c" "commit -m crafted"; do
      links_craft "$kind" "$path"
      printf 'edited\n' > a.c
      run -1 timeout 10 "$HOB_BIN" $command
      [ "${lines[0]}" = "hob ${command%% *}: in directory .:" ] || {
        echo "$row / $command: $output"; false; }
      [ "${lines[1]}" = "hob [${command%% *} aborted]: $path is $what; I give up" ] || {
        echo "$row / $command: $output"; false; }
      [ "${#lines[@]}" -eq 2 ]
      [ "$(cat "$OUTSIDE/target")" = "not yours" ]
      [ "$(ls "$OUTSIDE")" = target ]
      [ "$(cat a.c)" = edited ]
      [ "$path" = HOB/Entries ] || cmp HOB/Entries "$BATS_TEST_TMPDIR/entries.good"
      rm -rf "$path"
      cp -p "$BATS_TEST_TMPDIR/entries.good" HOB/Entries
      cp -p "$BATS_TEST_TMPDIR/repository.good" HOB/Reposit.ory
    done
  done
  # Nothing reached the repository.
  [ "$(rlog -x -h "$REPO/proj/RCS/a.c" | sed -n 's/^head: //p')" = 1.1 ]
  [ ! -e "$REPO/proj/RCS/c.c" ]
}

@test "HOB itself as a link, and HOB/Root as a link or FIFO, are refused" {
  links_setup
  cp -R HOB "$OUTSIDE/HOB"
  rm -rf HOB
  ln -s "$OUTSIDE/HOB" HOB
  run -1 timeout 10 "$HOB_BIN" update
  [ "${lines[0]}" = "hob update: in directory .:" ]
  [ "${lines[1]}" = "hob [update aborted]: HOB is a symbolic link, not a directory; I give up" ]
  rm HOB
  mv "$OUTSIDE/HOB" HOB

  local kind
  for kind in link fifo; do
    links_craft $kind HOB/Root
    run -1 timeout 10 "$HOB_BIN" update
    local what="a symbolic link"
    [ $kind = fifo ] && what="a FIFO"
    [ "$output" = "hob [update aborted]: cannot read HOB/Root: $what, not a regular file" ]
    [ "$(cat "$OUTSIDE/target")" = "not yours" ]
  done
}

# A checkout into a directory whose half-made HOB.new is a link: clearing it
# would remove files by name in the directory it points at.
@test "checkout refuses a HOB.new that is a link and removes nothing through it" {
  make_archive proj a.c $'a\n'
  mkdir -p outside
  printf 'keep\n' > outside/Entries
  mkdir proj
  ln -s "$PWD/outside" proj/HOB.new
  run -1 timeout 10 "$HOB_BIN" -Q checkout proj
  [ "$output" = "hob [checkout aborted]: HOB.new is a symbolic link, not a directory; I give up" ]
  [ "$(cat outside/Entries)" = keep ]
  [ ! -e proj/HOB ]
}

# A link named like a repository directory: update -d would make it a working
# directory wherever it points.
@test "update -d does not make a working directory through a link" {
  links_setup
  make_archive proj/sub s.c $'s\n'
  mkdir "$OUTSIDE/d"
  ln -s "$OUTSIDE/d" sub
  run -0 timeout 10 "$HOB_BIN" update -d
  [ "$output" = $'hob update: Updating .\nhob update: sub is a symbolic link; not touched' ]
  [ -z "$(ls -A "$OUTSIDE/d")" ]
  [ -L sub ]
}

# A tracked file replaced by a link or a FIFO: update, commit, status, diff
# and add name it and leave it alone; the link's target stays where it is and
# never reaches the repository.
@test "a link or FIFO where a tracked file should be is named, never read or written" {
  links_setup
  local rows=(
    # kind | command    | exit | message
    "link | update      | 1 | hob update: a.c is a symbolic link; not touched"
    "fifo | update      | 1 | hob update: a.c is a FIFO; not touched"
    "link | commit -m x | 1 | hob commit: a.c is a symbolic link; not committed"
    "fifo | commit -m x | 1 | hob commit: a.c is a FIFO; not committed"
    "link | status a.c  | 1 | hob status: a.c is a symbolic link; no status"
    "fifo | status a.c  | 1 | hob status: a.c is a FIFO; no status"
    "link | diff a.c    | 2 | hob diff: a.c is a symbolic link, no comparison available"
    "fifo | diff a.c    | 2 | hob diff: a.c is a FIFO, no comparison available"
  )
  local row kind command want message
  for row in "${rows[@]}"; do
    IFS='|' read -r kind command want message <<<"$row"
    kind=$(echo $kind) want=$(echo $want) message=${message# }
    links_craft "$kind" a.c
    run timeout 10 "$HOB_BIN" $command
    echo "$kind / $command: $status: $output"
    [ "$status" -eq "$want" ]
    [ "$(printf '%s\n' "$output" | grep -c -F -x "$message")" -eq 1 ]
    [ "$(cat "$OUTSIDE/target")" = "not yours" ]
    if [ "$kind" = link ]; then [ -L a.c ]; else [ -p a.c ]; fi
  done
  run -1 timeout 10 "$HOB_BIN" commit -m x
  [ "${lines[-1]}" = "hob [commit aborted]: correct above errors first!" ]
  [ "$(rlog -x -h "$REPO/proj/RCS/a.c" | sed -n 's/^head: //p')" = 1.1 ]
  ! co -x -p -q "$REPO/proj/RCS/a.c" | grep -q 'not yours'
}

@test "commit refuses a link where an added file should be; add refuses a FIFO" {
  links_setup
  printf 'new\n' > c.c
  hob -Q add c.c
  links_craft link c.c
  run -1 timeout 10 "$HOB_BIN" commit -m x
  [ "${lines[-2]}" = "hob commit: c.c is a symbolic link; not committed" ]
  [ "${lines[-1]}" = "hob [commit aborted]: correct above errors first!" ]
  [ ! -e "$REPO/proj/RCS/c.c" ]

  mkfifo d.c
  run -1 timeout 10 "$HOB_BIN" add d.c
  [ "$output" = "hob add: d.c is a FIFO; not added" ]
  ! grep -q '^/d.c/' HOB/Entries
}

# Backups are replaced, never written through: an old Merge.Bak/a.c that is a
# link stays pointing where it did no longer -- it is a file of its own.
@test "a merge replaces a link left in Merge.Bak instead of writing through it" {
  links_setup
  printf 'a\nmine\n' > a.c
  commit_revision proj a.c $'theirs\na\n'
  mkdir Merge.Bak
  ln -s "$OUTSIDE/target" Merge.Bak/a.c
  run -0 timeout 10 "$HOB_BIN" -Q update
  [ ! -L Merge.Bak/a.c ]
  [ "$(cat Merge.Bak/a.c)" = $'a\nmine' ]
  [ "$(cat "$OUTSIDE/target")" = "not yours" ]
  [ "$(cat a.c)" = $'theirs\na\nmine' ]
}

@test "a history file that is a link or a FIFO stops every command at start-up" {
  links_setup
  local kind what
  for kind in link fifo; do
    links_craft $kind "$REPO/HOBROOT/history"
    what="a symbolic link"
    [ $kind = fifo ] && what="a FIFO"
    run -1 timeout 10 "$HOB_BIN" update
    [ "${lines[0]}" = "hob update: Sorry, the history file is not a regular file" ]
    [ "${lines[1]}" = "hob [update aborted]: $REPO/HOBROOT/history: $what, not a regular file" ]
    [ "${#lines[@]}" -eq 2 ]
    run -1 timeout 10 "$HOB_BIN" history
    [ "${lines[0]}" = "hob history: Sorry, the history file is not a regular file" ]
    [ "$(cat "$OUTSIDE/target")" = "not yours" ]
  done
}

# Archives may be links (repositories share them so); a FIFO in place of one
# is reported instead of waited on (what becomes of the working file then is
# the business of the read-error rows).
@test "a FIFO in place of an archive is reported; a link to an archive is read" {
  links_setup
  make_archive other z.c $'z\n'
  ln -s "$REPO/other/RCS/z.c" "$REPO/proj/RCS/z.c"
  run -0 timeout 10 "$HOB_BIN" -Q update
  [ "$(cat z.c)" = z ]
  rm "$REPO/proj/RCS/b.c"
  mkfifo "$REPO/proj/RCS/b.c"
  run -1 timeout 10 "$HOB_BIN" -Q update
  printf '%s\n' "$output" | grep -F -x \
    "hob update: Couldn't open rcs file \`$REPO/proj/RCS/b.c': a FIFO, not a regular file"
}



# ---------------------------------------------------------------------------
# Read errors, tags that name nothing, commit steps that fail
# ---------------------------------------------------------------------------

# A read error is never taken for "gone from the repository": an archive that
# is there but can't be read is named, the command fails, and the working file
# and its Entries line stay as they were.
@test "read errors: a damaged or unreadable archive is named and its file left alone" {
  make_archive proj a.c $'a\n'
  make_archive proj b.c $'b\n'
  local b_archive="$REPO/proj/RCS/b.c"
  # name | how the input is crafted | command | exit status | standard error
  cases=(
    "garbage archive|echo garbage > '$b_archive'|update|1|hob update: Updating .
hob update: \`$b_archive' does not appear to be a valid rcs file"
    "empty archive|: > '$b_archive'|update|1|hob update: Updating .
hob update: \`$b_archive' does not appear to be a valid rcs file"
    "said under -Q too|: > '$b_archive'|-Q update|1|hob update: \`$b_archive' does not appear to be a valid rcs file"
    "a directory in its place|rm '$b_archive'; mkdir '$b_archive'|update|1|hob update: Updating .
hob update: Couldn't read rcs file \`$b_archive': Is a directory"
    "modified file, garbage archive|echo garbage > '$b_archive'; echo mine >> b.c|update|1|hob update: Updating .
hob update: \`$b_archive' does not appear to be a valid rcs file"
    "commit of a modified file, garbage archive|echo garbage > '$b_archive'; echo mine >> b.c|commit -m x|1|hob commit: Examining .
hob commit: \`$b_archive' does not appear to be a valid rcs file
hob [commit aborted]: correct above errors first!"
    "empty HOB/Reposit.ory line|echo > HOB/Reposit.ory|update|1|hob update: in directory .:
hob [update aborted]: cannot read HOB/Reposit.ory: it names no repository directory"
  )
  for case in "${cases[@]}"; do
    IFS='|' read -r -d '' name craft command expected_status expected_stderr <<<"$case" || true
    expected_stderr=${expected_stderr%$'\n'}
    echo "case $name"
    rm -rf "$REPO/proj" "$WORK/w"
    make_archive proj a.c $'a\n'
    make_archive proj b.c $'b\n'
    checkout_workdir "$WORK/w" proj
    cd "$WORK/w"
    eval "$craft"
    cp HOB/Entries "$BATS_TEST_TMPDIR/entries.before"
    cp b.c "$BATS_TEST_TMPDIR/b.before"
    cp -r "$REPO/proj" "$BATS_TEST_TMPDIR/repo.before"
    # shellcheck disable=SC2086
    run --separate-stderr hob $command
    echo "$status / $stderr"
    [ "$status" -eq "$expected_status" ]
    [ "$stderr" = "$expected_stderr" ]
    [ "$output" = "" ]
    cmp HOB/Entries "$BATS_TEST_TMPDIR/entries.before"
    cmp b.c "$BATS_TEST_TMPDIR/b.before"
    [ "$(cat a.c)" = a ]
    diff -r "$REPO/proj" "$BATS_TEST_TMPDIR/repo.before"
    rm -rf "$BATS_TEST_TMPDIR/repo.before"
    cd "$WORK"
  done
}

@test "read errors: an archive directory without read permission is no absence" {
  [ "$(id -u)" -ne 0 ] || skip "permissions do not hold for root"
  make_archive proj a.c $'a\n'
  checkout_workdir w proj
  chmod 0 "$REPO/proj/RCS"
  cd w
  run --separate-stderr hob update
  chmod 755 "$REPO/proj/RCS"
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob update: Updating .
hob update: Couldn't open rcs file \`$REPO/proj/RCS/a.c': Permission denied" ]
  [ "$(cat a.c)" = a ]
  [ "$(entries_without_times)" = "/a.c/1.1//" ]
}

# A tag, revision or date that no archive of the walk has changes nothing: no
# file is removed or merged, no sticky tag is written, nothing is checked out.
@test "tags that name nothing: -r, -D and -j are checked before anything changes" {
  make_archive proj a.c $'a\n'
  make_archive proj b.c $'b\n'
  RCSINIT=-x rcs -q -nBONLY:1.1 "$REPO/proj/RCS/b.c"
  LOCK=1.1 commit_revision proj b.c $'b on branch\n' -r1.1.2
  RCSINIT=-x rcs -q -nBR:1.1.2 "$REPO/proj/RCS/b.c"
  checkout_workdir w proj
  cd w
  echo mine >> b.c
  cp HOB/Entries "$BATS_TEST_TMPDIR/entries.before"
  # command | standard error (exit status 1 for all)
  cases=(
    "update -r nosuch|hob [update aborted]: no file has tag nosuch"
    "update -r v1.0|hob [update aborted]: tag \`v1.0' must not contain the characters \`\$,.:;@'"
    "update -r 1.5|hob [update aborted]: no file has revision 1.5"
    "update -r 1.5x|hob [update aborted]: numeric revision \`1.5x' may hold only digits and dots"
    "update -r BONLY a.c|hob [update aborted]: no file has tag BONLY"
    "update -D 1990-01-01|hob [update aborted]: no file has a revision as of 90.01.01.00.00.00"
    "update -j nosuch|hob [update aborted]: no file has tag nosuch"
    "update -j BR -j nosuch|hob [update aborted]: no file has tag nosuch"
    "update -j BR:1990-01-01|hob [update aborted]: no file has tag BR as of 90.01.01.00.00.00"
    "update -j b@d:1990-01-01|hob [update aborted]: tag \`b@d' must not contain the characters \`\$,.:;@'"
  )
  for case in "${cases[@]}"; do
    IFS='|' read -r command expected <<<"$case"
    echo "case $command"
    # shellcheck disable=SC2086
    run --separate-stderr hob $command
    echo "$status / $stderr"
    [ "$status" -eq 1 ]
    [ "$stderr" = "$expected" ]
    [ "$output" = "" ]
    [ "$(cat a.c)" = a ]
    [ "$(cat b.c)" = $'b\nmine' ]
    cmp HOB/Entries "$BATS_TEST_TMPDIR/entries.before"
    [ ! -e HOB/Tag ]
  done

  # The same for checkout and export: no directory is made.
  cd "$WORK"
  # command and module | standard error before "ignoring module"
  cases=(
    "checkout -r nosuch|proj|no file has tag nosuch"
    "checkout -d out -j nosuch|proj|no file has tag nosuch"
    "checkout -D 1990-01-01|proj/a.c|no file has a revision as of 90.01.01.00.00.00"
    "export -d out -r nosuch|proj|no file has tag nosuch"
  )
  for case in "${cases[@]}"; do
    IFS='|' read -r command module expected <<<"$case"
    echo "case $command $module"
    # shellcheck disable=SC2086
    run --separate-stderr hob $command "$module"
    echo "$status / $stderr"
    [ "$status" -eq 1 ]
    [ "$stderr" = "hob ${command%% *}: $expected
hob ${command%% *}: ignoring module $module" ]
    [ ! -e proj ] && [ ! -e out ]
  done
}

@test "tags that name nothing: a tag only in a directory that update -d will build is found" {
  make_archive proj a.c $'a\n'
  checkout_workdir w proj
  make_archive proj/sub s.c $'s\n'
  RCSINIT=-x rcs -q -nSUBONLY:1.1 "$REPO/proj/sub/RCS/s.c"
  cd w
  run --separate-stderr hob update -r SUBONLY
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob [update aborted]: no file has tag SUBONLY" ]
  [ "$(cat a.c)" = a ]
  run --separate-stderr hob -q update -d -r SUBONLY
  [ "$status" -eq 0 ]
  [ "$output" = "U sub/s.c" ]
  [ ! -e a.c ]
}

# A step after ci that fails fails the file: the exit status says so, and no
# Entries line is written without a revision.
@test "commit steps that fail: the tag and the re-checkout after ci, a tag that is no branch" {
  make_archive proj a.c $'a\n'
  RCSINIT=-x rcs -q -nREL:1.1 -nBR:1.1.0.2 "$REPO/proj/RCS/a.c"

  # The tag of a file added on a branch cannot be set: its archive stands
  # without it, and the file stays scheduled for addition.
  fake_rcs_bin "$BATS_TEST_TMPDIR/notag" rcs \
    "case \" \$* \" in *' -NBR:'*) echo 'rcs: refused' >&2; exit 1;; esac; exec '$(command -v rcs)' \"\$@\""
  hob -Q checkout -r BR -d br proj
  cd br
  echo n > n.c
  hob -Q add n.c
  RCSBIN="$BATS_TEST_TMPDIR/notag" run --separate-stderr hob -q commit -m x
  [ "$status" -eq 1 ]
  [[ "$stderr" == *"hob commit: failed to set tag BR to revision 1 in $REPO/proj/Attic/n.c" ]]
  [ "$(entries_without_times)" = $'/a.c/1.1//TBR\n/n.c/0//TBR' ]
  [ -e HOB/P/n.c ]
  [ "$(cat n.c)" = n ]

  # The re-checkout fails: the text that went in stays, the revision is
  # registered, and the commit fails.
  cd "$WORK"
  fake_rcs_bin "$BATS_TEST_TMPDIR/noco" co 'exit 1'
  checkout_workdir trunk proj
  cd trunk
  echo more >> a.c
  RCSBIN="$BATS_TEST_TMPDIR/noco" run --separate-stderr hob -q commit -m x
  [ "$status" -eq 1 ]
  [[ "$stderr" == *"hob commit: could not check out a.c" ]]
  [ "$(cat a.c)" = $'a\nmore' ]
  [ "$(entries_without_times)" = "/a.c/1.2//" ]

  # A file added under a release tag would change the release: refused, as a
  # modification under it is.
  cd "$WORK"
  hob -Q checkout -r REL -d rel proj
  cd rel
  echo r > r.c
  hob -Q add r.c
  run --separate-stderr hob -q commit -m x
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob commit: sticky tag \`REL' for file \`r.c' is not a branch
hob [commit aborted]: correct above errors first!" ]
  [ ! -e "$REPO/proj/Attic/r.c" ] && [ ! -e "$REPO/proj/RCS/r.c" ]
  [ "$(RCSINIT=-x rlog -h "$REPO/proj/RCS/a.c" | sed -n '/^symbolic names:/,/^keyword/p' | grep -c REL)" -eq 1 ]
}

# commit shows what classification finds, and a removal that would retire
# someone else's newer revision is refused.
@test "commit steps that fail: classification warnings are shown, a removal that is back is refused" {
  make_archive proj a.c $'a\n'
  checkout_workdir w proj
  cd w
  rm a.c
  hob -Q remove a.c
  echo n > n.c
  hob -Q add n.c
  commit_revision proj a.c $'a by another\n'
  make_archive proj n.c $'n by another\n'
  # name | what is done first | standard error
  cases=(
    "removed, changed by another|:|hob commit: conflict: removed a.c was modified by second party
hob commit: Up-to-date check failed for \`a.c'
hob commit: conflict: n.c created independently by second party
hob commit: Up-to-date check failed for \`n.c'
hob [commit aborted]: correct above errors first!"
    "removed, and back|echo back > a.c|hob commit: a.c should be removed and is still there
hob commit: conflict: n.c created independently by second party
hob commit: Up-to-date check failed for \`n.c'
hob [commit aborted]: correct above errors first!"
  )
  for case in "${cases[@]}"; do
    IFS='|' read -r -d '' name first expected <<<"$case" || true
    expected=${expected%$'\n'}
    echo "case $name"
    eval "$first"
    run --separate-stderr hob -q commit -m x
    echo "$status / $stderr"
    [ "$status" -eq 1 ]
    [ "$stderr" = "$expected" ]
    [ "$(RCSINIT=-x rlog -h "$REPO/proj/RCS/a.c" | grep '^head:')" = "head: 1.2" ]
    [ ! -e "$REPO/proj/Attic/a.c" ]
    [ "$(entries_without_times)" = $'/a.c/-1.1//\n/n.c/0//' ]
  done
}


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



