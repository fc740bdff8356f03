#!/usr/bin/env bash
# No-op benchmark: after a checkout of FILES files in DIRS directories, the
# wall time of `hob status` and `hob update` with nothing to do, beside
# `git status` on the same files (best of RUNS each). Then, under strace, the
# number of child processes each hob run starts (there should be none: a
# no-op must not run co) and how often each archive is opened (at most once).
#
#   bench/noop.sh [FILES] [DIRS] [RUNS]      (defaults 2000, 40 and 3)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
files=${1:-2000}
dirs=${2:-40}
runs=${3:-3}
command -v strace >/dev/null || { echo "noop.sh: strace is needed" >&2; exit 1; }

bench_build_tree "$files" "$dirs"
bench_git_repository
mkdir "$scratch/w" && cd "$scratch/w"
"$hob" -Q checkout proj
cd proj

# strace_run NAME COMMAND...: runs COMMAND under strace into SCRATCH/NAME.trace
# and prints the child processes it started and its archive opens.
strace_run() {
  local name=$1 log=$scratch/$1.trace
  shift
  strace -f -o "$log" -e trace=execve,openat "$@" >/dev/null 2>&1
  # Every process that strace followed leaves lines under its own pid.
  local children=$(($(awk '{ print $1 }' "$log" | sort -u | wc -l) - 1))
  grep ' openat(' "$log" | grep -o "\"$repo/[^\"]*/RCS/[^\"]*\"" | sort | uniq -c |
    sort -rn > "$scratch/$name.opens" || true
  local archives opens most
  archives=$(wc -l < "$scratch/$name.opens")
  opens=$(awk '{ n += $1 } END { print n + 0 }' "$scratch/$name.opens")
  most=$(awk 'NR == 1 { print $1 + 0 } END { if (NR == 0) print 0 }' "$scratch/$name.opens")
  printf '%-12s children %d   archives opened %d, opens %d, most per archive %d\n' \
    "$name" "$children" "$archives" "$opens" "$most"
  if [ "$children" -ne 0 ]; then
    echo "  programs run (how often):"
    grep ' execve(' "$log" | grep ' = 0$' | tail -n +2 | grep -o 'execve("[^"]*"' | sort |
      uniq -c | sed 's/^/    /'
  fi
  if [ "$most" -gt 1 ]; then
    echo "  most opened:"
    head -3 "$scratch/$name.opens" | sed 's/^/    /'
  fi
}

# The first runs after the checkout are the ones that must not run co.
echo "Under strace (the first runs after the checkout):"
strace_run "hob status" "$hob" -q status
strace_run "hob update" "$hob" -q update
strace_run "hob status" "$hob" -q status

# best_of LABEL COMMAND...: the shortest of RUNS wall times.
best_of() {
  local best="" t0 t1 t i
  for ((i = 0; i < runs; i++)); do
    t0=$(seconds)
    "$@" >/dev/null 2>&1
    t1=$(seconds)
    t=$(elapsed "$t0" "$t1")
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

hob_status=$(best_of "$hob" -q status)
hob_update=$(best_of "$hob" -q update)
git_status=$(cd "$scratch/src/g" && git status >/dev/null && best_of git status)

printf 'files %d in %d directories, best of %d\n' "$files" "$dirs" "$runs"
printf 'hob status     %8.3f s\n' "$hob_status"
printf 'hob update     %8.3f s\n' "$hob_update"
printf 'git status     %8.3f s\n' "$git_status"
