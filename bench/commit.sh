#!/usr/bin/env bash
# Commit benchmark: FILES files of one directory, checked out and all
# modified, committed by one `hob -q commit`, beside the same work done by
# hand with one run each of `rcs -l`, `ci` and `co` for the directory, a
# Subversion commit and a git commit of the same change. Then a second
# change committed by hob under strace, counting its child processes.
# hob's wall time includes its wait of up to a second, before it exits, for
# the clock to leave the second in which it registered the last working file
# (so that an edit made at once cannot keep an unchanged time stamp).
#
#   bench/commit.sh [FILES]      (default 100)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
files=${1:-100}
op=commit

bench_build_tree "$files" 0
bench_git_repository
bench_svn_repository
bench_title $op "commit of $files modified files in one directory"
bench_target $op "rcs -l, ci, co per dir" 2
bench_target $op "svn commit" 1.5
# Every party works on its own copy of the untouched archives.
cp -a "$repo" "$scratch/pristine"

# check_all_committed ARCHIVES HEAD: every archive in the directory
# ARCHIVES has the revision HEAD at its head.
check_all_committed() {
  local done
  done=$(RCSINIT=-x rlog -h "$1"/* </dev/null | grep -c "^head: $2\$")
  [ "$done" -eq "$files" ] || { echo "commit.sh: only $done of $files files committed in $1" >&2; exit 1; }
}

for i in "${!hob_bins[@]}"; do
  cp -a "$scratch/pristine" "$scratch/repo$i"
  export HOBROOT=$scratch/repo$i
  bench_checkout "${hob_bins[i]}" "$scratch/w$i" proj
  cd "$scratch/w$i/proj"
  bench_modify 20 f*.c
  measure $op "${hob_labels[i]}" "${hob_bins[i]}" -q commit -m msg
  check_all_committed "$HOBROOT/proj/RCS" 1.2
  bench_modify 25 f*.c
  count_children $op "${hob_labels[i]}" "$files" 1 "${hob_bins[i]}" -q commit -m msg
  check_all_committed "$HOBROOT/proj/RCS" 1.3
done

# By hand: lock, check in and check out the directory's files, one run each.
cp -a "$scratch/pristine" "$scratch/repo-rcs"
archives=("$scratch/repo-rcs/proj/RCS"/*)
pairs=()
for a in "${archives[@]}"; do pairs+=("$a" "${a##*/}"); done
mkdir "$scratch/w-rcs" && cd "$scratch/w-rcs"
RCSINIT=-x co -q "${pairs[@]}"
bench_modify 20 f*.c
by_hand() {
  RCSINIT=-x rcs -q -l "${archives[@]}"
  RCSINIT=-x ci -q -f -mmsg "${pairs[@]}"
  RCSINIT=-x co -q "${pairs[@]}"
}
measure $op "rcs -l, ci, co per dir" by_hand
check_all_committed "$scratch/repo-rcs/proj/RCS" 1.2

"${svn[@]}" checkout "$svn_url/proj" "$scratch/w-svn"
cd "$scratch/w-svn" && bench_modify 20 f*.c
measure $op "svn commit" "${svn[@]}" commit -m msg
[ "$("${svn[@]}" status | wc -l)" -eq 0 ] || { echo "commit.sh: svn left changes" >&2; exit 1; }

cd "$scratch/git/proj" && bench_modify 20 f*.c
measure $op "git commit -a" "${git[@]}" commit -q -a -m msg

bench_report $op
