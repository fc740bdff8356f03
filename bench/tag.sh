#!/usr/bin/env bash
# Tag benchmark: `hob tag` in a working tree of FILES files in DIRS
# directories and `hob rtag` of the same module, each beside the same symbol
# set by hand with one `rcs -n` of all the archives of each directory, and
# for reference a git tag and a Subversion copy (both constant-time
# designs). Then tag and rtag again under strace, counting hob's child
# processes. Every run sets a symbol of its own.
#
#   bench/tag.sh [FILES] [DIRS]      (defaults 2000 and 40)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
files=${1:-2000}
dirs=${2:-40}

bench_build_tree "$files" "$dirs"
bench_git_repository
bench_svn_repository
bench_dirs proj > "$scratch/dirs"
for i in "${!hob_bins[@]}"; do bench_checkout "${hob_bins[i]}" "$scratch/w$i" proj; done

# rcs_per_directory SYMBOL: SYMBOL set to revision 1.1 by one rcs run per
# directory.
rcs_per_directory() {
  local d
  while read -r d; do
    RCSINIT=-x rcs -q "-n$1:1.1" "$repo/proj/$d/RCS"/*
  done < "$scratch/dirs"
}

# check_tagged SYMBOL: every archive carries SYMBOL.
check_tagged() {
  local done
  done=$(cd "$repo/proj" && RCSINIT=-x rlog -h ./*/RCS/* </dev/null | grep -c "^	$1: 1\.1\$")
  [ "$done" -eq "$files" ] || { echo "tag.sh: $1 is on only $done of $files archives" >&2; exit 1; }
}

bench_title tag "tag of a working tree of $files files in $dirs directories"
bench_target tag "rcs -n per directory" 1.5
for i in "${!hob_bins[@]}"; do
  cd "$scratch/w$i/proj"
  measure tag "${hob_labels[i]}" "${hob_bins[i]}" -q tag "T$i"
  check_tagged "T$i"
done
measure tag "rcs -n per directory" rcs_per_directory TBYHAND
check_tagged TBYHAND
cd "$scratch/git/proj"
measure tag "git tag" "${git[@]}" tag T
measure tag "svn copy" "${svn[@]}" copy -m tag "$svn_url/proj" "$svn_url/T"
for i in "${!hob_bins[@]}"; do
  cd "$scratch/w$i/proj"
  count_children tag "${hob_labels[i]}" "$files" "$dirs" "${hob_bins[i]}" -q tag "S$i"
  check_tagged "S$i"
done

bench_title rtag "rtag of a module of $files files in $dirs directories"
bench_target rtag "rcs -n per directory" 1.5
cd "$scratch"
for i in "${!hob_bins[@]}"; do
  measure rtag "${hob_labels[i]}" "${hob_bins[i]}" -q rtag "R$i" proj
  check_tagged "R$i"
done
measure rtag "rcs -n per directory" rcs_per_directory RBYHAND
check_tagged RBYHAND
cd "$scratch/git/proj"
measure rtag "git tag" "${git[@]}" tag R
measure rtag "svn copy" "${svn[@]}" copy -m tag "$svn_url/proj" "$svn_url/R"
cd "$scratch"
for i in "${!hob_bins[@]}"; do
  count_children rtag "${hob_labels[i]}" "$files" "$dirs" "${hob_bins[i]}" -q rtag "Q$i" proj
  check_tagged "Q$i"
done

bench_report tag rtag
