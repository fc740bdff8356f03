# Shared setup for the command tests: a scratch repository made with the real
# RCS programs, and the hob binary under test.

HOB_BIN=${HOB_BIN:-$BATS_TEST_DIRNAME/../../build/hob}

common_setup() {
  export TZ=UTC LC_ALL=C LOGNAME=tester
  unset HOBROOT RCSBIN EDITOR HOBREAD HOBIGNORE RCSINIT
  export TMPDIR="$BATS_TEST_TMPDIR"
  REPO="$BATS_TEST_TMPDIR/repo"
  mkdir -p "$REPO/HOBROOT"
  export HOBROOT="$REPO"
  WORK="$BATS_TEST_TMPDIR/work"
  mkdir -p "$WORK"
  cd "$WORK"
}

hob() { "$HOB_BIN" "$@"; }

# make_archive DIR FILE TEXT [CI-OPTIONS...]: checks TEXT in as a new revision
# of REPO/DIR/RCS/FILE (creating the archive on first use).
make_archive() {
  local dir=$1 file=$2 text=$3
  shift 3
  local src="$BATS_TEST_TMPDIR/src.$$"
  mkdir -p "$REPO/$dir/RCS" "$src"
  printf '%s' "$text" > "$src/$file"
  ln -sfn "$REPO/$dir/RCS" "$src/RCS"
  # "./" keeps a name that starts with '-' from being read as an option.
  (cd "$src" && RCSINIT=-x ci -q -f -t-"$file" -m"rev of $file" "$@" "./$file" </dev/null) ||
    return 1
  rm -rf "$src"
}

# Lines of $output as an array, for exact comparisons.
output_lines() { printf '%s\n' "$output"; }

# make_workdir DIR REPO-SUBDIR: an empty working directory for REPO/REPO-SUBDIR,
# made the way checkout makes one (HOB/Reposit.ory and an empty HOB/Entries).
make_workdir() {
  mkdir -p "$1/HOB"
  printf '%s\n' "$REPO/$2" > "$1/HOB/Reposit.ory"
  : > "$1/HOB/Entries"
}

# commit_revision DIR FILE TEXT [CI-OPTIONS...]: checks TEXT in as the next
# revision of the existing archive REPO/DIR/RCS/FILE. The head is locked
# first; LOCK=REV locks that revision instead (with -rBRANCH, a new branch).
commit_revision() {
  local dir=$1 file=$2 text=$3
  shift 3
  local src="$BATS_TEST_TMPDIR/src.$$"
  mkdir -p "$src"
  printf '%s' "$text" > "$src/$file"
  ln -sfn "$REPO/$dir/RCS" "$src/RCS"
  (cd "$src" && RCSINIT=-x rcs -q -l${LOCK:-} "./$file" &&
    RCSINIT=-x ci -q -f -m"rev of $file" "$@" "./$file" </dev/null) || return 1
  rm -rf "$src"
}

# checkout_workdir DIR REPO-SUBDIR: a working directory for REPO/REPO-SUBDIR
# made by a real, quiet `hob checkout` (subdirectories included). A repository
# directory without archives gives a working directory with empty Entries.
checkout_workdir() {
  "$HOB_BIN" -Q checkout -d "$1" "$2"
}

# fake_rcs_bin DIR PROGRAM SCRIPT: DIR holds links to the real RCS programs,
# except PROGRAM, which is a shell script with the body SCRIPT ("" leaves
# PROGRAM out altogether). Point RCSBIN at DIR to use it.
fake_rcs_bin() {
  local dir=$1 program=$2 script=$3 real
  mkdir -p "$dir"
  for real in co ci rcs rlog rcsdiff rcsmerge; do
    [ "$real" = "$program" ] && continue
    ln -sfn "$(command -v "$real")" "$dir/$real"
  done
  if [ -n "$script" ]; then
    printf '#!/bin/sh\n%s\n' "$script" > "$dir/$program"
    chmod +x "$dir/$program"
  fi
}

# wait_for PID SECONDS: waits for PID to end and sets EXIT to its status; a
# process still running after SECONDS is killed and the call fails.
wait_for() {
  local pid=$1 tenths=$(($2 * 10)) i
  for ((i = 0; i < tenths; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    echo "process $pid did not end" >&2
    return 1
  fi
  EXIT=0
  wait "$pid" || EXIT=$?
}

# usage_option_letters: the option letters of the usage text on standard
# input, one per line, sorted: -X, groups such as [-ANPQ] and -[rD] (the
# placeholders of history's first line, [-report] [-flags] [-options], are
# words, not letters).
usage_option_letters() {
  grep -oE '(^|[][ 	|])-(\[[A-Za-z]+\]|[A-Za-z]+)' |
    sed -E 's/^[][ 	|]?-//; s/[][]//g' |
    grep -vxE 'report|flags|options' |
    fold -w1 | sort -u
}

# runs_of PROGRAM: the "-> system(...)" lines of the trace in $stderr that
# run PROGRAM.
runs_of() {
  printf '%s\n' "$stderr" | grep -F -e "-> system('$1'" || true
}

# damage_archive ARCHIVE: cuts the archive off inside its first revision text.
# Its header still reads, so hob takes it for a good archive, but every RCS
# program gives up on it ("unexpected end of file").
damage_archive() {
  local at
  at=$(grep -b -m1 -x 'text' "$1" | cut -d: -f1)
  [ -n "$at" ] || return 1
  chmod u+w "$1"
  truncate -s $((at + 7)) "$1"
}

# The lines of HOB/Entries without their time stamps, sorted:
# /NAME/REV/OPTIONS/STICKY.
entries_without_times() {
  awk -F/ '{ printf "/%s/%s/%s/%s\n", $2, $3, $5, $6 }' "${1:-.}/HOB/Entries" | sort
}
