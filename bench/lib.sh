# Shared by the benchmarks: a scratch repository of FILES archives in DIRS
# directories made with the real RCS programs, a plain copy of the same files
# for git, and wall-clock helpers. Source it from a script running under
# `set -euo pipefail`; it sets top, hob, scratch, repo and HOBROOT.

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
hob=${HOB_BIN:-$top/build/hob}
export TZ=UTC LC_ALL=C LOGNAME=bench
unset RCSBIN RCSINIT EDITOR HOBREAD HOBIGNORE

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
repo=$scratch/repo
mkdir -p "$repo/HOBROOT" "$scratch/src"
export HOBROOT=$repo

# bench_build_tree FILES DIRS: REPO/proj/dNN/RCS/fNN.c archives of 40 lines
# each, checked in by ci, and the same files as plain text under
# SCRATCH/src/proj.
bench_build_tree() {
  local files=$1 dirs=$2 per_dir=$(($1 / $2)) d f src
  echo "Building $files archives in $dirs directories..."
  for d in $(seq -w 1 "$dirs"); do
    src=$scratch/src/proj/d$d
    mkdir -p "$src" "$repo/proj/d$d/RCS"
    for f in $(seq -w 1 "$per_dir"); do
      seq 1 40 | sed "s/^/line of file $d.$f: /" > "$src/f$f.c"
    done
    (cd "$src" && ln -s "$repo/proj/d$d/RCS" RCS && RCSINIT=-x ci -q -t-bench -minitial ./*.c </dev/null)
    rm "$src/RCS"
    # ci removed the working files: put them back for git.
    (cd "$src" && for a in "$repo/proj/d$d/RCS"/*; do
       RCSINIT=-x co -q -p "$a" > "${a##*/}" </dev/null; done)
  done
}

# bench_git_repository: SCRATCH/src/g, a git repository holding one commit of
# the plain files.
bench_git_repository() {
  (cd "$scratch/src" && git init -q g && cp -r proj g/ && cd g && git add -A >/dev/null &&
     git -c user.name=b -c user.email=b@b commit -qm init)
}

seconds() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }
