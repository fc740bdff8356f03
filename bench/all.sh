#!/usr/bin/env bash
# Every benchmark in one run, then one table: per operation and baseline the
# CPU time (user + system, children included) of the baseline and of hob,
# the ratio hob/baseline, the target ratio, and the child processes and peak
# memory of hob. With HOB_BIN_BEFORE set, a second binary is measured in the
# same run and gets columns of its own, so that a change is compared side by
# side on the same machine load.
#
#   bench/all.sh [FILES DIRS [BIG_FILES BIG_DIRS [COMMIT_FILES]]]
#                (defaults 2000 40 10000 200 100)
#   HOB_BIN=build/hob HOB_BIN_BEFORE=/path/to/old/hob bench/all.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
files=${1:-2000}
dirs=${2:-40}
big_files=${3:-10000}
big_dirs=${4:-200}
commit_files=${5:-100}

"$here/setup.sh"
BENCH_RESULTS=$(mktemp)
export BENCH_RESULTS
trap 'rm -f "$BENCH_RESULTS"' EXIT
start=$SECONDS

"$here/checkout.sh" "$files" "$dirs"
"$here/commit.sh" "$commit_files"
"$here/tag.sh" "$files" "$dirs"
"$here/log.sh" "$files" "$dirs"
"$here/annotate.sh"
"$here/changes.sh" "$files" "$dirs"
"$here/update.sh" "$files" "$dirs"
"$here/noop.sh" "$big_files" "$big_dirs"

source "$here/lib.sh"
echo
echo "CPU seconds (user + system, children included); ratio = hob CPU / baseline CPU;"
echo "child processes: all processes hob started (with the programs they ran), per file and per directory."
echo "Peak memory target: under 20 MiB at $big_files files."
echo
bench_table
echo
echo "All benchmarks took $((SECONDS - start)) s."
