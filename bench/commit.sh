#!/usr/bin/env bash
# Commit benchmark: FILES files of one directory, checked out with hob and
# all modified, committed by one `hob -q commit`, beside the floor of this
# design (`rcs -l`, `ci` and `co` per file, run by hand on a copy of the same
# archives). Prints wall and CPU times (user + system, children included:
# the CPU figures hold up better on a busy machine) and the ratios hob/floor.
# hob's wall time includes its wait of up to a second, before it exits, for
# the clock to leave the second in which it registered the last working file
# (so that an edit made at once cannot keep an unchanged time stamp).
#
#   bench/commit.sh [FILES]      (default 100)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
hob=${HOB_BIN:-$top/build/hob}
files=${1:-100}
export TZ=UTC LC_ALL=C LOGNAME=bench
unset RCSBIN RCSINIT EDITOR HOBREAD HOBIGNORE

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
repo=$scratch/repo
mkdir -p "$repo/HOBROOT" "$repo/proj/RCS" "$scratch/src"
touch "$repo/HOBROOT/history"
export HOBROOT=$repo

echo "Building $files archives..."
for f in $(seq -w 1 "$files"); do
  seq 1 40 | sed "s/^/line of file $f: /" > "$scratch/src/f$f.c"
done
(cd "$scratch/src" && ln -s "$repo/proj/RCS" RCS && RCSINIT=-x ci -q -t-bench -minitial ./*.c </dev/null)

# The floor works on its own copy of the untouched archives.
mkdir -p "$scratch/floor_repo/proj"
cp -a "$repo/proj/RCS" "$scratch/floor_repo/proj/RCS"

# Every file gets a changed line in the middle.
modify_all() { for file in f*.c; do sed -i '20s/$/ (changed)/' "$file"; done; }

# timed FILE COMMAND...: runs COMMAND and writes "WALL CPU" to FILE.
timed() {
  local out=$1 TIMEFORMAT='%R %U %S'
  shift
  { time "$@" 2>&3; } 3>&2 2> "$out.raw"
  awk '{ printf "%s %.3f\n", $1, $2 + $3 }' "$out.raw" > "$out"
}

# check_all_committed DIR: every archive in DIR has the new revision.
check_all_committed() {
  local done
  done=$(RCSINIT=-x rlog -h "$1"/* </dev/null | grep -c '^head: 1\.2$')
  [ "$done" -eq "$files" ] || { echo "only $done of $files files committed in $1" >&2; exit 1; }
}

# hob
cd "$scratch" && "$hob" -Q checkout -d w1 proj
cd "$scratch/w1" && modify_all
# ci reports every file on standard error; shown only when hob fails.
timed "$scratch/hob.time" "$hob" -q commit -m msg > /dev/null 2> "$scratch/hob.err" ||
  { cat "$scratch/hob.err" >&2; exit 1; }
read -r hob_wall hob_cpu < "$scratch/hob.time"
check_all_committed "$repo/proj/RCS"

# The floor: lock, check in and check out each file by hand.
mkdir "$scratch/w2" && cd "$scratch/w2"
for a in "$scratch/floor_repo/proj/RCS"/*; do
  RCSINIT=-x co -q "$a" "${a##*/}" </dev/null
done
modify_all
floor() {
  local a file
  for a in "$scratch/floor_repo/proj/RCS"/*; do
    file=${a##*/}
    RCSINIT=-x rcs -q -l "$a" </dev/null
    RCSINIT=-x ci -q -f -mmsg "$a" "$file" </dev/null
    RCSINIT=-x co -q "$a" "$file" </dev/null
  done
}
timed "$scratch/floor.time" floor
read -r floor_wall floor_cpu < "$scratch/floor.time"
check_all_committed "$scratch/floor_repo/proj/RCS"

printf 'files %d in one directory, all modified\n' "$files"
printf '                    wall (s)   CPU (s)\n'
printf 'hob commit          %8.3f  %8.3f\n' "$hob_wall" "$hob_cpu"
printf 'rcs -l, ci, co      %8.3f  %8.3f   (the floor)\n' "$floor_wall" "$floor_cpu"
printf 'hob/floor           %8.3f  %8.3f\n' "$(echo "$hob_wall / $floor_wall" | bc -l)" \
  "$(echo "$hob_cpu / $floor_cpu" | bc -l)"
