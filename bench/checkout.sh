#!/usr/bin/env bash
# Checkout benchmark: a full checkout of FILES files in DIRS directories by
# hob, beside the same co runs done once per directory by hand (one co of
# all the directory's archives; on Debian co is a shell script that runs sed
# and rcs), git clone and a Subversion checkout from a file:// repository.
# Then hob's checkout again under strace, counting its child processes. Last,
# an export of a tag of the same files beside `git archive | tar -x`.
#
#   bench/checkout.sh [FILES] [DIRS]      (defaults 2000 and 40)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
files=${1:-2000}
dirs=${2:-40}
op=checkout

bench_build_tree "$files" "$dirs"
bench_git_repository
bench_svn_repository
bench_title $op "checkout of $files files in $dirs directories"
bench_target $op "co once per directory" 1.5
bench_target $op "git clone" 1.0
bench_target $op "svn checkout" 0.3

co_per_directory() {
  local d a args
  while read -r d; do
    mkdir -p "$scratch/w-co/proj/$d"
    args=()
    for a in "$repo/proj/$d/RCS"/*; do args+=("$a" "$scratch/w-co/proj/$d/${a##*/}"); done
    RCSINIT=-x co -q "${args[@]}"
  done < "$scratch/dirs"
}
bench_dirs proj > "$scratch/dirs"

for i in "${!hob_bins[@]}"; do
  mkdir "$scratch/w$i" && cd "$scratch/w$i"
  measure $op "${hob_labels[i]}" "${hob_bins[i]}" -Q checkout proj
done
cd "$scratch"
measure $op "co once per directory" co_per_directory
measure $op "git clone" git clone -q "$scratch/git/proj" "$scratch/w-git"
measure $op "svn checkout" "${svn[@]}" checkout "$svn_url/proj" "$scratch/w-svn"
cmp -s <(cd "$scratch/w-co/proj" && cat ./*/*.c) <(cd "$scratch/w$((${#hob_bins[@]} - 1))/proj" && cat ./*/*.c) ||
  { echo "checkout.sh: hob and co checked out different files" >&2; exit 1; }

for i in "${!hob_bins[@]}"; do
  mkdir "$scratch/s$i" && cd "$scratch/s$i"
  count_children $op "${hob_labels[i]}" "$files" "$dirs" "${hob_bins[i]}" -Q checkout proj
done

bench_report $op

# Export of a tag naming every file's head.
op=export
"$hob" -Q rtag REL proj
bench_title $op "export of a tag of $files files in $dirs directories"
bench_target $op "git archive | tar -x" 1.0
for i in "${!hob_bins[@]}"; do
  mkdir "$scratch/e$i" && cd "$scratch/e$i"
  measure $op "${hob_labels[i]}" "${hob_bins[i]}" -Q export -r REL proj
done
cd "$scratch"
git_archive() { mkdir "$scratch/e-git" && git -C "$scratch/git/proj" archive HEAD | tar -x -C "$scratch/e-git"; }
measure $op "git archive | tar -x" git_archive
cmp -s <(cd "$scratch/e-git" && cat ./*/*.c) <(cd "$scratch/e$((${#hob_bins[@]} - 1))/proj" && cat ./*/*.c) ||
  { echo "checkout.sh: hob export and git archive gave different files" >&2; exit 1; }
for i in "${!hob_bins[@]}"; do
  mkdir "$scratch/es$i" && cd "$scratch/es$i"
  count_children $op "${hob_labels[i]}" "$files" "$dirs" "${hob_bins[i]}" -Q export -r REL proj
done
bench_report $op
