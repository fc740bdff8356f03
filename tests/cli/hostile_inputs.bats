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



# ---------------------------------------------------------------------------
# export, release, configured commands, exit status and messages
# ---------------------------------------------------------------------------



