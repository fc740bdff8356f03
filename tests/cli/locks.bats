#!/usr/bin/env bats
# Repository locks seen from outside, with real processes: a reader waits for
# a master lock directory it did not make, leaves on a termination signal
# without touching other processes' locks, ignores other readers' lock files,
# and takes no lock at all under -n.

load helpers

setup() {
  common_setup
  make_archive proj a.c "a1
"
  hob -Q checkout -d w proj
  cd w
  UID_NOW=$(id -u)
}

# A lock left in the repository by someone else.
hand_made_master() { mkdir "$REPO/proj/#hoblock"; }

# start_update: runs `hob update` in the background, its output in
# $BATS_TEST_TMPDIR/update.out; its process number in $PID.
start_update() {
  "$HOB_BIN" update > "$BATS_TEST_TMPDIR/update.out" 2>&1 3>&- &
  PID=$!
}

# wait_for_waiting_line: up to 10 seconds for the waiting line to appear.
wait_for_waiting_line() {
  local i
  for i in $(seq 100); do
    grep -q "waiting for" "$BATS_TEST_TMPDIR/update.out" && return 0
    sleep 0.1
  done
  echo "no waiting line; output: $(cat "$BATS_TEST_TMPDIR/update.out")"
  return 1
}

# Lock and test files in the repository, one per line, sorted.
lock_files() {
  (cd "$REPO" && find . \( -name '*.rfl' -o -name '*.wfl' -o -name '*.tfl' \) -print | sort)
}

waiting_line_pattern() {
  echo "^hob update: \[[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\] waiting for uid${UID_NOW}'s lock in $REPO/proj\$"
}

interrupted_while_waiting() {
  local signal=$1
  hand_made_master
  : > "$REPO/proj/99999.rfl"  # another reader's lock: not ours to remove
  start_update
  wait_for_waiting_line
  grep -Eq "$(waiting_line_pattern)" "$BATS_TEST_TMPDIR/update.out"
  kill -"$signal" "$PID"
  wait_for "$PID" 10
  [ "$EXIT" -eq 1 ]
  # Only the hand-made locks are left, and the working file was not touched.
  [ "$(lock_files)" = "./proj/99999.rfl" ]
  [ -d "$REPO/proj/#hoblock" ]
  [ -z "$(find "$REPO" -name "$PID.*")" ]
  [ "$(cat a.c)" = a1 ]
}

@test "a hand-made master lock makes update wait; SIGINT ends it with status 1" {
  interrupted_while_waiting INT
}

@test "a hand-made master lock makes update wait; SIGTERM ends it with status 1" {
  interrupted_while_waiting TERM
}

@test "a hand-made master lock makes update wait; SIGHUP ends it with status 1" {
  interrupted_while_waiting HUP
}

@test "a hand-made master lock makes update wait; SIGQUIT ends it with status 1" {
  interrupted_while_waiting QUIT
}

@test "a signal while a child runs under a read lock: the lock goes once the child has ended" {
  commit_revision proj a.c "a2
"
  # co announces itself, then takes a while.
  fake_rcs_bin "$BATS_TEST_TMPDIR/bin" co \
    "touch '$BATS_TEST_TMPDIR/co.started'; sleep 1; exec '$(command -v co)' \"\$@\""
  RCSBIN="$BATS_TEST_TMPDIR/bin" start_update
  for i in $(seq 100); do
    [ -e "$BATS_TEST_TMPDIR/co.started" ] && break
    sleep 0.1
  done
  [ -e "$BATS_TEST_TMPDIR/co.started" ]
  [ "$(lock_files)" = "./proj/$PID.rfl" ]
  kill -TERM "$PID"
  wait_for "$PID" 10
  [ "$EXIT" -eq 1 ]
  [ -z "$(lock_files)" ]
  [ ! -e "$REPO/proj/#hoblock" ]
}

@test "another process's read-lock file does not block a reader" {
  commit_revision proj a.c "a2
"
  : > "$REPO/proj/99999.rfl"
  run timeout 20 "$HOB_BIN" status a.c
  [ "$status" -eq 0 ]
  [[ "$output" == *"Status: Needs Checkout"* ]]
  run timeout 20 "$HOB_BIN" update
  [ "$status" -eq 0 ]
  [[ "$output" == *"U a.c"* ]]
  [ "$(cat a.c)" = a2 ]
  [ "$(lock_files)" = "./proj/99999.rfl" ]
}

@test "update -n takes no lock: a master lock does not stop it, and nothing is made" {
  commit_revision proj a.c "a2
"
  hand_made_master
  before=$(cd "$REPO" && find . -print | sort)
  # A reader that tried to lock would wait here until timeout ends it.
  run timeout 20 "$HOB_BIN" -n update
  [ "$status" -eq 0 ]
  [[ "$output" != *"waiting for"* ]]
  [[ "$output" == *"U a.c"* ]]
  [ "$(cd "$REPO" && find . -print | sort)" = "$before" ]
  [ "$(cat a.c)" = a1 ]
}

# The master lock goes away 2 seconds in; update retries after short pauses
# (it used to sleep 30 seconds), says once that it waits, and proceeds soon
# after the lock has gone.
@test "update waits for a master lock that goes away, says so once, then proceeds" {
  commit_revision proj a.c "a2
"
  hand_made_master
  (sleep 2; rmdir "$REPO/proj/#hoblock") 3>&- &
  remover=$!
  started=$SECONDS
  run timeout 60 "$HOB_BIN" update
  elapsed=$((SECONDS - started))
  wait "$remover"
  [ "$status" -eq 0 ]
  [ "$(grep -c "waiting for" <<< "$output")" -eq 1 ]
  grep -Eq "$(waiting_line_pattern)" <<< "$output"
  [[ "$output" == *"U a.c"* ]]
  [ "$(cat a.c)" = a2 ]
  [ "$elapsed" -ge 1 ] && [ "$elapsed" -lt 10 ]
  [ -z "$(lock_files)" ]
  [ ! -e "$REPO/proj/#hoblock" ]
}

# start_blocked_commit: a commit whose ci waits until it is killed, holding
# the directory's write lock; its process number in $PID once ci runs.
start_blocked_commit() {
  fake_rcs_bin "$BATS_TEST_TMPDIR/bin" ci "echo \$\$ > '$BATS_TEST_TMPDIR/ci.pid'; touch '$BATS_TEST_TMPDIR/ci.started'; exec sleep 600"
  printf 'a2\n' > a.c
  RCSBIN="$BATS_TEST_TMPDIR/bin" "$@" "$HOB_BIN" commit -m edit a.c \
    > "$BATS_TEST_TMPDIR/commit.out" 2>&1 3>&- &
  PID=$!
  for i in $(seq 100); do
    [ -e "$BATS_TEST_TMPDIR/ci.started" ] && break
    sleep 0.1
  done
  [ -e "$BATS_TEST_TMPDIR/ci.started" ]
}

@test "locks of a killed command on this host are cleared by the next command, with a warning" {
  start_blocked_commit
  [ -d "$REPO/proj/#hoblock" ]
  kill -KILL "$PID"
  kill -KILL "$(cat "$BATS_TEST_TMPDIR/ci.pid")" || true
  wait "$PID" || true
  [ -d "$REPO/proj/#hoblock" ]
  [ -n "$(lock_files)" ]
  run timeout 20 "$HOB_BIN" update
  [ "$status" -eq 0 ]
  [[ "$output" == *"hob update: removed stale lock $REPO/proj/#hoblock (process $PID on host $(hostname) no longer runs)"* ]]
  [[ "$output" != *"waiting for"* ]]
  [ ! -e "$REPO/proj/#hoblock" ]
  [ -z "$(lock_files)" ]
}

@test "a lock held on another host is named with its path, host, process and age" {
  [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null || skip "needs root for unshare -u"
  unshare -u true 2>/dev/null || skip "unshare -u is not allowed here"
  # The blocked commit runs under another host name.
  start_blocked_commit unshare -u sh -c 'hostname otherhost && exec "$@"' sh
  [ -d "$REPO/proj/#hoblock" ]
  kill -KILL "$PID"
  kill -KILL "$(cat "$BATS_TEST_TMPDIR/ci.pid")" || true
  wait "$PID" || true
  start_update
  wait_for_waiting_line
  kill -TERM "$PID"
  wait_for "$PID" 10
  grep -Eq "$(waiting_line_pattern)" "$BATS_TEST_TMPDIR/update.out"
  grep -Eq "^hob update: lock $REPO/proj/#hoblock: process [0-9]+ on host otherhost, [0-9]+ seconds? old\$" \
    "$BATS_TEST_TMPDIR/update.out"
  ! grep -q "removed stale lock" "$BATS_TEST_TMPDIR/update.out"
  [ -d "$REPO/proj/#hoblock" ]
}

# lock_calls COMMAND...: the lock files and master directories COMMAND made
# in the repository (mkdir and creating opens under $REPO), one a line.
lock_calls() {
  strace -f -o "$BATS_TEST_TMPDIR/trace" -e trace=mkdir,open,openat "$HOB_BIN" "$@" > /dev/null 2>&1
  grep -E 'mkdir|O_CREAT' "$BATS_TEST_TMPDIR/trace" | grep -oE "\"$REPO/[^\"]*\"" |
    sed "s|\"$REPO/||; s|\"\$||; s|/[0-9]*\.rfl\$|/N.rfl|"
}

@test "a reader makes its lock file and no master directory when no writer is there; a directory without files takes no lock" {
  command -v strace > /dev/null || skip "strace is not installed"
  make_archive proj/sub b.c "b1
"
  cd .. && rm -rf w && hob -Q checkout -d w proj && cd w
  [ "$(lock_calls -q status)" = "proj/N.rfl
proj/sub/N.rfl" ]
  # Without files of its own the top takes no lock.
  rm a.c && sed -i '/a\.c/d' HOB/Entries
  [ "$(lock_calls -q status)" = "proj/sub/N.rfl" ]
  [ -z "$(lock_files)" ]
}
