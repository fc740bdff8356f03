#!/usr/bin/env bats
# One repository, many writers, on one machine made to act as several: wrapper
# RCS programs stand in for the other users (they hold an archive's RCS lock
# file, or add revisions of their own, at a chosen moment) and
# HOB_MACHINE_IDENTITY makes one hob another machine of the same host name.
# Every change a command reports must be in the archive; a lock is cleared
# only by its own machine.

load helpers

bats_require_minimum_version 1.5.0

setup() {
  common_setup
  touch "$REPO/HOBROOT/history"
  local f
  for f in a.c b.c c.c; do make_archive proj "$f" "$f one"$'\n'; done
  checkout_workdir w proj
  cd w
  REAL_RCS=$(command -v rcs)
  REAL_CI=$(command -v ci)
  BIN="$BATS_TEST_TMPDIR/bin"
}

symbols_of() { RCSINIT=-x rlog -h "$REPO/proj/RCS/$1" | sed -n '/^symbolic names:/,/^keyword/p'; }
head_of() { RCSINIT=-x rlog -h "$REPO/proj/RCS/$1" | sed -n 's/^head: //p'; }
entry_revision() { grep "^/$1/" HOB/Entries | cut -d/ -f3; }

# busy_b_rcs: an rcs that, in each of its first $HOLD_RUNS runs on b.c (1 when
# unset), holds b.c's RCS lock file as another RCS program would while it
# rewrites the archive, and releases it afterwards. After its first such run
# another user sets the tag $OTHER_TAG (when set) on b.c: the archive is
# rewritten, though not by us.
busy_b_rcs() {
  fake_rcs_bin "$BIN" rcs "
case \"\$*\" in *'/RCS/b.c'*) ;; *) exec '$REAL_RCS' \"\$@\" ;; esac
n=\$((\$(cat '$BATS_TEST_TMPDIR/b.runs' 2>/dev/null || echo 0) + 1))
echo \$n > '$BATS_TEST_TMPDIR/b.runs'
[ \$n -le \${HOLD_RUNS:-1} ] || exec '$REAL_RCS' \"\$@\"
: > '$REPO/proj/RCS/b._'
'$REAL_RCS' \"\$@\"; status=\$?
rm -f '$REPO/proj/RCS/b._'
if [ \$n -eq 1 ] && [ -n \"\$OTHER_TAG\" ]; then
  '$REAL_RCS' -q -N\"\$OTHER_TAG\":1.1 '$REPO/proj/RCS/b.c'
fi
exit \$status"
}

@test "tag: an archive in use while the run over the directory went on, then tagged by another user, is tagged again; every T line is in the archive" {
  busy_b_rcs
  OTHER_TAG=OTHER RCSBIN="$BIN" run hob -q tag REL
  [ "$status" -eq 0 ]
  [ "$output" = "T a.c
T b.c
T c.c" ]
  local f
  for f in a.c b.c c.c; do symbols_of "$f" | grep -qx $'\tREL: 1.1'; done
  symbols_of b.c | grep -qx $'\tOTHER: 1.1'
  # The batch run, then b.c alone.
  [ "$(cat "$BATS_TEST_TMPDIR/b.runs")" -eq 2 ]
}

@test "rtag and tag -d: the same in the repository and when deleting" {
  busy_b_rcs
  OTHER_TAG=OTHER RCSBIN="$BIN" run hob -q rtag REL proj
  [ "$status" -eq 0 ]
  local f
  for f in a.c b.c c.c; do symbols_of "$f" | grep -qx $'\tREL: 1.1'; done
  rm "$BATS_TEST_TMPDIR/b.runs"
  OTHER_TAG=OTHER2 RCSBIN="$BIN" run hob -q tag -d REL
  [ "$status" -eq 0 ]
  [ "$output" = "D a.c
D b.c
D c.c" ]
  for f in a.c b.c c.c; do ! symbols_of "$f" | grep -q REL; done
}

@test "an archive still in use when tried alone is tried again after a short wait" {
  busy_b_rcs
  HOLD_RUNS=3 RCSBIN="$BIN" run hob -q tag REL
  [ "$status" -eq 0 ]
  [ "$output" = "T a.c
T b.c
T c.c" ]
  [ "$(cat "$BATS_TEST_TMPDIR/b.runs")" -eq 4 ]
  symbols_of b.c | grep -qx $'\tREL: 1.1'
  [[ "$output" != *"in use"* ]]
}

@test "an archive that stays in use is reported failed, exit 1; its lock, gone by then, is not named as one to remove" {
  busy_b_rcs
  HOLD_RUNS=1000 RCSBIN="$BIN" run hob tag REL
  [ "$status" -eq 1 ]
  [[ "$output" == *"T a.c"* && "$output" == *"T c.c"* ]]
  [[ "$output" != *"T b.c"* ]]
  [[ "$output" == *"hob tag: failed to set tag REL to revision 1.1 in $REPO/proj/RCS/b.c"* ]]
  [[ "$output" == *"hob tag: $REPO/proj/RCS/b.c was in use by another RCS program, which has finished since ($REPO/proj/RCS/b._ is gone); run the command again"* ]]
  [[ "$output" != *"remove it once"* ]]
  ! symbols_of b.c | grep -q REL
}

@test "tag, rtag and admin write-lock the directory: another process's read lock holds them off" {
  local command
  for command in "tag REL" "rtag REL proj" "admin -NREL:1.1 a.c"; do
    : > "$REPO/proj/99999.rfl"
    # shellcheck disable=SC2086
    "$HOB_BIN" $command > "$BATS_TEST_TMPDIR/out" 2>&1 3>&- &
    local pid=$! i
    for i in $(seq 100); do
      grep -q "waiting for" "$BATS_TEST_TMPDIR/out" && break
      sleep 0.1
    done
    grep -q "waiting for uid$(id -u)'s lock in $REPO/proj" "$BATS_TEST_TMPDIR/out"
    ! symbols_of a.c | grep -q REL
    rm "$REPO/proj/99999.rfl"
    wait_for "$pid" 10
    [ "$EXIT" -eq 0 ]
    symbols_of a.c | grep -qx $'\tREL: 1.1'
    RCSINIT=-x rcs -q -NREL "$REPO/proj/RCS/a.c"
  done
}

# other_writer_code FILE TEXT: shell code that commits TEXT to proj's FILE as
# the user "other", breaking whatever RCS lock our commit holds on the head.
other_writer_code() {
  local o="$BATS_TEST_TMPDIR/other"
  echo "mkdir -p '$o' && ln -sfn '$REPO/proj/RCS' '$o/RCS' && printf '$2\\n' > '$o/$1' &&
(cd '$o' && h=\$(rlog -h './$1' | sed -n 's/^head: //p') &&
 LOGNAME=other '$REAL_RCS' -q -M -u\$h './$1' 2>/dev/null;
 LOGNAME=other '$REAL_RCS' -q -l './$1' && LOGNAME=other '$REAL_CI' -q -f -mother './$1') </dev/null"
}

@test "commit: another writer's revision where ours failed is no success: the file stays modified, exit 1" {
  # Another machine's commit cleared our lock and got in; our ci then fails.
  fake_rcs_bin "$BIN" ci "$(other_writer_code a.c 'their text'); '$REAL_CI' \"\$@\""
  printf 'my text\n' > a.c
  RCSBIN="$BIN" run hob -q commit -m mine a.c
  [ "$status" -eq 1 ]
  [[ "$output" == *"hob commit: could not check in a.c"* ]]
  [ "$(head_of a.c)" = 1.2 ]
  [ "$(RCSINIT=-x co -q -p "$REPO/proj/RCS/a.c")" = "their text" ]
  [ "$(cat a.c)" = "my text" ]
  [ "$(entry_revision a.c)" = 1.1 ]
  ! grep -q '^M' "$REPO/HOBROOT/history"
  run hob status a.c
  [[ "$output" == *"Status: Needs Merge"* ]]
}

@test "commit: ci stored ours, then failed, and another writer came after: our revision is registered, not theirs" {
  fake_rcs_bin "$BIN" ci "'$REAL_CI' \"\$@\"; $(other_writer_code a.c 'their text'); exit 1"
  printf 'my text\n' > a.c
  RCSBIN="$BIN" run hob -q commit -m mine a.c
  [ "$status" -eq 0 ]
  [ "$(head_of a.c)" = 1.3 ]
  [ "$(RCSINIT=-x co -q -p -r1.2 "$REPO/proj/RCS/a.c")" = "my text" ]
  [ "$(entry_revision a.c)" = 1.2 ]
  [ "$(cat a.c)" = "my text" ]
  grep -q '^M[0-9a-f]\{8\}|tester|.*|proj|1.2|a.c$' "$REPO/HOBROOT/history"
  run hob status a.c
  [[ "$output" == *"Status: Needs Checkout"* ]]
  run hob -q update
  [ "$output" = "U a.c" ]
  [ "$(cat a.c)" = "their text" ]
}

@test "an interrupted commit is finished only with a revision holding its text, whatever else came in" {
  # Killed before ci ran, after another writer's revision: undone.
  fake_rcs_bin "$BIN" ci "$(other_writer_code a.c 'their text'); kill -KILL \$PPID"
  printf 'my text\n' > a.c
  RCSBIN="$BIN" run hob -q commit -m mine a.c
  [ "$status" -eq 137 ]
  [ -e HOB/Journal ]
  run hob -q status a.c
  [[ "$output" != *"finished the interrupted commit"* ]]
  [[ "$output" == *"Status: Needs Merge"* ]]
  [ ! -e HOB/,,a.c ] && [ ! -e HOB/Journal ]
  [ "$(cat a.c)" = "my text" ]
  [ "$(entry_revision a.c)" = 1.1 ]

  # Killed after ci stored it, with another writer's revision after ours:
  # finished with ours.
  cd "$WORK" && rm -rf w && checkout_workdir w proj && cd w
  fake_rcs_bin "$BIN" ci "'$REAL_CI' \"\$@\"; $(other_writer_code b.c 'their b'); kill -KILL \$PPID"
  printf 'my b\n' > b.c
  RCSBIN="$BIN" run hob -q commit -m mine b.c
  [ "$status" -eq 137 ]
  run hob -q status b.c
  [[ "$output" == *"hob status: finished the interrupted commit of b.c (revision 1.2)"* ]]
  [ "$(entry_revision b.c)" = 1.2 ]
  [ "$(cat b.c)" = "my b" ]
  [ "$(head_of b.c)" = 1.3 ]
}

# start_blocked_commit: a commit of a.c whose ci waits until it is killed,
# holding proj's write lock; its process number in $PID once ci runs. The
# command's environment assignments come first.
start_blocked_commit() {
  fake_rcs_bin "$BIN" ci "echo \$\$ > '$BATS_TEST_TMPDIR/ci.pid'; touch '$BATS_TEST_TMPDIR/ci.started'; exec sleep 600"
  printf 'a2\n' > a.c
  env "$@" RCSBIN="$BIN" "$HOB_BIN" commit -m edit a.c > "$BATS_TEST_TMPDIR/blocked.out" 2>&1 3>&- &
  PID=$!
  for i in $(seq 100); do
    [ -e "$BATS_TEST_TMPDIR/ci.started" ] && break
    sleep 0.1
  done
  [ -e "$BATS_TEST_TMPDIR/ci.started" ]
}

@test "same host name, two machines: a killed command's lock is not cleared by the other machine, which names it; its own machine clears it" {
  (cd "$WORK" && checkout_workdir wb proj)
  start_blocked_commit HOB_MACHINE_IDENTITY=machine-a
  kill -KILL "$PID"
  kill -KILL "$(cat "$BATS_TEST_TMPDIR/ci.pid")" || true
  wait "$PID" || true
  [ -d "$REPO/proj/#hoblock" ]
  local dead=$PID
  # Machine B, same host name: the process number is no one's here, yet the
  # lock is not B's to clear.
  printf 'b from machine b\n' > "$WORK/wb/b.c"
  (cd "$WORK/wb" && HOB_MACHINE_IDENTITY=machine-b exec "$HOB_BIN" -q commit -m b b.c \
    > "$BATS_TEST_TMPDIR/b.out" 2>&1 3>&-) &
  local b=$!
  for i in $(seq 100); do
    grep -q "waiting for" "$BATS_TEST_TMPDIR/b.out" && break
    sleep 0.1
  done
  grep -Eq "^hob commit: lock $REPO/proj/#hoblock: process $dead on another machine named $(hostname), [0-9]+ seconds? old\$" \
    "$BATS_TEST_TMPDIR/b.out"
  ! grep -q "removed stale lock" "$BATS_TEST_TMPDIR/b.out"
  [ -d "$REPO/proj/#hoblock" ]
  # Machine A's next command clears it; B then gets in.
  HOB_MACHINE_IDENTITY=machine-a run hob -q update
  [[ "$output" == *"hob update: removed stale lock $REPO/proj/#hoblock (process $dead on host $(hostname) no longer runs)"* ]]
  wait_for "$b" 20
  [ "$EXIT" -eq 0 ]
  [ "$(head_of b.c)" = 1.2 ]
  [ "$(grep -c "waiting for" "$BATS_TEST_TMPDIR/b.out")" -eq 1 ]
}

@test "a lock record written by an older version (no identity) is judged by the host name as before" {
  mkdir "$REPO/proj/#hoblock"
  sleep 0 & local gone=$!
  wait "$gone"
  printf '%s %s 1 0\n' "$(hostname)" "$gone" > "$REPO/proj/#hoblock/owner-$gone-$(hostname)"
  HOB_MACHINE_IDENTITY=any run hob -q update
  [ "$status" -eq 0 ]
  [[ "$output" == *"hob update: removed stale lock $REPO/proj/#hoblock (process $gone on host $(hostname) no longer runs)"* ]]
  [ ! -e "$REPO/proj/#hoblock" ]
}

@test "ci refused for a revision dated ahead of this machine's clock: the message says the clocks differ, by how much, and what to do" {
  make_archive proj d.c "d one"$'\n' -d"$(date -u -d '+90 minutes' '+%Y/%m/%d %H:%M:%S')"
  hob -Q update
  printf 'd two\n' > d.c
  run hob -q commit -m later d.c
  [ "$status" -eq 1 ]
  [[ "$output" == *"hob commit: could not check in d.c"* ]]
  [[ "$output" =~ "hob commit: d.c: revision 1.1 of $REPO/proj/RCS/d.c is dated "[0-9.]+", "(89|90)" minutes after this machine's clock: the clocks of the machines sharing the repository differ; set the clocks right (have every machine follow a time server) and commit again" ]]
  [ "$(cat d.c)" = "d two" ]
}

@test "history: a line torn by two machines' appends is skipped with a warning, never misread" {
  local log="$BATS_TEST_TMPDIR/log"
  printf '%s\n' \
    'M3b9aca78|tester|/home/t/*0|proj|1.2|a.c' \
    'M3b9acab4|alice|/home/a/*0|proj|1.M3b9acab5|bob|/home/b/*0|proj|1.3|b.c' \
    '4|c.c' \
    'M3b9acb2c|bob|/home/b/*0|proj|1.5|c.c' > "$log"
  run --separate-stderr hob history -X "$log" -e -a
  [ "$status" -eq 0 ]
  [ "$output" = "M 09/09 01:51 bob    1.5 c.c proj == /home/b/proj
M 09/09 01:48 tester 1.2 a.c proj == /home/t/proj" ]
  [ "$stderr" = "hob history: skipping line 2 of $log: not a whole history record
hob history: skipping line 3 of $log: not a whole history record" ]
}

@test "history: appends take a short lock beside the log; one left by a killed process of this machine is cleared" {
  local lock="$REPO/HOBROOT/history.lck"
  sleep 0 & local gone=$!
  wait "$gone"
  printf '%s %s 1 0 %s\n' "$(hostname)" "$gone" machine-a > "$lock"
  printf 'a two\n' > a.c
  HOB_MACHINE_IDENTITY=machine-a run hob -q commit -m two a.c
  [ "$status" -eq 0 ]
  [[ "$output" == *"hob commit: removed stale lock $lock"* ]]
  [ ! -e "$lock" ]
  [ "$(grep -c '^M' "$REPO/HOBROOT/history")" -eq 1 ]
  # Another machine's lock is waited for while it changes, then taken for a
  # leftover once it has stayed the same for a few seconds.
  printf '%s %s 1 0 %s\n' "$(hostname)" "$gone" machine-a > "$lock"
  printf 'a three\n' > a.c
  HOB_MACHINE_IDENTITY=machine-b run hob -q commit -m three a.c
  [ "$status" -eq 0 ]
  [[ "$output" == *"hob commit: removed stale lock $lock"* ]]
  [ "$(grep -c '^M' "$REPO/HOBROOT/history")" -eq 2 ]
}

# Servers without hard links (some SFTP servers, some NAS) refuse the
# exclusive rename with EINVAL and a hard link with EPERM; HOB_NO_HARD_LINKS
# makes hob meet the same refusals on a local disk.
@test "without hard links: import, add and commit, remove and re-add put their archives in place; nothing is left behind" {
  export HOB_NO_HARD_LINKS=1
  mkdir -p "$BATS_TEST_TMPDIR/src/sub"
  printf 'v\n' > "$BATS_TEST_TMPDIR/src/v.c"
  printf 's\n' > "$BATS_TEST_TMPDIR/src/sub/s.c"
  run --separate-stderr bash -c 'cd "$1" && "$2" -q import -m drop vendor V R1' _ "$BATS_TEST_TMPDIR/src" "$HOB_BIN"
  [ "$status" -eq 0 ]
  [ "$output" = $'N vendor/v.c\nN vendor/sub/s.c\n\nNo conflicts created by this import' ]
  [ "$(RCSINIT=-x co -q -p "$REPO/vendor/RCS/v.c")" = v ]
  [ "$(RCSINIT=-x co -q -p "$REPO/vendor/sub/RCS/s.c")" = s ]

  printf 'new\n' > n.c
  hob -Q add n.c
  run hob -q commit -m new n.c
  [ "$status" -eq 0 ]
  [ "$(head_of n.c)" = 1.1 ]
  rm a.c
  hob -Q remove a.c
  run hob -q commit -m gone a.c
  [ "$status" -eq 0 ]
  [ -f "$REPO/proj/RCS/Attic/a.c" ] && [ ! -e "$REPO/proj/RCS/a.c" ]
  printf 'back\n' > a.c
  hob -Q add a.c
  run hob -q commit -m back a.c
  [ "$status" -eq 0 ]
  [ -f "$REPO/proj/RCS/a.c" ] && [ ! -e "$REPO/proj/RCS/Attic/a.c" ]
  [ "$(RCSINIT=-x co -q -p "$REPO/proj/RCS/a.c")" = back ]
  # No temporaries, build directories or locks stay in the repository.
  [ -z "$(find "$REPO/proj" "$REPO/vendor" -name '*_' -o -name '#hob*' -o -name '*.?fl')" ]
}

@test "import write-locks each repository directory while it writes there; another process's read lock holds it off" {
  mkdir -p "$BATS_TEST_TMPDIR/src" "$REPO/vendor"
  printf 'v\n' > "$BATS_TEST_TMPDIR/src/v.c"
  : > "$REPO/vendor/99999.rfl"
  (cd "$BATS_TEST_TMPDIR/src" && exec "$HOB_BIN" -q import -m drop vendor V R1 \
    > "$BATS_TEST_TMPDIR/out" 2>&1 3>&-) &
  local pid=$! i
  for i in $(seq 100); do
    grep -q "waiting for" "$BATS_TEST_TMPDIR/out" && break
    sleep 0.1
  done
  grep -q "waiting for uid$(id -u)'s lock in $REPO/vendor" "$BATS_TEST_TMPDIR/out"
  [ ! -e "$REPO/vendor/RCS/v.c" ]
  rm "$REPO/vendor/99999.rfl"
  wait_for "$pid" 10
  [ "$EXIT" -eq 0 ]
  [ -f "$REPO/vendor/RCS/v.c" ]
  [ -z "$(find "$REPO/vendor" -name '*.?fl' -o -name '#hoblock')" ]
}

@test "import's summary counts what failed and claims no success then" {
  mkdir -p "$BATS_TEST_TMPDIR/src" "$REPO/vendor/RCS"
  printf 'v\n' > "$BATS_TEST_TMPDIR/src/v.c"
  printf 'w\n' > "$BATS_TEST_TMPDIR/src/w.c"
  # A file where the archive directory belongs: no new archive gets in.
  rmdir "$REPO/vendor/RCS"
  : > "$REPO/vendor/RCS"
  run --separate-stderr bash -c 'cd "$1" && "$2" -q import -m drop vendor V R1' _ "$BATS_TEST_TMPDIR/src" "$HOB_BIN"
  [ "$status" -eq 2 ]
  [ "$output" = $'N vendor/v.c\nN vendor/w.c\n\nThis import is incomplete: 2 failures (see above)' ]
  [[ "$stderr" == *"hob import: ERROR: cannot write file $REPO/vendor/RCS/v.c"* ]]
  [ -f "$REPO/vendor/RCS" ] && [ ! -s "$REPO/vendor/RCS" ]
}
