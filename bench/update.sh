#!/usr/bin/env bash
# Update benchmark: a working tree of FILES files in DIRS directories, and
# 1% of the files changed in the repository since its checkout (checked in
# by hand, once per directory, and the same change committed to Subversion).
# `hob update` of the tree beside `svn update` of a Subversion working copy
# of the same files. Then another 1% changed and hob's update of it under
# strace, counting its child processes.
#
#   bench/update.sh [FILES] [DIRS]      (defaults 2000 and 40)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
files=${1:-2000}
dirs=${2:-40}
op="update 1%"

bench_build_tree "$files" "$dirs"
bench_svn_repository
for i in "${!hob_bins[@]}"; do bench_checkout "${hob_bins[i]}" "$scratch/w$i" proj; done
"${svn[@]}" checkout "$svn_url/proj" "$scratch/w-svn"
"${svn[@]}" checkout "$svn_url/proj" "$scratch/w-svn-edit"
(cd "$scratch/src/proj" && find . -name '*.c' | sed 's|^\./||' | sort) > "$scratch/all-files"

# change_repository OFFSET LINE: of every hundred files, the one at OFFSET
# gets a change at line LINE, checked in to the archives (rcs -l and ci -u
# once per directory, on the plain copy of the files) and committed to
# Subversion. Writes the files changed to SCRATCH/changed.
change_repository() {
  local offset=$1 line=$2 f d a
  awk -v o="$offset" 'NR % 100 == o' "$scratch/all-files" > "$scratch/changed"
  (cd "$scratch/src/proj" && bench_modify "$line" $(cat "$scratch/changed"))
  for d in $(sed 's|/[^/]*$||' "$scratch/changed" | sort -u); do
    local archives=() pairs=()
    for f in $(grep "^$d/" "$scratch/changed"); do
      a=$repo/proj/$d/RCS/${f##*/}
      archives+=("$a")
      pairs+=("$a" "$scratch/src/proj/$f")
    done
    RCSINIT=-x rcs -q -l "${archives[@]}" </dev/null
    RCSINIT=-x ci -q -u -f -mchange "${pairs[@]}" </dev/null
  done
  chmod u+w "$scratch/src/proj"/*/*.c
  (cd "$scratch/w-svn-edit" && bench_modify "$line" $(cat "$scratch/changed") &&
     "${svn[@]}" commit -m change)
}

# check_updated DIR: the working tree DIR holds the same files as the plain
# copy.
check_updated() {
  diff -r -q -x HOB -x .svn "$scratch/src/proj" "$1" > /dev/null ||
    { echo "update.sh: $1 is not up to date" >&2; exit 1; }
}

change_repository 1 30
changed=$(wc -l < "$scratch/changed")
bench_title "$op" "update of $files files in $dirs directories, $changed changed in the repository"
bench_target "$op" "svn update" 0.8
for i in "${!hob_bins[@]}"; do
  cd "$scratch/w$i/proj"
  measure "$op" "${hob_labels[i]}" "${hob_bins[i]}" -q update
  check_updated "$scratch/w$i/proj"
done
cd "$scratch/w-svn"
measure "$op" "svn update" "${svn[@]}" update
check_updated "$scratch/w-svn"

change_repository 51 10
for i in "${!hob_bins[@]}"; do
  cd "$scratch/w$i/proj"
  count_children "$op" "${hob_labels[i]}" "$changed" "$dirs" "${hob_bins[i]}" -q update
  check_updated "$scratch/w$i/proj"
done

bench_report "$op"
