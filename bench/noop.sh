#!/usr/bin/env bash
# No-change benchmark: after a checkout of FILES files in DIRS directories,
# `hob status` and `hob update` with nothing to do, beside `git status` on
# the same files (the run of least CPU of RUNS each), and hob's peak memory.
# First, under strace, the child processes of each hob run (there should be
# none: a no-change run must not run co) and how often each archive is
# opened (at most once).
#
#   bench/noop.sh [FILES] [DIRS] [RUNS]      (defaults 10000, 200 and 3)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
files=${1:-10000}
dirs=${2:-200}
runs=${3:-3}
status="status, no change"
update="update, no change"

bench_build_tree "$files" "$dirs"
bench_git_repository
for i in "${!hob_bins[@]}"; do bench_checkout "${hob_bins[i]}" "$scratch/w$i" proj; done

# archive_opens LABEL COMMAND...: how many archives COMMAND opened, how
# often in all and at most per archive. An archive is opened by its whole
# path or by its name relative to its directory's descriptor (strace -y
# shows the directory: openat(3</R/proj/d01/RCS>, "f01.c", ...), and
# decorates AT_FDCWD the same way).
archive_opens() {
  local label=$1 log=$scratch/opens.log
  shift
  strace -f -y "${strace_filter[@]}" -o "$log" -e trace=openat "$@" > /dev/null 2>&1 < /dev/null || true
  sed -n -e 's|.*openat(AT_FDCWD[^,]*, "\('"$repo"'/[^"]*/RCS/[^"/]*\)".*|\1|p' \
    -e 's|.*openat([0-9]*<\('"$repo"'/[^>]*/RCS\)>, "\([^"/]*\)".*|\1/\2|p' "$log" |
    sort | uniq -c | sort -rn > "$scratch/opens" || true
  awk -v label="$label" '{ n += $1; if ($1 > most) most = $1 }
    END { printf "  %s: archives opened %d, opens %d, most per archive %d\n", label, NR, n, most + 0 }' \
    "$scratch/opens"
}

# The first runs after the checkout are the ones that must not run co.
echo "Under strace, the first runs after the checkout:"
for i in "${!hob_bins[@]}"; do
  cd "$scratch/w$i/proj"
  count_children "$status" "${hob_labels[i]}" "$files" "$dirs" "${hob_bins[i]}" -q status
  count_children "$update" "${hob_labels[i]}" "$files" "$dirs" "${hob_bins[i]}" -q update
  archive_opens "${hob_labels[i]} status" "${hob_bins[i]}" -q status
  archive_opens "${hob_labels[i]} update" "${hob_bins[i]}" -q update
done

bench_title "$status" "status with no change, $files files in $dirs directories (least CPU of $runs)"
bench_title "$update" "update with no change, $files files in $dirs directories (least CPU of $runs)"
bench_target "$status" "git status" 3
bench_target "$update" "git status" 3
for i in "${!hob_bins[@]}"; do
  cd "$scratch/w$i/proj"
  measure_best "$runs" "$status" "${hob_labels[i]}" "${hob_bins[i]}" -q status
  measure_best "$runs" "$update" "${hob_labels[i]}" "${hob_bins[i]}" -q update
  peak_memory "$status" "${hob_labels[i]}" "${hob_bins[i]}" -q status
  peak_memory "$update" "${hob_labels[i]}" "${hob_bins[i]}" -q update
done
cd "$scratch/git/proj"
git status > /dev/null
measure_best "$runs" "$status" "git status" git status
measure_best "$runs" "$update" "git status" git status

bench_report "$status" "$update"
