#!/usr/bin/env bats
# commit against other commits and against interrupts, with real processes:
# commits of one directory from several working directories take turns at
# the directory's write lock and all get in; an interrupted commit leaves no
# repository lock, no RCS lock and no working file without its edit.

load helpers

bats_require_minimum_version 1.5.0

setup() {
  common_setup
  touch "$REPO/HOBROOT/history"
  local n
  for n in 1 2 3 4; do make_archive proj "f$n.c" "f$n one"$'\n'; done
}

# slow_ci SECONDS: a ci that announces itself in $BATS_TEST_TMPDIR/ci.started
# and waits before it does its work. RCSBIN=$BATS_TEST_TMPDIR/bin uses it.
slow_ci() {
  fake_rcs_bin "$BATS_TEST_TMPDIR/bin" ci \
    "touch '$BATS_TEST_TMPDIR/ci.started'; sleep $1; exec '$(command -v ci)' \"\$@\""
}

# Fails when the repository holds a lock file, a master lock directory, a
# transient RCS file (a name ending in _) or an RCS lock on any archive.
no_locks_left() {
  local found
  found=$(find "$REPO" \( -name '*.rfl' -o -name '*.wfl' -o -name '*.tfl' -o -name '#hoblock' \
    -o -name '*_' \) -print)
  [ -z "$found" ] || { echo "lock files left: $found"; return 1; }
  found=$(RCSINIT=-x rlog -L -R "$REPO"/proj/RCS/*)
  [ -z "$found" ] || { echo "RCS locks left in: $found"; return 1; }
}

head_of() { RCSINIT=-x rlog -h "$REPO/proj/RCS/$1" | sed -n 's/^head: //p'; }

# The revision Entries registers for FILE in the current directory.
entry_revision() { grep "^/$1/" HOB/Entries | cut -d/ -f3; }

# A commit that finds the directory locked tries again after short random
# pauses (it used to sleep 30 seconds, so that this test took a minute and a
# half); the four commits below take turns within seconds.
@test "four commits of one directory at once from four working directories take turns and all succeed" {
  local n pids=()
  for n in 1 2 3 4; do
    checkout_workdir "w$n" proj
    printf 'f%s two\n' "$n" > "w$n/f$n.c"
  done
  # Each commit holds the lock for a few seconds, so that all of them are
  # under way before the first is done. Each names its file: a commit of the
  # whole directory would rightly refuse once another one has changed a file
  # it has not updated.
  slow_ci 2
  for n in 1 2 3 4; do
    (cd "w$n" && RCSBIN="$BATS_TEST_TMPDIR/bin" exec "$HOB_BIN" commit -m "change $n" "f$n.c" \
      > "$BATS_TEST_TMPDIR/out.$n" 2> "$BATS_TEST_TMPDIR/err.$n" 3>&-) &
    pids+=($!)
  done
  for n in 1 2 3 4; do
    wait_for "${pids[n - 1]}" 180
    [ "$EXIT" -eq 0 ] || { cat "$BATS_TEST_TMPDIR/err.$n"; false; }
    [ "$(cat "$BATS_TEST_TMPDIR/out.$n")" = "Checking in f$n.c;" ]
  done

  # The one that got the lock first never waited; the other three did.
  waiting="^hob commit: \[[0-9:]{8}\] waiting for uid$(id -u)'s lock in $REPO/proj\$"
  [ "$(grep -lE "$waiting" "$BATS_TEST_TMPDIR"/err.* | wc -l)" -eq 3 ]

  for n in 1 2 3 4; do
    [ "$(head_of "f$n.c")" = 1.2 ]
    [ "$(RCSINIT=-x co -q -p "$REPO/proj/RCS/f$n.c")" = "f$n two" ]
    RCSINIT=-x rlog -r1.2 "$REPO/proj/RCS/f$n.c" | grep -qx "change $n"
    [ "$(cd "w$n" && entry_revision "f$n.c")" = 1.2 ]
    [ "$(cat "w$n/f$n.c")" = "f$n two" ]
  done
  [ "$(grep -c '^M' "$REPO/HOBROOT/history")" -eq 4 ]
  no_locks_left

  # Each working directory sees the others' changes.
  cd w1
  run --separate-stderr hob -q update
  [ "$status" -eq 0 ]
  [ "$output" = $'U f2.c\nU f3.c\nU f4.c' ]
}

# interrupt_commit WHOM: runs `hob commit -m edit` in the current directory
# with a ci that is slow to start, and sends SIGINT while the first check-in
# waits: to the commit's process group (as a terminal's interrupt key does,
# which ends the check-in too) or to hob alone (the check-in it waits for
# still runs). The commit must end with status 1.
interrupt_commit() {
  local whom=$1 pid i
  slow_ci 3
  # setsid gives the commit a process group of its own, as a shell's job.
  RCSBIN="$BATS_TEST_TMPDIR/bin" setsid "$HOB_BIN" commit -m edit \
    > "$BATS_TEST_TMPDIR/out" 2> "$BATS_TEST_TMPDIR/err" 3>&- &
  pid=$!
  for i in $(seq 100); do
    [ -e "$BATS_TEST_TMPDIR/ci.started" ] && break
    sleep 0.1
  done
  [ -e "$BATS_TEST_TMPDIR/ci.started" ]
  if [ "$whom" = group ]; then kill -INT -- "-$pid"; else kill -INT "$pid"; fi
  wait_for "$pid" 20
  [ "$EXIT" -eq 1 ]
}

# interrupted_commit WHOM: two modified files in proj, checked in by one ci
# run, and one in proj/sub, which the commit comes to later; interrupted
# while that run waits to start.
interrupted_commit() {
  make_archive proj/sub s.c $'s one\n'
  checkout_workdir w proj
  cd w
  printf 'f1 edited\n' > f1.c
  printf 'f2 edited\n' > f2.c
  printf 's edited\n' > sub/s.c
  interrupt_commit "$1"

  no_locks_left
  [ -z "$(RCSINIT=-x rlog -L -R "$REPO"/proj/sub/RCS/*)" ]
  # No working file lost its edit, and no backup copy was left behind.
  [ "$(cat f1.c)" = "f1 edited" ]
  [ "$(cat f2.c)" = "f2 edited" ]
  [ "$(cat sub/s.c)" = "s edited" ]
  [ -z "$(ls -A HOB sub/HOB | grep '^,,')" ]
  # The later directory was never reached.
  [ "$(RCSINIT=-x rlog -h "$REPO/proj/sub/RCS/s.c" | sed -n 's/^head: //p')" = 1.1 ]
  [ "$(cd sub && entry_revision s.c)" = 1.1 ]
}

# The next commit is not hindered and does the rest.
commit_the_rest() {
  run --separate-stderr hob -Q commit -m again
  [ "$status" -eq 0 ]
  [ "$(head_of f1.c)" = 1.2 ]
  [ "$(head_of f2.c)" = 1.2 ]
  [ "$(RCSINIT=-x rlog -h "$REPO/proj/sub/RCS/s.c" | sed -n 's/^head: //p')" = 1.2 ]
  no_locks_left
}

@test "SIGINT to the commit's process group during a check-in: nothing is checked in, no lock, no lost edit" {
  interrupted_commit group
  # ci never ran: only the first file was announced, and none was checked in.
  [ "$(cat "$BATS_TEST_TMPDIR/out")" = "Checking in f1.c;" ]
  for f in f1.c f2.c; do
    [ "$(head_of $f)" = 1.1 ]
    [ "$(entry_revision $f)" = 1.1 ]
  done
  commit_the_rest
}

@test "SIGINT to hob alone during a check-in: the directory's check-in run is completed and registered, then it stops" {
  interrupted_commit hob
  [ "$(cat "$BATS_TEST_TMPDIR/out")" = $'Checking in f1.c;\nChecking in f2.c;' ]
  for f in f1 f2; do
    [ "$(head_of $f.c)" = 1.2 ]
    [ "$(RCSINIT=-x co -q -p "$REPO/proj/RCS/$f.c")" = "$f edited" ]
    [ "$(entry_revision $f.c)" = 1.2 ]
  done
  [ "$(grep -c '^M' "$REPO/HOBROOT/history")" -eq 2 ]
  commit_the_rest
}

@test "SIGINT to the commit's process group during an added file's first check-in: no archive is left, the file stays scheduled" {
  checkout_workdir w proj
  cd w
  printf 'new\n' > new.c
  hob -Q add -m "about new" new.c
  interrupt_commit group
  no_locks_left
  [ ! -e "$REPO/proj/RCS/new.c" ]
  [ "$(cat new.c)" = new ]
  [ "$(entry_revision new.c)" = 0 ]
  [ -f HOB/P/new.c ]
  [ -f HOB/T/new.c ]
  [ -z "$(ls -A HOB | grep '^,,')" ]
  run --separate-stderr hob -Q commit -m again
  [ "$status" -eq 0 ]
  [ "$(head_of new.c)" = 1.1 ]
  RCSINIT=-x rlog -t "$REPO/proj/RCS/new.c" | grep -qx "about new"
  no_locks_left
}
