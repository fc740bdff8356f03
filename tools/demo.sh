#!/usr/bin/env bash
# Sets everything up and shows hob at work in a scratch repository: two
# developers check out the same module, one commits, the other updates.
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
show() { printf '%s$ hob %s\n' "${who:+[$who] }" "$*"; "$hob" "$@" || true; }

say "A repository with one module, made with the RCS programs"
mkdir -p "$HOBROOT/HOBROOT" "$HOBROOT/hello/RCS" import
: > "$HOBROOT/HOBROOT/history"
printf 'hello -s demo hello  # the greeting program\n' > "$HOBROOT/HOBROOT/modules"
printf '#include <stdio.h>\n\nint main(void) {\n  puts("hello");\n  return 0;\n}\n' > import/hello.c
printf 'hello: hello.c\n\tcc -o hello hello.c\n' > import/Makefile
(cd import && ln -s "$HOBROOT/hello/RCS" RCS &&
  RCSINIT=-x ci -q -t-"first import" -m"first import" hello.c Makefile </dev/null)
who="" show checkout -c

say "Ann and Bob each check out the module"
mkdir ann bob
cd "$scratch/ann"; who=ann show checkout hello
cd "$scratch/bob"; who=bob show -q checkout hello

say "Ann changes hello.c; status shows it"
cd "$scratch/ann/hello"
sed -i 's/puts("hello")/puts("hello, world")/' hello.c
who=ann show status hello.c

say "Bob edits the Makefile; a new revision of hello.c reaches the repository"
cd "$scratch/bob/hello"
printf 'clean:\n\trm -f hello\n' >> Makefile
(cd "$scratch/ann/hello" && mkdir -p ci && cp hello.c ci/ && cd ci &&
  ln -s "$HOBROOT/hello/RCS" RCS && RCSINIT=-x rcs -q -l hello.c </dev/null &&
  RCSINIT=-x ci -q -m"greet the world" hello.c </dev/null && cd .. && rm -rf ci)
echo "(hello.c 1.2 checked in)"

say "Bob updates: the new hello.c arrives, his Makefile edit stays"
who=bob show update
who=bob show status -v hello.c

say "The history log"
cut -c1 "$HOBROOT/HOBROOT/history" | sort | uniq -c
