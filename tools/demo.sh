#!/usr/bin/env bash
# Sets everything up and shows hob's main loop in a scratch repository: add and
# commit new files, a second developer checks out, both change, one commits,
# the other updates and merges, then a file is removed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
hob="$top/build/hob"
export TZ=${TZ:-UTC} LC_ALL=C

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOBROOT="$scratch/repo"
cd "$scratch"

say() { printf '\n### %s\n' "$*"; }
show() { printf '[%s]$ hob %s\n' "$who" "$*"; "$hob" "$@" || true; }

say "An empty repository: the administrative directory, a history log, one module"
mkdir -p "$HOBROOT/HOBROOT" "$HOBROOT/hello"
: > "$HOBROOT/HOBROOT/history"
printf 'hello hello  # the greeting program\n' > "$HOBROOT/HOBROOT/modules"
mkdir ann bob
who=ann
cd "$scratch/ann"
show checkout -c
show -Q checkout hello

say "Ann writes two files, adds and commits them"
cd "$scratch/ann/hello"
cat > hello.c <<'C'
#include <stdio.h>

/* Prints a greeting. */
static void greet(void) {
  puts("hello");
}

int main(void) {
  greet();
  return 0;
}
C
printf 'hello: hello.c\n\tcc -o hello hello.c\n' > Makefile
printf 'notes\n' > NOTES
show add -m "the program" hello.c Makefile NOTES
show commit -m "first version"

say "Bob checks out his own working directory"
who=bob
cd "$scratch/bob"
show checkout hello

say "Both change hello.c, in different places; Ann commits first"
who=ann
cd "$scratch/ann/hello"
sed -i 's/puts("hello")/puts("hello, world")/' hello.c
show commit -m "greet the world"
who=bob
cd "$scratch/bob/hello"
sed -i 's/return 0;/return 0;  \/\* all is well \*\//' hello.c
show status hello.c

say "Bob updates: Ann's change is merged into his edited file (a copy stays in Merge.Bak)"
show update
cat hello.c
show commit -m "say that all is well"

say "Ann updates, then removes NOTES"
who=ann
cd "$scratch/ann/hello"
show -q update
rm NOTES
show remove NOTES
show commit -m "no more notes"
who=bob
cd "$scratch/bob/hello"
show -q update
ls

say "The history log: who did what (O checkout, A add, M commit, U update, G merge, R remove)"
cut -d'|' -f1 "$HOBROOT/HOBROOT/history" | cut -c1 | sort | uniq -c
