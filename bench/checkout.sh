#!/usr/bin/env bash
# Checkout benchmark: a full checkout of FILES files in DIRS directories with
# hob, beside the floor of this design (one `co` per file, run by hand on the
# same archives) and git on the same files. Prints wall times, the ratio
# hob/floor and hob's peak memory.
#
#   bench/checkout.sh [FILES] [DIRS]      (defaults 2000 and 40)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
files=${1:-2000}
dirs=${2:-40}

bench_build_tree "$files" "$dirs"

# hob
rm -rf "$scratch/w1" && mkdir "$scratch/w1" && cd "$scratch/w1"
t0=$(seconds)
/usr/bin/time -f '%M' -o "$scratch/mem" "$hob" -Q checkout proj
t1=$(seconds)
hob_time=$(elapsed "$t0" "$t1")
hob_kb=$(cat "$scratch/mem")

# The floor: one co per file into a tree of the same shape.
rm -rf "$scratch/w2" && mkdir "$scratch/w2" && cd "$scratch/w2"
t0=$(seconds)
for d in $(seq -w 1 "$dirs"); do
  mkdir -p "proj/d$d"
  (cd "proj/d$d" && for a in "$repo/proj/d$d/RCS"/*; do
     RCSINIT=-x co -q "$a" "${a##*/}" </dev/null; done)
done
t1=$(seconds)
floor_time=$(elapsed "$t0" "$t1")

# git on the same files.
bench_git_repository
t0=$(seconds)
git clone -q "$scratch/src/g" "$scratch/w3"
t1=$(seconds)
git_time=$(elapsed "$t0" "$t1")

printf 'files %d in %d directories\n' "$files" "$dirs"
printf 'hob checkout   %8.3f s   peak %d KiB\n' "$hob_time" "$hob_kb"
printf 'co per file    %8.3f s   (the floor)\n' "$floor_time"
printf 'git clone      %8.3f s\n' "$git_time"
printf 'hob/floor      %8.3f\n' "$(echo "$hob_time / $floor_time" | bc -l)"
