#!/usr/bin/env bash
# Log benchmark: `hob log` of a working tree of FILES files in DIRS
# directories, beside one `rlog` of all the archives of each directory run
# by hand (the same text). Then hob's log again under strace, counting its
# child processes.
#
#   bench/log.sh [FILES] [DIRS]      (defaults 2000 and 40)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
files=${1:-2000}
dirs=${2:-40}
op=log

bench_build_tree "$files" "$dirs"
bench_dirs proj > "$scratch/dirs"
for i in "${!hob_bins[@]}"; do bench_checkout "${hob_bins[i]}" "$scratch/w$i" proj; done
bench_title $op "log of a working tree of $files files in $dirs directories"
bench_target $op "rlog per directory" 1.3

for i in "${!hob_bins[@]}"; do
  cd "$scratch/w$i/proj"
  measure $op "${hob_labels[i]}" "${hob_bins[i]}" -q log
done
measure $op "rlog per directory" rlog_per_directory
# Both print the same text.
cd "$scratch/w0/proj"
cmp -s <("$hob" -q log 2>/dev/null) <(rlog_per_directory) ||
  { echo "log.sh: hob log and rlog printed different text" >&2; exit 1; }
for i in "${!hob_bins[@]}"; do
  cd "$scratch/w$i/proj"
  count_children $op "${hob_labels[i]}" "$files" "$dirs" "${hob_bins[i]}" -q log
done

bench_report $op
