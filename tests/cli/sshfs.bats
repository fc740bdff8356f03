#!/usr/bin/env bats
# Two machines, one repository over sshfs: a private sshd on the loopback
# address serves a scratch repository, mounted twice with -o dir_cache=no (as
# the README advises); each mount is one "host", whose hob runs under a host
# name of its own (unshare -u) and a machine identity of its own
# (HOB_MACHINE_IDENTITY). A third mount (-o disable_hardlink) acts as a server
# without hard links. Working directories are on local disk. Skipped, with
# the reason, where sshd, sshfs or FUSE cannot be used.

load helpers

bats_require_minimum_version 1.5.0

# The repository as the server holds it; the mounts are the hosts' views.
SRV_DIR() { printf '%s/srv' "$BATS_FILE_TMPDIR"; }

# stop_server: unmounts what this file mounted and stops the sshd it started.
stop_server() {
  local m
  for m in "$BATS_FILE_TMPDIR/mnt_a" "$BATS_FILE_TMPDIR/mnt_b" "$BATS_FILE_TMPDIR/mnt_c"; do
    if grep -qs " $m fuse" /proc/mounts; then
      "$FUSERMOUNT" -u "$m" 2>/dev/null || "$FUSERMOUNT" -u -z "$m" 2>/dev/null || true
    fi
  done
  if [ -s "$BATS_FILE_TMPDIR/sshd.pid" ]; then
    kill "$(cat "$BATS_FILE_TMPDIR/sshd.pid")" 2>/dev/null || true
    rm -f "$BATS_FILE_TMPDIR/sshd.pid"
  fi
}

# give_up REASON: every test of the file is skipped, saying why (a skip in
# setup_file itself fails the file in bats 1.8). 1, to end the preparation.
give_up() {
  export SSHFS_SKIP_REASON="sshfs test skipped: $1"
  return 1
}

port_in_use() { (: <"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# start_sshd: an sshd on a free loopback port with host and client keys of
# its own; PORT set. 1 when none would start.
start_sshd() {
  local d=$BATS_FILE_TMPDIR try i
  ssh-keygen -q -t ed25519 -N '' -f "$d/host_key" </dev/null || return 1
  ssh-keygen -q -t ed25519 -N '' -f "$d/client_key" </dev/null || return 1
  cp "$d/client_key.pub" "$d/authorized_keys"
  chmod 600 "$d/authorized_keys"
  [ "$(id -u)" -ne 0 ] || mkdir -p /run/sshd
  for try in 1 2 3 4 5 6 7 8; do
    PORT=$((20000 + RANDOM % 40000))
    port_in_use "$PORT" && continue
    cat > "$d/sshd_config" <<EOF
Port $PORT
ListenAddress 127.0.0.1
HostKey $d/host_key
AuthorizedKeysFile $d/authorized_keys
StrictModes no
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
PidFile none
Subsystem sftp internal-sftp
EOF
    "$SSHD" -D -e -f "$d/sshd_config" </dev/null >"$d/sshd.log" 2>&1 3>&- &
    echo $! > "$d/sshd.pid"
    for i in $(seq 50); do
      kill -0 "$(cat "$d/sshd.pid")" 2>/dev/null || break
      port_in_use "$PORT" && return 0
      sleep 0.1
    done
    stop_server
  done
  return 1
}

# mount_view DIR [OPTION...]: the served repository mounted at DIR; the host
# key must be ours, so nothing else listening on the port is taken for our sshd.
mount_view() {
  local dir=$1
  shift
  mkdir -p "$dir"
  sshfs -F /dev/null -p "$PORT" "$@" \
    -o "IdentityFile=$BATS_FILE_TMPDIR/client_key,IdentitiesOnly=yes,BatchMode=yes" \
    -o "StrictHostKeyChecking=yes,UserKnownHostsFile=$BATS_FILE_TMPDIR/known_hosts" \
    -o dir_cache=no "$(id -un)@127.0.0.1:$(SRV_DIR)" "$dir" \
    </dev/null >>"$BATS_FILE_TMPDIR/sshfs.log" 2>&1 3>&-
}

# prepare_server: sshd and the two mounts; 1 after give_up.
prepare_server() {
  SSHD=$(PATH="$PATH:/usr/sbin:/sbin" command -v sshd) || give_up "no sshd (package openssh-server)" || return 1
  command -v sshfs >/dev/null || give_up "no sshfs (package sshfs)" || return 1
  command -v ssh-keygen >/dev/null || give_up "no ssh-keygen" || return 1
  FUSERMOUNT=$(command -v fusermount3 || command -v fusermount) || give_up "no fusermount" || return 1
  [ -c /dev/fuse ] && [ -r /dev/fuse ] && [ -w /dev/fuse ] ||
    give_up "FUSE cannot be used here: /dev/fuse is missing or not usable by $(id -un)" || return 1
  unshare -u true 2>/dev/null ||
    give_up "unshare -u is not allowed here (no host name of a process's own)" || return 1

  mkdir -p "$(SRV_DIR)/HOBROOT"
  touch "$(SRV_DIR)/HOBROOT/history"
  start_sshd ||
    give_up "sshd would not start on the loopback address: $(tail -3 "$BATS_FILE_TMPDIR/sshd.log" 2>/dev/null)" ||
    return 1
  printf '[127.0.0.1]:%s %s\n' "$PORT" "$(cut -d' ' -f1,2 "$BATS_FILE_TMPDIR/host_key.pub")" \
    > "$BATS_FILE_TMPDIR/known_hosts"
  # The third view acts as a server without hard links.
  { mount_view "$BATS_FILE_TMPDIR/mnt_a" && mount_view "$BATS_FILE_TMPDIR/mnt_b" &&
    mount_view "$BATS_FILE_TMPDIR/mnt_c" -o disable_hardlink; } ||
    give_up "FUSE cannot be used here: sshfs failed: $(tail -3 "$BATS_FILE_TMPDIR/sshfs.log")" || return 1
  # Each view must show what the other writes.
  echo probe > "$BATS_FILE_TMPDIR/mnt_a/probe"
  [ "$(cat "$BATS_FILE_TMPDIR/mnt_b/probe" 2>/dev/null)" = probe ] ||
    give_up "the two sshfs mounts do not agree" || return 1
  rm "$BATS_FILE_TMPDIR/mnt_a/probe"
}

setup_file() {
  export SSHD FUSERMOUNT SSHFS_SKIP_REASON=
  prepare_server || stop_server
}

teardown_file() { stop_server; }

# Whatever a failed test left running, by the process numbers it noted.
teardown() {
  local pid
  for pid in $(cat "$BATS_TEST_TMPDIR/started" 2>/dev/null); do
    kill -KILL "$pid" 2>/dev/null || true
  done
}

# started PID...: notes processes for teardown.
started() { printf '%s\n' "$@" >> "$BATS_TEST_TMPDIR/started"; }

setup() {
  [ -z "$SSHFS_SKIP_REASON" ] || skip "$SSHFS_SKIP_REASON"
  export TZ=UTC LC_ALL=C
  unset HOBROOT RCSBIN EDITOR HOBREAD HOBIGNORE RCSINIT
  export TMPDIR="$BATS_TEST_TMPDIR"
  # make_archive writes on the server's disk.
  REPO=$(SRV_DIR)
  MNT_A="$BATS_FILE_TMPDIR/mnt_a"
  MNT_B="$BATS_FILE_TMPDIR/mnt_b"
  WA="$BATS_TEST_TMPDIR/host_a"
  WB="$BATS_TEST_TMPDIR/host_b"
  mkdir -p "$WA" "$WB"
  HOST_A=alpha ID_A=machine-a
  HOST_B=beta ID_B=machine-b
  # The module of this test: a directory of its own in the shared repository.
  MOD="m$BATS_TEST_NUMBER"
}

# host_exec HOST IDENTITY ROOT USER DIR COMMAND...: replaces the calling
# (sub)shell with COMMAND run in DIR on that host: its own host name and
# machine identity, that view of the repository, that user. exec all the way
# down, so that a process started with "host_exec ... &" has the number its
# lock records show.
host_exec() {
  local host=$1 id=$2 root=$3 user=$4 dir=$5
  shift 5
  cd "$dir" && exec unshare -u env HOB_MACHINE_IDENTITY="$id" HOBROOT="$root" LOGNAME="$user" \
    "$BASH" -c 'hostname "$0" && exec "$@"' "$host" "$@"
}
# exec_a DIR COMMAND...: host_exec on host A (user alice) in $WA/DIR; exec_b
# likewise on host B (user bob). on_a and on_b run it in a subshell.
exec_a() { local d=$1; shift; host_exec "$HOST_A" "$ID_A" "$MNT_A" alice "$WA/$d" "$@"; }
exec_b() { local d=$1; shift; host_exec "$HOST_B" "$ID_B" "$MNT_B" bob "$WB/$d" "$@"; }
on_a() { (exec_a "$@"); }
# host_c_run DIR COMMAND...: on host A, through the view without hard links.
host_c_run() {
  local d=$1
  shift
  (host_exec "$HOST_A" "$ID_A" "$BATS_FILE_TMPDIR/mnt_c" alice "$WA/$d" "$@")
}
on_b() { (exec_b "$@"); }

archive_of() { printf '%s/%s/RCS/%s' "$(SRV_DIR)" "$MOD" "$1"; }
head_of() { RCSINIT=-x rlog -h "$(archive_of "$1")" | sed -n 's/^head: //p'; }
has_symbol() { RCSINIT=-x rlog -h "$(archive_of "$1")" | grep -q "^	$2: "; }
text_of() { RCSINIT=-x co -q -p "$(archive_of "$1")"; }

# wait_for_text FILE TEXT [SECONDS]: until FILE holds TEXT (10 s by default).
wait_for_text() {
  local i
  for ((i = 0; i < ${3:-10} * 10; i++)); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "no '$2' in $1:" >&2
  cat "$1" >&2
  return 1
}

# Every line of the history log is a whole record.
history_all_whole() {
  local bad
  bad=$(grep -cvE '^[A-Za-z][0-9a-f]{8}(\|[^|]*){5}$' "$(SRV_DIR)/HOBROOT/history" || true)
  [ "$bad" -eq 0 ]
}

@test "sshfs: two hosts commit and update in one directory at once; nothing is lost, every history record is whole" {
  local f rounds=4
  for f in a1 a2 b1 b2; do make_archive "$MOD" "$f.c" "$f"$'\n'; done
  on_a . "$HOB_BIN" -Q checkout -d w "$MOD"
  on_b . "$HOB_BIN" -Q checkout -d w "$MOD"
  local before
  before=$(grep -c '^M' "$(SRV_DIR)/HOBROOT/history" || true)

  # worker HOST-FUNCTION LETTER: rounds of edit, commit, update.
  worker() {
    local on=$1 x=$2 i
    for ((i = 1; i <= rounds; i++)); do
      "$on" w sh -c "echo '$x$i' >> ${x}1.c && echo '$x$i' >> ${x}2.c" || return 1
      "$on" w "$HOB_BIN" -q commit -m "$x $i" "${x}1.c" "${x}2.c" || return 2
      "$on" w "$HOB_BIN" -Q update || return 3
    done
  }
  worker on_a a > "$BATS_TEST_TMPDIR/a.out" 2>&1 3>&- &
  local pa=$!
  started "$pa"
  worker on_b b > "$BATS_TEST_TMPDIR/b.out" 2>&1 3>&- &
  local pb=$!
  started "$pb"
  wait_for "$pa" 40
  [ "$EXIT" -eq 0 ] || { cat "$BATS_TEST_TMPDIR/a.out"; false; }
  wait_for "$pb" 40
  [ "$EXIT" -eq 0 ] || { cat "$BATS_TEST_TMPDIR/b.out"; false; }

  on_a w "$HOB_BIN" -Q update
  on_b w "$HOB_BIN" -Q update
  for f in a1 a2 b1 b2; do
    [ "$(head_of "$f.c")" = "1.$((rounds + 1))" ]
    local x=${f:0:1} expected i
    expected=$(printf '%s\n' "$f"; for ((i = 1; i <= rounds; i++)); do echo "$x$i"; done)
    [ "$(text_of "$f.c")" = "$expected" ]
    [ "$(cat "$WA/w/$f.c")" = "$expected" ]
    [ "$(cat "$WB/w/$f.c")" = "$expected" ]
  done
  run on_a w "$HOB_BIN" -q status
  [ "$status" -eq 0 ] && [[ "$output" != *Locally* && "$output" != *Needs* ]]
  # Every commit of both hosts is recorded, each record whole.
  history_all_whole
  [ "$(grep -c '^M[0-9a-f]\{8\}|alice|' "$(SRV_DIR)/HOBROOT/history")" -ge $((2 * rounds)) ]
  [ "$(grep -c '^M[0-9a-f]\{8\}|bob|' "$(SRV_DIR)/HOBROOT/history")" -ge $((2 * rounds)) ]
  [ "$(($(grep -c '^M' "$(SRV_DIR)/HOBROOT/history") - before))" -eq $((4 * rounds)) ]
  [ -z "$(find "$(SRV_DIR)/$MOD" -name '#hob*' -o -name '*.?fl' -o -name '*_')" ]
}

@test "sshfs: tag on one host and rtag on the other, of one directory at once: every tag reported is in its archive" {
  local f i files=(c1.c c2.c c3.c c4.c c5.c c6.c)
  for f in "${files[@]}"; do make_archive "$MOD" "$f" "$f"$'\n'; done
  on_a . "$HOB_BIN" -Q checkout -d w "$MOD"
  for i in 1 2 3; do
    on_a w "$HOB_BIN" tag "TA$i" > "$BATS_TEST_TMPDIR/a.out" 2>&1 3>&- &
    local pa=$!
  started "$pa"
    on_b . "$HOB_BIN" rtag "TB$i" "$MOD" > "$BATS_TEST_TMPDIR/b.out" 2>&1 3>&- &
    local pb=$!
  started "$pb"
    wait_for "$pa" 20
    [ "$EXIT" -eq 0 ] || { cat "$BATS_TEST_TMPDIR/a.out"; false; }
    wait_for "$pb" 20
    [ "$EXIT" -eq 0 ] || { cat "$BATS_TEST_TMPDIR/b.out"; false; }
    # tag names each file it tagged; each of them holds the tag.
    [ "$(grep -c '^T ' "$BATS_TEST_TMPDIR/a.out")" -eq ${#files[@]} ]
    while read -r _ f; do has_symbol "$f" "TA$i"; done < <(grep '^T ' "$BATS_TEST_TMPDIR/a.out")
    for f in "${files[@]}"; do has_symbol "$f" "TA$i" && has_symbol "$f" "TB$i"; done
  done
}

# start_blocked_commit: a commit of a.c on host A whose ci waits until it is
# killed, holding the directory's write lock; its process number in $PID once
# ci runs.
start_blocked_commit() {
  local bin="$BATS_TEST_TMPDIR/bin"
  fake_rcs_bin "$bin" ci "echo \$\$ > '$BATS_TEST_TMPDIR/ci.pid'; exec sleep 600"
  echo mine >> "$WA/w/a.c"
  exec_a w env RCSBIN="$bin" "$HOB_BIN" commit -m edit a.c \
    > "$BATS_TEST_TMPDIR/blocked.out" 2>&1 3>&- &
  PID=$!
  started "$PID"
  local i
  for i in $(seq 100); do
    [ -s "$BATS_TEST_TMPDIR/ci.pid" ] && break
    sleep 0.1
  done
  [ -s "$BATS_TEST_TMPDIR/ci.pid" ]
  started "$(cat "$BATS_TEST_TMPDIR/ci.pid")"
}

@test "sshfs: a commit killed on one host: the other host waits and names it; the first host's next command clears it" {
  make_archive "$MOD" a.c $'a\n'
  make_archive "$MOD" b.c $'b\n'
  on_a . "$HOB_BIN" -Q checkout -d w "$MOD"
  on_b . "$HOB_BIN" -Q checkout -d w "$MOD"
  start_blocked_commit
  kill -KILL "$PID"
  kill -KILL "$(cat "$BATS_TEST_TMPDIR/ci.pid")" || true
  wait "$PID" || true
  local dead=$PID
  [ -d "$(SRV_DIR)/$MOD/#hoblock" ]

  echo theirs >> "$WB/w/b.c"
  on_b w "$HOB_BIN" -q commit -m b b.c > "$BATS_TEST_TMPDIR/b.out" 2>&1 3>&- &
  local pb=$!
  started "$pb"
  wait_for_text "$BATS_TEST_TMPDIR/b.out" "waiting for"
  wait_for_text "$BATS_TEST_TMPDIR/b.out" "lock $MNT_B/$MOD/#hoblock: process $dead on host $HOST_A"
  ! grep -q "removed stale lock" "$BATS_TEST_TMPDIR/b.out"
  [ -d "$(SRV_DIR)/$MOD/#hoblock" ]
  [ "$(head_of b.c)" = 1.1 ]

  run on_a w "$HOB_BIN" -q update
  [[ "$output" == *"removed stale lock $MNT_A/$MOD/#hoblock (process $dead on host $HOST_A no longer runs)"* ]]
  wait_for "$pb" 20
  [ "$EXIT" -eq 0 ]
  [ "$(head_of b.c)" = 1.2 ]
  [ "$(text_of b.c)" = $'b\ntheirs' ]
  # A's edit, never checked in, is still there to commit.
  grep -qx mine "$WA/w/a.c"
  on_a w "$HOB_BIN" -q commit -m edit a.c
  [ "$(text_of a.c)" = $'a\nmine' ]
}

@test "sshfs: two machines of one host name: a live lock is never cleared; a commit that did not store its change does not claim it did" {
  HOST_B=$HOST_A
  make_archive "$MOD" a.c $'a\n'
  make_archive "$MOD" b.c $'b\n'
  on_a . "$HOB_BIN" -Q checkout -d w "$MOD"
  on_b . "$HOB_BIN" -Q checkout -d w "$MOD"
  start_blocked_commit

  # B, of the same name, commits in the same directory: it waits for A's live
  # lock and names it as another machine's.
  echo theirs >> "$WB/w/b.c"
  on_b w "$HOB_BIN" -q commit -m b b.c > "$BATS_TEST_TMPDIR/b.out" 2>&1 3>&- &
  local pb=$!
  started "$pb"
  wait_for_text "$BATS_TEST_TMPDIR/b.out" "lock $MNT_B/$MOD/#hoblock: process $PID on another machine named $HOST_A"
  ! grep -q "removed stale lock" "$BATS_TEST_TMPDIR/b.out"
  [ -d "$(SRV_DIR)/$MOD/#hoblock" ]
  kill -0 "$pb"

  # A's check-in fails: A says so, its file stays modified; then B gets in.
  kill -KILL "$(cat "$BATS_TEST_TMPDIR/ci.pid")"
  wait_for "$PID" 20
  [ "$EXIT" -ne 0 ]
  grep -q "could not check in a.c" "$BATS_TEST_TMPDIR/blocked.out"
  [ "$(head_of a.c)" = 1.1 ]
  grep -qx mine "$WA/w/a.c"
  [ "$(grep "^/a.c/" "$WA/w/HOB/Entries" | cut -d/ -f3)" = 1.1 ]
  ! grep -q '^M[0-9a-f]\{8\}|alice|[^|]*|'"$MOD"'|' "$(SRV_DIR)/HOBROOT/history"
  wait_for "$pb" 20
  [ "$EXIT" -eq 0 ]
  [ "$(text_of b.c)" = $'b\ntheirs' ]
  run on_a w "$HOB_BIN" status a.c
  [[ "$output" == *"Status: Locally Modified"* ]]
  history_all_whole
}

@test "sshfs: through a mount without hard links, import, add and commit, remove and re-add put their archives in place" {
  local mnt_c="$BATS_FILE_TMPDIR/mnt_c"
  # The view refuses hard links, and renames that refuse to replace.
  echo x > "$mnt_c/link_probe"
  ! ln "$mnt_c/link_probe" "$mnt_c/link_probe2" 2>/dev/null
  rm "$mnt_c/link_probe"

  mkdir -p "$WA/src/sub"
  echo v > "$WA/src/v.c"
  echo s > "$WA/src/sub/s.c"
  run host_c_run src "$HOB_BIN" -q import -m drop "$MOD" V R1
  [ "$status" -eq 0 ]
  [ "$output" = "N $MOD/v.c
N $MOD/sub/s.c

No conflicts created by this import" ]
  [ "$(text_of v.c)" = v ]

  host_c_run . "$HOB_BIN" -Q checkout -d w "$MOD"
  echo n > "$WA/w/n.c"
  host_c_run w "$HOB_BIN" -Q add n.c
  host_c_run w "$HOB_BIN" -q commit -m new n.c
  [ "$(text_of n.c)" = n ]
  rm "$WA/w/v.c"
  host_c_run w "$HOB_BIN" -Q remove v.c
  host_c_run w "$HOB_BIN" -q commit -m gone v.c
  [ -f "$(SRV_DIR)/$MOD/RCS/Attic/v.c" ] && [ ! -e "$(archive_of v.c)" ]
  echo back > "$WA/w/v.c"
  host_c_run w "$HOB_BIN" -Q add v.c
  host_c_run w "$HOB_BIN" -q commit -m back v.c
  [ "$(text_of v.c)" = back ] && [ ! -e "$(SRV_DIR)/$MOD/RCS/Attic/v.c" ]
  [ -z "$(find "$(SRV_DIR)/$MOD" -name '#hob*' -o -name '*.?fl' -o -name '*_')" ]
}
