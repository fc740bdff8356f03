#!/usr/bin/env bash
# Replays a git repository's history through hob and checks every step.
#
#   tools/replay_history.sh GIT_DIR [COUNT]      (COUNT defaults to 40)
#
# The first COUNT commits of GIT_DIR's first-parent history are made, one
# after the other, in one working directory of a scratch hob repository: new
# directories and files are added (-ko: texts kept as they are), vanished
# files removed, everything committed with the commit's subject and tagged
# R<n>. A second working directory follows along with `hob update` after
# every commit. Then every tag is checked out and compared with git's tree of
# that commit, byte for byte, and so is the follower. Symbolic links are left
# out (hob does not keep them). HOB_BIN names the hob to use (build/hob by
# default). Last, every revision of every archive made is read by the
# revision reader and compared with `co -p -ko` (hob_reader_check beside the
# hob binary), byte for byte, and in every keyword mode with its keywords
# expanded in-process against `co -p -kMODE`.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { sed -n '4p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
source_repo=$(cd "$1" && pwd)
count=${2:-40}
hob=${HOB_BIN:-$top/build/hob}
[ -x "$hob" ] || { echo "replay: no hob at $hob (build first)" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOBROOT=$scratch/repo TZ=UTC LC_ALL=C LOGNAME=replay
unset RCSINIT HOBREAD HOBIGNORE
mkdir -p "$HOBROOT/HOBROOT" "$HOBROOT/proj" "$scratch/author" "$scratch/follower"
: > "$HOBROOT/HOBROOT/history"
(cd "$scratch/author" && "$hob" -Q checkout proj)
(cd "$scratch/follower" && "$hob" -Q checkout proj)
work=$scratch/author/proj

# tree_of COMMIT DIR: the commit's regular files in DIR.
tree_of() {
  rm -rf "$2" && mkdir -p "$2"
  git -C "$source_repo" archive "$1" | tar -x -C "$2"
  find "$2" -type l -delete
}

# files_in DIR: its regular files, relative, sorted; HOB directories left out.
files_in() { (cd "$1" && find . -name HOB -prune -o -type f -print | sed 's|^\./||' | LC_ALL=C sort); }

# same_files EXPECTED ACTUAL WHAT: the same names and bytes, or a report.
same_files() {
  if ! diff <(files_in "$1") <(files_in "$2") > "$scratch/names.diff"; then
    echo "replay: $3: the files differ:" >&2
    cat "$scratch/names.diff" >&2
    return 1
  fi
  local f
  while IFS= read -r f; do
    cmp -s "$1/$f" "$2/$f" || { echo "replay: $3: $f differs" >&2; return 1; }
  done < <(files_in "$1")
}

mapfile -t commits < <(git -C "$source_repo" rev-list --first-parent --reverse HEAD | head -n "$count")
n=0
for commit in "${commits[@]}"; do
  n=$((n + 1))
  tree=$scratch/tree
  tree_of "$commit" "$tree"
  cd "$work"
  # Gone from the tree: removed.
  gone=()
  while IFS= read -r f; do
    [ -e "$tree/$f" ] || gone+=("$f")
  done < <(files_in "$work")
  if [ ${#gone[@]} -gt 0 ]; then
    rm -f -- "${gone[@]}"
    if ! "$hob" -Q remove -- "${gone[@]}" < /dev/null 2> "$scratch/remove.log"; then
      cat "$scratch/remove.log" >&2
      echo "replay: commit $n: the removal failed" >&2
      exit 1
    fi
  fi
  # New directories (parents first), then every file's text; new files added.
  while IFS= read -r d; do
    if [ ! -d "$d/HOB" ]; then
      mkdir -p "$d"
      # add asks before it makes a directory in the repository.
      (cd "$(dirname "$d")" && echo y | "$hob" -Q add "$(basename "$d")" > /dev/null)
    fi
  done < <(cd "$tree" && find . -mindepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort)
  added=()
  while IFS= read -r f; do
    [ -e "$f" ] || added+=("$f")
    cp -- "$tree/$f" "$f.replay" && mv -f -- "$f.replay" "$f"
  done < <(files_in "$tree")
  for f in "${added[@]}"; do
    # -ko: the texts are kept as they are; their "$Id$" and the like are
    # part of them, not keywords to fill in.
    if ! (cd "$(dirname "$f")" &&
      "$hob" -Q add -ko -- "$(basename "$f")" < /dev/null 2> "$scratch/add.log"); then
      cat "$scratch/add.log" >&2
      echo "replay: commit $n: $f could not be added" >&2
      exit 1
    fi
  done
  subject=$(git -C "$source_repo" log -1 --format=%s "$commit")
  # ci's own lines ("... <-- file", "done") are kept for a failure.
  if ! "$hob" -Q commit -m "$subject" > /dev/null 2> "$scratch/commit.log" < /dev/null; then
    cat "$scratch/commit.log" >&2
    echo "replay: commit $n ($commit) failed" >&2
    exit 1
  fi
  "$hob" -Q tag "R$n" > /dev/null < /dev/null
  same_files "$tree" "$work" "commit $n in the author's tree"
  (cd "$scratch/follower/proj" && "$hob" -Q update -d -P > /dev/null < /dev/null)
  same_files "$tree" "$scratch/follower/proj" "commit $n after the follower's update"
  printf '.'
done
echo

# Every tag checked out afresh gives its commit's files.
n=0
for commit in "${commits[@]}"; do
  n=$((n + 1))
  tree_of "$commit" "$scratch/tree"
  rm -rf "$scratch/check" && mkdir "$scratch/check"
  (cd "$scratch/check" && "$hob" -Q checkout -r "R$n" proj < /dev/null)
  same_files "$scratch/tree" "$scratch/check/proj" "checkout of R$n"
done
echo "replay: ${#commits[@]} commits of $source_repo replayed; every tag and the follower match byte for byte"

# The revision reader against co over every revision of every archive.
reader_check=$(dirname "$hob")/hob_reader_check
if [ -x "$reader_check" ]; then
  mapfile -d '' archives < <(find "$HOBROOT/proj" \( -path '*/RCS/*' -o -path '*/Attic/*' \) -type f -print0)
  if ! figures=$("$reader_check" "${archives[@]}"); then
    echo "replay: the revision reader and co differ: $figures" >&2
    exit 1
  fi
  echo "replay: revision reader against co -p -ko: $figures"
  if ! figures=$("$reader_check" --keywords "${archives[@]}"); then
    echo "replay: keywords expanded in-process and by co differ: $figures" >&2
    exit 1
  fi
  echo "replay: keyword expansion against co -p -kMODE: $figures"
fi
