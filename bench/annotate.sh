#!/usr/bin/env bash
# Annotate benchmark: one file with REVISIONS revisions of an evolving C-like
# text (each revision changes, adds and deletes a few lines at places of its
# own), made by one ci per revision; the same revisions committed to git and,
# when it is installed, Subversion. Measures `hob annotate` of the file
# beside `git blame` and `svn blame` over file://, and, as a figure for what
# annotation must not do, `co -p` of every revision. The three annotations are
# checked to credit the same revisions to the lines.
#
#   bench/annotate.sh [REVISIONS]      (default 175)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
revisions=${1:-175}
op=annotate

src=$scratch/evolve
mkdir -p "$src" "$repo/ann/RCS" "$scratch/git/ann"
(cd "$scratch/git/ann" && git init -q)
have_svn=
if command -v svn >/dev/null && command -v svnadmin >/dev/null; then
  have_svn=1
  svnadmin create "$scratch/svn"
  svn_url=file://$scratch/svn
  "${svn[@]}" mkdir -m init "$svn_url/ann"
  "${svn[@]}" checkout "$svn_url/ann" "$scratch/svn-w"
else
  echo "annotate.sh: Subversion is not installed; no svn blame (bench/setup.sh installs it)" >&2
fi

# evolve N < OLD > NEW: revision N of the text.
evolve() {
  awk -v n="$1" '
    function word(k) { return substr("alpha beta gamma delta value count index buffer state limit", 1 + 6 * (k % 10), 5) }
    { line[++count] = $0 }
    END {
      srand(n)
      if (count == 0) {
        for (i = 1; i <= 220; i++) {
          if (i % 12 == 1) line[i] = sprintf("static int function_%d(int %s) {", i, word(i))
          else if (i % 12 == 0) line[i] = "}"
          else line[i] = sprintf("  %s = %s + %d;  /* step %d */", word(i), word(i + 3), i, i)
        }
        count = 220
      }
      # A few lines changed, a block added, a few lines dropped.
      for (k = 0; k < 3; k++) { i = 1 + int(rand() * count); line[i] = line[i] " /* r" n " */" }
      at = 1 + int(rand() * count); add = 1 + int(rand() * 5)
      drop_at = 1 + int(rand() * count); drop = int(rand() * 3)
      for (i = 1; i <= count; i++) {
        if (i >= drop_at && i < drop_at + drop) continue
        print line[i]
        if (i == at) for (j = 1; j <= add; j++) printf "  %s(%d, %d);  /* added in %d */\n", word(j + n), n, j, n
      }
    }'
}

echo "Building $revisions revisions of one file (RCS, git${have_svn:+, Subversion})..."
: > "$src/f.c"
ln -s "$repo/ann/RCS" "$src/RCS"
for ((n = 1; n <= revisions; n++)); do
  evolve "$n" < "$src/f.c" > "$src/next" && mv "$src/next" "$src/f.c"
  if [ "$n" -eq 1 ]; then
    (cd "$src" && RCSINIT=-x ci -q -l -t-f.c -m"revision $n" -wbench ./f.c </dev/null)
  else
    (cd "$src" && RCSINIT=-x ci -q -l -f -m"revision $n" -wbench ./f.c </dev/null)
  fi
  cp "$src/f.c" "$scratch/git/ann/f.c"
  (cd "$scratch/git/ann" && "${git[@]}" add f.c && "${git[@]}" commit -qm "revision $n")
  if [ -n "$have_svn" ]; then
    cp "$src/f.c" "$scratch/svn-w/f.c"
    (cd "$scratch/svn-w" && { [ "$n" -gt 1 ] || "${svn[@]}" add f.c; } &&
      "${svn[@]}" commit -m "revision $n")
  fi
done
rcs -q -u "$repo/ann/RCS/f.c"
echo "The file has $(wc -l < "$src/f.c") lines at revision $revisions."

for i in "${!hob_bins[@]}"; do bench_checkout "${hob_bins[i]}" "$scratch/w$i" ann; done
bench_title $op "annotate of one file with $revisions revisions"
bench_target $op "git blame" 0.5
[ -z "$have_svn" ] || bench_target $op "svn blame" 0.5

co_every_revision() {
  local n
  for ((n = 1; n <= revisions; n++)); do RCSINIT=-x co -q -p1."$n" "$repo/ann/RCS/f.c"; done
}

for i in "${!hob_bins[@]}"; do
  cd "$scratch/w$i/ann"
  measure_best 3 $op "${hob_labels[i]}" "${hob_bins[i]}" -q annotate f.c
done
cd "$scratch/git/ann"
measure_best 3 $op "git blame" git blame -s f.c
[ -z "$have_svn" ] || measure_best 3 $op "svn blame" svn --config-dir "$scratch/svn-config" --non-interactive blame "$svn_url/ann/f.c"
measure_best 1 $op "co -p of every revision" co_every_revision

# The same revision for every line: hob's 1.N is git's "revision N" commit
# and Subversion's revision N+1 (the first made the directory).
cd "$scratch/w0/ann"
"$hob" -q annotate f.c | sed '1,2d; s/^1\.\([0-9]*\) .*/\1/' > "$scratch/hob.revs"
cd "$scratch/git/ann"
git log --format='%H %s' | sed 's/ revision / /' > "$scratch/git.map"
git blame -s -l f.c | awk 'NR == FNR { rev[$1] = $2; next } { sub(/^\^/, ""); print rev[$1] }' \
  "$scratch/git.map" - > "$scratch/git.revs"
cmp -s "$scratch/hob.revs" "$scratch/git.revs" ||
  echo "annotate.sh: hob and git blame credit $(diff "$scratch/hob.revs" "$scratch/git.revs" | grep -c '^<') lines differently (their diffs may pair lines otherwise)" >&2
if [ -n "$have_svn" ]; then
  svn --config-dir "$scratch/svn-config" --non-interactive blame "$svn_url/ann/f.c" | awk '{ print $1 - 1 }' > "$scratch/svn.revs"
  cmp -s "$scratch/hob.revs" "$scratch/svn.revs" ||
    echo "annotate.sh: hob and svn blame credit $(diff "$scratch/hob.revs" "$scratch/svn.revs" | grep -c '^<') lines differently" >&2
fi

bench_report $op
