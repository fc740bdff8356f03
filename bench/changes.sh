#!/usr/bin/env bash
# Changes benchmark: `hob changes` of a working tree of FILES files in DIRS
# directories with REVISIONS revisions each (every revision after the first
# changes one line of every file of a directory, one ci per directory), beside
# `rlog` of all the archives of each directory run by hand. Then, as a figure
# for later, what a checkout of the tree costs today beside the revision reader
# writing the same head texts (tools/reader_check.cc --heads: no co, no
# keywords, no Entries).
#
#   bench/changes.sh [FILES] [DIRS] [REVISIONS]      (defaults 2000, 40, 10)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
files=${1:-2000}
dirs=${2:-40}
revisions=${3:-10}
op=changes
reader_check=$(dirname "$hob")/hob_reader_check

bench_build_tree "$files" "$dirs"
bench_dirs proj > "$scratch/dirs"
echo "Adding revisions 2 to $revisions..."
stage=$scratch/stage
for ((n = 2; n <= revisions; n++)); do
  while read -r d; do
    bench_modify "$n" "$scratch/src/proj/$d"/*.c
    rm -rf "$stage" && mkdir "$stage"
    cp "$scratch/src/proj/$d"/*.c "$stage/"
    ln -s "$repo/proj/$d/RCS" "$stage/RCS"
    (cd "$stage" && RCSINIT=-x rcs -q -l ./*.c && RCSINIT=-x ci -q -f -m"revision $n of $d" ./*.c </dev/null)
  done < "$scratch/dirs"
done
rm -rf "$stage"
for i in "${!hob_bins[@]}"; do bench_checkout "${hob_bins[i]}" "$scratch/w$i" proj; done
bench_title $op "changes of a tree of $files files in $dirs directories, $revisions revisions each"
bench_target $op "rlog per directory" 1.5

for i in "${!hob_bins[@]}"; do
  cd "$scratch/w$i/proj"
  measure_best 3 $op "${hob_labels[i]}" "${hob_bins[i]}" -q changes
done
measure_best 3 $op "rlog per directory" rlog_per_directory
cd "$scratch/w0/proj"
commits=$("$hob" -q changes | grep -c '^[0-9]')
expected=$((1 + (revisions - 1) * (dirs > 0 ? dirs : 1)))
[ "$commits" -eq "$expected" ] ||
  { echo "changes.sh: $commits commits shown, $expected made" >&2; exit 1; }

# The figure: today's checkout beside the reader writing the head texts.
figure=checkout-heads
bench_title $figure "checkout of the same tree: today (co) beside the reader writing head texts (a figure only)"
for i in "${!hob_bins[@]}"; do
  measure $figure "${hob_labels[i]}" bench_checkout "${hob_bins[i]}" "$scratch/c$i" proj
done
measure $figure "reader, head texts" "$reader_check" --heads "$repo/proj" "$scratch/heads"
cmp -s <(cd "$scratch/heads" && find . -type f -exec cat {} +) \
  <(cd "$scratch/c0/proj" && find . -path '*/HOB' -prune -o -type f -exec cat {} +) ||
  { echo "changes.sh: the reader's head texts differ from the checkout" >&2; exit 1; }

bench_report $op $figure
