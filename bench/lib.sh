# Shared by the benchmarks: scratch repositories of archives made with the
# real RCS programs, the same files in git and Subversion, timing, child
# process counting and the report. Source it from a script running under
# `set -euo pipefail`; it sets top, scratch, repo, HOBROOT, results and the
# hob binaries to measure:
#
#   HOB_BIN          the hob under test (default build/hob)
#   HOB_BIN_BEFORE   optional second binary, measured in the same run and
#                    shown in a column of its own ("before")
#   BENCH_RESULTS    file that collects the measurements (bench/all.sh sets
#                    it to print one table at the end)
#
# CPU time is user + system of the command and all its children; on a
# shared machine it is steadier than the wall time, so the ratios compare
# CPU first.

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export TZ=UTC LC_ALL=C LOGNAME=bench
unset RCSBIN RCSINIT EDITOR HOBREAD HOBIGNORE

# hob_labels and hob_bins: the binaries measured, in the order they run.
bench_binary() {
  local bin
  bin=$(cd "$top" && readlink -f "$1") || true
  [ -n "$bin" ] && [ -x "$bin" ] || { echo "bench: no hob binary at $1" >&2; exit 1; }
  echo "$bin"
}
hob_labels=()
hob_bins=()
if [ -n "${HOB_BIN_BEFORE:-}" ]; then
  hob_labels+=("before")
  hob_bins+=("$(bench_binary "$HOB_BIN_BEFORE")")
fi
hob_labels+=("hob")
hob_bins+=("$(bench_binary "${HOB_BIN:-build/hob}")")
hob=${hob_bins[-1]}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
repo=$scratch/repo
results=${BENCH_RESULTS:-$scratch/results}
touch "$results"
svn=(svn --config-dir "$scratch/svn-config" --non-interactive -q)
git=(git -c user.name=bench -c user.email=bench@localhost -c gc.auto=0)

# bench_new_repository DIR: an empty hob repository at DIR, made HOBROOT.
bench_new_repository() {
  mkdir -p "$1/HOBROOT"
  touch "$1/HOBROOT/history"
  export HOBROOT=$1
}
bench_new_repository "$repo"

# bench_build_tree FILES DIRS [MODULE]: SCRATCH/src/MODULE/dNN/fNN.c, FILES
# files of 40 lines spread over DIRS directories (one directory named "."
# when DIRS is 0), and their archives, checked in by one ci per directory,
# under REPO/MODULE. MODULE defaults to proj.
bench_build_tree() {
  local files=$1 dirs=$2 module=${3:-proj} per_dir d dw fw sub stage
  if [ "$dirs" -eq 0 ]; then per_dir=$files; else per_dir=$((files / dirs)); fi
  if [ "$dirs" -eq 0 ]; then
    echo "Building $files archives in one directory..."
  else
    echo "Building $files archives in $dirs directories..."
  fi
  dw=${#dirs}
  fw=${#per_dir}
  for ((d = 1; d <= (dirs > 0 ? dirs : 1); d++)); do
    if [ "$dirs" -eq 0 ]; then sub=.; else printf -v sub 'd%0*d' "$dw" "$d"; fi
    mkdir -p "$scratch/src/$module/$sub" "$repo/$module/$sub/RCS"
    awk -v dir="$scratch/src/$module/$sub" -v n="$per_dir" -v w="$fw" -v d="$d" 'BEGIN {
      for (f = 1; f <= n; f++) {
        name = sprintf("%s/f%0*d.c", dir, w, f)
        for (i = 1; i <= 40; i++) printf "line of file %d.%d: %d\n", d, f, i > name
        close(name)
      }
    }'
    # ci removes the files it checks in: it works on a copy.
    stage=$scratch/stage
    rm -rf "$stage" && mkdir "$stage"
    cp "$scratch/src/$module/$sub"/*.c "$stage/"
    ln -s "$repo/$module/$sub/RCS" "$stage/RCS"
    (cd "$stage" && RCSINIT=-x ci -q -t-bench -minitial ./*.c </dev/null)
  done
  rm -rf "$stage"
}

# bench_dirs MODULE: the directories of MODULE's archives, relative to
# REPO/MODULE, one a line ("." for the top).
bench_dirs() {
  (cd "$repo/$1" && find . -type d -name RCS | sed 's|/RCS$||; s|^\./||; s|^\.$|.|' | sort)
}

# bench_git_repository [MODULE]: SCRATCH/git/MODULE, a git repository holding
# one commit of the plain files.
# rlog once per directory of proj, over the directories listed in
# $scratch/dirs (bench_dirs): what log and changes are measured against.
rlog_per_directory() {
  local d
  while read -r d; do
    RCSINIT=-x rlog "$repo/proj/$d/RCS"/*
  done < "$scratch/dirs"
}

bench_git_repository() {
  local module=${1:-proj}
  mkdir -p "$scratch/git"
  cp -r "$scratch/src/$module" "$scratch/git/$module"
  (cd "$scratch/git/$module" && git init -q && "${git[@]}" add -A && "${git[@]}" commit -qm init)
}

# bench_svn_repository [MODULE]: a Subversion repository at SCRATCH/svn
# with the plain files imported as MODULE; its URL is in svn_url.
bench_svn_repository() {
  local module=${1:-proj}
  svnadmin create "$scratch/svn"
  svn_url=file://$scratch/svn
  "${svn[@]}" import -m init "$scratch/src/$module" "$svn_url/$module"
}

# bench_modify LINE FILE...: appends a word to line LINE of every FILE
# (one sed run).
bench_modify() {
  local line=$1
  shift
  sed -i "${line}s/\$/ (changed)/" "$@"
}

# bench_checkout BIN DIR MODULE: a quiet checkout of MODULE by BIN into DIR.
bench_checkout() {
  mkdir -p "$2"
  (cd "$2" && "$1" -Q checkout "$3" > /dev/null)
}

# bench_record KIND OP PARTY VALUES...: one line of results.
bench_record() {
  local IFS=$'\t'
  echo "$*" >> "$results"
}

# bench_title OP TEXT: what the operation OP measures, for the report.
bench_title() { bench_record title "$1" x "$2"; }

# bench_target OP BASELINE RATIO: the most hob's CPU may be, as a multiple
# of BASELINE's.
bench_target() { bench_record target "$1" "$2" "$3"; }

# measure OP PARTY COMMAND...: runs COMMAND (a program or a shell
# function; standard output thrown away, standard error shown only when it
# fails) and records its wall and CPU time.
measure() {
  local op=$1 party=$2 TIMEFORMAT='%3R %3U %3S' times
  shift 2
  if ! { time "$@" > /dev/null 2> "$scratch/measure.err" < /dev/null; } 2> "$scratch/measure.time"; then
    echo "bench: $party failed in $op:" >&2
    cat "$scratch/measure.err" >&2
    exit 1
  fi
  times=$(awk 'END { printf "%s\t%.3f", $1, $2 + $3 }' "$scratch/measure.time")
  bench_record time "$op" "$party" "$times"
}

# measure_best RUNS OP PARTY COMMAND...: the run of least CPU among RUNS
# runs of a command that leaves nothing changed.
measure_best() {
  local runs=$1 op=$2 party=$3 i
  shift 3
  local saved=$results
  results=$scratch/best
  : > "$results"
  for ((i = 0; i < runs; i++)); do measure "$op" "$party" "$@"; done
  results=$saved
  sort -t $'\t' -k5,5g "$scratch/best" | head -1 >> "$results"
}

# A seccomp filter stops the traced processes only at the calls counted,
# which makes strace several times faster where the kernel supports it.
strace_filter=()
if strace -f --seccomp-bpf -o /dev/null -e trace=execve true 2>/dev/null; then
  strace_filter=(--seccomp-bpf)
fi

# count_children OP PARTY FILES DIRS COMMAND...: runs the program COMMAND
# under strace and records the processes it started (each child, whether
# it ran a program or not) and the programs it ran (execve calls; the
# Debian co and ci are shell scripts that run sed and then rcs), with the
# files and directories the operation worked on.
count_children() {
  local op=$1 party=$2 files=$3 dirs=$4 log=$scratch/strace.log
  shift 4
  if ! strace -f "${strace_filter[@]}" -o "$log" -e trace=execve "$@" > /dev/null 2> "$scratch/strace.err" < /dev/null; then
    echo "bench: $party failed in $op under strace:" >&2
    cat "$scratch/strace.err" >&2
    exit 1
  fi
  local processes programs
  processes=$(($(awk '{ print $1 }' "$log" | sort -u | wc -l) - 1))
  programs=$(($(grep 'execve' "$log" | grep -c ' = 0$') - 1))
  bench_record procs "$op" "$party" "$processes" "$programs" "$files" "$dirs"
}

# peak_memory OP PARTY COMMAND...: records the largest resident set of
# COMMAND (or of any of its children), in KiB.
peak_memory() {
  local op=$1 party=$2
  shift 2
  /usr/bin/time -f '%M' -o "$scratch/peak" "$@" > /dev/null 2>&1 < /dev/null
  bench_record mem "$op" "$party" "$(cat "$scratch/peak")"
}

# bench_report [OP...]: the measurements of OP (all operations when none is
# given): per operation the wall and CPU times of hob and of each baseline
# with the ratios hob/baseline, the target ratio, the child processes hob
# started and its peak memory.
bench_report() {
  local labels="${hob_labels[*]}" IFS='|'
  awk -F'\t' -v only="$*" -v labels="$labels" -f "$top/bench/report.awk" "$results"
}

# bench_table: all operations in one table, CPU only.
bench_table() {
  awk -F'\t' -v labels="${hob_labels[*]}" -v table=1 -f "$top/bench/report.awk" "$results"
}
