#!/usr/bin/env bash
# Runs the examples of a Markdown file, so that its text cannot drift from the
# program. Every fenced block opened with ```sh example runs, in file order, in
# one bash with -e and -o pipefail (so a block sees the directory and the
# variables the blocks before it left), started in a scratch HOME with TMPDIR
# inside it. A block opened with ```text output right after an example must
# equal what that example printed, standard output and error together, with
# the value of $HOBROOT written as the text "$HOBROOT".
#
# Usage: tools/readme_examples.sh [FILE]   (README.md of this tree by default)
# hob must be on PATH.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
file=$(realpath "${1:-$top/README.md}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/blocks" "$work/home" "$work/home/tmp"

# Block N: N.sh, N.line (its first line in the file) and N.expected.
awk -v dir="$work/blocks" '
  function fail(message) { printf "%s:%d: %s\n", FILENAME, FNR, message > "/dev/stderr"; bad = 1; exit 1 }
  kind == "" && /^```sh example[ \t]*$/ {
    n++; kind = "sh"; out = sprintf("%s/%03d.sh", dir, n)
    printf "" > out
    print FNR > sprintf("%s/%03d.line", dir, n)
    next
  }
  kind == "" && /^```text output[ \t]*$/ {
    if (n == 0 || done[n]) fail("an output block must follow an example block")
    done[n] = 1; kind = "out"; out = sprintf("%s/%03d.expected", dir, n)
    printf "" > out
    next
  }
  kind == "" && /^```/ { kind = "other"; next }
  kind != "" && /^```[ \t]*$/ { if (kind != "other") close(out); kind = ""; next }
  kind == "sh" || kind == "out" { print > out }
  END { if (!bad && kind != "") fail("a fenced block is never closed") }
' "$file"

blocks=("$work"/blocks/*.sh)
[ -e "${blocks[0]}" ] || { echo "$file: no \`\`\`sh example blocks" >&2; exit 1; }

# One script for all blocks, each block's output kept apart.
{
  echo 'set -e -o pipefail'
  for block in "${blocks[@]}"; do
    n=${block%.sh}
    printf 'echo %q > %q\n' "$n" "$work/current"
    printf '{ . %q; } > %q 2>&1 < /dev/null\n' "$block" "$n.actual"
    printf 'printf "%%s" "${HOBROOT-}" > %q\n' "$n.root"
  done
  printf 'echo finished > %q\n' "$work/current"
} > "$work/run.sh"

status=0
(cd "$work/home" && HOME="$work/home" TMPDIR="$work/home/tmp" bash "$work/run.sh") || status=$?
if [ "$(cat "$work/current")" != finished ]; then
  n=$(cat "$work/current")
  echo "$file:$(cat "$n.line"): the example starting here failed (status $status); it printed:" >&2
  sed 's/^/    /' "$n.actual" >&2
  exit 1
fi

checked=0
for block in "${blocks[@]}"; do
  n=${block%.sh}
  [ -e "$n.expected" ] || continue
  actual=$(cat "$n.actual")
  root=$(cat "$n.root")
  [ -z "$root" ] || actual=${actual//"$root"/'$HOBROOT'}
  expected=$(cat "$n.expected")
  if [ "$actual" != "$expected" ]; then
    echo "$file:$(cat "$n.line"): the example starting here printed something else:" >&2
    diff -u --label shown <(printf '%s\n' "$expected") --label printed <(printf '%s\n' "$actual") >&2 || true
    exit 1
  fi
  checked=$((checked + 1))
done
echo "${#blocks[@]} examples ran, $checked outputs as shown"
