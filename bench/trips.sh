#!/usr/bin/env bash
# Round-trip benchmark: how many file-system operations on the repository
# each command makes, counted under strace. On a network file system (sshfs,
# NFS) every one of them can be a request to the server, so their number,
# not the CPU, decides how long a command takes there.
#
# Three trees (F files in D directories, 2F in D, F in 5D) give, by
# difference, the operations per file, per directory and per run; hob's own
# operations and those of the RCS programs it runs (co, ci, rcs ...) are
# counted apart. Commands: checkout, status and update with no change,
# commit of a change to every file, and update that brings in every file's
# new revision.
#
# Counted: calls that name a path under the repository (open, stat, mkdir,
# unlink, rename, ...) or use a descriptor open on one (read, write, close,
# getdents, fstat, ...): `strace -f -y -e trace=file,desc`. Then, where sshfs
# and /dev/fuse can be used, the same commands once more with the repository
# mounted through sshfs, counting the requests its SFTP server answers.
#
#   bench/trips.sh [F] [D]      (defaults 100 and 4)
#   HOB_BIN=build/hob HOB_BIN_BEFORE=/path/to/old/hob bench/trips.sh
set -euo pipefail
source "$(dirname "$0")/lib.sh"
files=${1:-100}
dirs=${2:-4}

if ! command -v strace > /dev/null; then
  if [ "$(id -u)" = 0 ] && command -v apt-get > /dev/null; then
    echo "Installing strace..."
    apt-get install -y -qq strace > /dev/null 2>&1 || true
  fi
  if ! command -v strace > /dev/null; then
    echo "trips.sh: skipped: strace is not installed (apt-get install strace)"
    exit 0
  fi
fi

# The trees: name files dirs.
trees=("small $files $dirs" "long $((files * 2)) $dirs" "wide $files $((dirs * 5))")
for t in "${trees[@]}"; do
  read -r name f d <<< "$t"
  bench_build_tree "$f" "$d" "$name"
done

# Each binary gets a copy of the repository of its own, so that both commit
# the same change to the same archives.
for i in "${!hob_bins[@]}"; do cp -a "$repo" "$scratch/repo$i"; done

counts=$scratch/counts
: > "$counts"

# count_ops OP TREE PARTY ROOT COMMAND...: runs COMMAND under strace and
# records its operations on the repository at ROOT: hob's own (the first
# process) and those of its children (every other process). A read or write
# counts by its descriptor only, never by the bytes it moves.
count_ops() {
  local op=$1 tree=$2 party=$3 log=$scratch/trips.log root=$4
  shift 4
  if ! strace -f -y "${strace_filter[@]}" -o "$log" -e trace=file,desc "$@" > /dev/null 2> "$scratch/trips.err" < /dev/null; then
    echo "bench: $party failed in $op under strace:" >&2
    cat "$scratch/trips.err" >&2
    exit 1
  fi
  awk -v root="$root/" -v op="$op" -v tree="$tree" -v party="$party" '
    NR == 1 { main = $1 }
    { pids[$1] = 1 }
    / resumed>/ || / execve\(/ { next }
    {
      line = $0
      if (match(line, /^[0-9]+ +(read|write|pread64|pwrite64|readv|writev)\(/)) sub(/>, ".*/, ">", line)
      if (index(line, "<" root) || index(line, "\"" root)) { if ($1 == main) own++; else child++ }
    }
    END {
      n = 0; for (p in pids) n++
      printf "%s\t%s\t%s\t%d\t%d\t%d\n", op, tree, party, own, child, n - 1
    }' "$log" >> "$counts"
}

# run_commands COUNTER WHAT WORKDIR MODULE LABEL BIN: checkout, status and
# update with nothing changed, a commit of every file, and an update of a
# second working directory that brings every file, each counted by COUNTER
# (count_ops with the repository, count_requests with the SFTP log as WHAT).
run_commands() {
  local counter=$1 what=$2 w=$3 name=$4 label=$5 bin=$6
  mkdir -p "$w" "$w-behind"
  (cd "$w" && "$counter" checkout "$name" "$label" "$what" "$bin" -Q checkout "$name")
  (cd "$w-behind" && "$bin" -Q checkout "$name" > /dev/null)
  cd "$w/$name"
  "$counter" "status, no change" "$name" "$label" "$what" "$bin" -q status
  "$counter" "update, no change" "$name" "$label" "$what" "$bin" -q update
  find . -name '*.c' -exec sed -i '3s/$/ (changed)/' {} +
  "$counter" "commit, every file" "$name" "$label" "$what" "$bin" -q commit -m change
  cd "$w-behind/$name"
  "$counter" "update, every file new" "$name" "$label" "$what" "$bin" -q update
}

for i in "${!hob_bins[@]}"; do
  bin=${hob_bins[i]} label=${hob_labels[i]} root=$scratch/repo$i
  export HOBROOT=$root
  for t in "${trees[@]}"; do
    read -r name f d <<< "$t"
    run_commands count_ops "$root" "$scratch/w$i-$name" "$name" "$label" "$bin"
  done
done

# The same commands on the repository mounted through sshfs, counting the
# requests the SFTP server answers (all processes together: the server can't
# tell hob from its children). A stand-in for ssh runs the local SFTP server
# with its request log, so no ssh server or key is needed.
sftp_server=
for s in /usr/lib/openssh/sftp-server /usr/libexec/openssh/sftp-server /usr/lib/sftp-server; do
  [ -x "$s" ] && sftp_server=$s && break
done
unmount_all() {
  local m
  for m in "$scratch"/mnt*; do
    [ -d "$m" ] && { fusermount3 -u "$m" 2> /dev/null || fusermount -u "$m" 2> /dev/null || umount "$m" 2> /dev/null || true; }
  done
  rm -rf "$scratch"
}
trap unmount_all EXIT
sshfs_ok=
if ! command -v sshfs > /dev/null; then
  echo "trips.sh: sshfs part skipped: sshfs is not installed (apt-get install sshfs)"
elif [ -z "$sftp_server" ]; then
  echo "trips.sh: sshfs part skipped: no sftp-server (apt-get install openssh-sftp-server)"
elif ! [ -c /dev/fuse ]; then
  echo "trips.sh: sshfs part skipped: no /dev/fuse"
else
  printf '#!/bin/sh\nexec %s -e -l DEBUG3 2>> "$SFTP_LOG"\n' "$sftp_server" > "$scratch/fake-ssh"
  chmod +x "$scratch/fake-ssh"
  sshfs_ok=1
  for i in "${!hob_bins[@]}"; do
    rm -rf "$scratch/repo-s$i"
    cp -a "$repo" "$scratch/repo-s$i"
    mkdir "$scratch/mnt$i"
    : > "$scratch/sftp$i.log"
    # dir_cache=no: as a shared repository must be mounted (a cached listing
    # hides other machines' new files and released locks).
    if ! SFTP_LOG=$scratch/sftp$i.log sshfs -o "ssh_command=$scratch/fake-ssh,dir_cache=no" \
      "localhost:$scratch/repo-s$i" "$scratch/mnt$i" 2> "$scratch/sshfs.err"; then
      echo "trips.sh: sshfs part skipped: the mount failed: $(cat "$scratch/sshfs.err")"
      sshfs_ok=
      break
    fi
  done
fi

# sftp_requests LOG: how many requests LOG holds.
sftp_requests() { grep -E '^debug[0-9]: request [0-9]+: ' "$1" | grep -vc ': sent' || true; }

# count_requests OP TREE PARTY LOG COMMAND...: the requests COMMAND made.
count_requests() {
  local op=$1 tree=$2 party=$3 log=$4 before
  shift 4
  before=$(sftp_requests "$log")
  if ! "$@" > /dev/null 2> "$scratch/trips.err" < /dev/null; then
    echo "bench: $party failed in $op over sshfs:" >&2
    cat "$scratch/trips.err" >&2
    exit 1
  fi
  printf '%s\t%s\t%s\t%d\t0\t0\n' "$op" "$tree" "$party" $(($(sftp_requests "$log") - before)) >> "$scratch/requests"
}

: > "$scratch/requests"
if [ -n "$sshfs_ok" ]; then
  # The copies' archives are seconds old, and hob keeps an archive's header
  # in HOB/Archives only once it is two seconds older than the command's
  # read lock; a team's archives are mostly older than that.
  sleep 3
  for i in "${!hob_bins[@]}"; do
    bin=${hob_bins[i]} label=${hob_labels[i]} log=$scratch/sftp$i.log
    export HOBROOT=$scratch/mnt$i
    for t in "${trees[@]}"; do
      read -r name f d <<< "$t"
      run_commands count_requests "$log" "$scratch/m$i-$name" "$name" "$label" "$bin"
    done
  done
  cd "$scratch"
fi

# The fit: per file = (long - small) / F, per directory = (wide - small) /
# 4D, per run = what is left of small.
# report FILE TITLE FIRST SECOND: the table of FILE's counts.
report() {
  echo
  echo "$2"
  awk -F'\t' -v files="$files" -v dirs="$dirs" -v labels="${hob_labels[*]}" -v first="$3" -v second="$4" '
  { key = $1 SUBSEP $3; own[key, $2] = $4; child[key, $2] = $5
    if (!($1 in seen)) { seen[$1] = 1; ops[++nops] = $1 } }
  function fit(a, key,   s, l, w, pf, pd) {
    s = a[key, "small"]; l = a[key, "long"]; w = a[key, "wide"]
    pf = (l - s) / files; pd = (w - s) / (4 * dirs)
    return sprintf("%8.2f %8.2f %8.1f %7d", pf, pd, s - pf * files - pd * dirs, s)
  }
  END {
    nl = split(labels, label, " ")
    line = sprintf("%-24s %-7s | %-35s", "", "", first)
    if (second != "") line = line sprintf(" | %-35s", second)
    print line
    line = sprintf("%-24s %-7s | %8s %8s %8s %7s", "command", "binary", "per file", "per dir", "per run", "total")
    if (second != "") line = line sprintf(" | %8s %8s %8s %7s", "per file", "per dir", "per run", "total")
    print line
    for (i = 1; i <= nops; i++)
      for (k = 1; k <= nl; k++) {
        key = ops[i] SUBSEP label[k]
        line = sprintf("%-24s %-7s | %s", ops[i], label[k], fit(own, key))
        if (second != "") line = line " | " fit(child, key)
        print line
      }
  }' "$1"
}

echo
echo "Per file and per directory from trees of $files files in $dirs directories, $((files * 2))"
echo "in $dirs and $files in $((dirs * 5)); per run: what is left; total: the first tree."
report "$counts" "File-system calls on the repository (strace -f -y -e trace=file,desc)" \
  "hob itself" "the RCS programs it ran"
if [ -n "$sshfs_ok" ]; then
  report "$scratch/requests" "Requests to the SFTP server, the repository mounted through sshfs (dir_cache=no)" \
    "all processes" ""
fi
