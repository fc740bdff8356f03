#!/usr/bin/env bash
# Seed corpora for the fuzz targets: real archives made by ci and rcs, and a
# handful of dates in every form the parser reads.
# Usage: fuzz/make_seeds.sh DIR (makes DIR/archive, DIR/date, DIR/keyword).
set -euo pipefail
out=$(realpath -m "${1:?usage: $0 DIR}")
mkdir -p "$out/archive" "$out/date" "$out/keyword"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export RCSINIT=-x TZ=UTC LOGNAME=fuzz
cd "$work"
mkdir RCS

# One revision; a trunk of three with a tag; a vendor branch as default
# branch; a branch off 1.2 with a magic branch tag; text full of "@".
echo one > plain && ci -q -t-plain -m"first" plain </dev/null

echo 1 > trunk && ci -q -t-trunk -m"r1" trunk </dev/null
for n in 2 3; do
  rcs -q -l trunk && echo "$n" >> trunk && ci -q -m"r$n" trunk </dev/null
done
rcs -q -nREL1:1.2 -nREL2:1.3 trunk

echo v > vendor && ci -q -t-vendor -m"import" vendor </dev/null
rcs -q -l1.1 vendor && echo w >> vendor && ci -q -m"vendor" -r1.1.1 vendor </dev/null
rcs -q -b1.1.1 -nVENDOR:1.1.1 -nSTART:1.1.1.1 vendor

echo a > branched && ci -q -t-branched -m"a" branched </dev/null
rcs -q -l branched && echo b >> branched && ci -q -m"b" branched </dev/null
rcs -q -l1.1 branched && echo c >> branched && ci -q -m"c" -r1.1.1 branched </dev/null
rcs -q -nFIX:1.2.0.2 -nOLD:1.1.1 -l branched

printf '@at@ @@ home@\n' > ats && ci -q -t-'@desc@' -m'@log@ @@' ats </dev/null

cp RCS/* "$out/archive/"

# Keyword texts: a first byte choosing the mode (0 kv ... 5 v; 0x80 asks by
# a symbol), then the text.
n=0
for text in '$Id$\n$Revision$ $Date$ $Author$ $State$ $Source$ $Header$ $RCSfile$ $Locker$ $Name$\n' \
  '$Id: stale $ x$Revision:$y $Date:$$State$$$Author$\n$$$Id$$\nno newline $Source$' \
  '$Id: open\n$Revision$\n' '@$Id$@@ $Log$\n' '$Revisionx$Revision$ $Name: old $\t$Id\0$\n'; do
  for mode in '\000' '\001' '\002' '\005' '\200'; do
    printf "$mode$text" > "$out/keyword/$n"
    n=$((n + 1))
  done
done

n=0
while IFS= read -r line; do
  printf '%s' "$line" > "$out/date/$n"
  n=$((n + 1))
done <<'DATES'
4/3/92 12:00
Apr 3, 1992 12:00 est
yesterday
3 weeks ago
next tuesday
last month
1 Jan 2000
92.04.03.17.20.05
12:30:15 -0500
10:00 pm edt
19920403
+2 fortnights ago
Sept. 21 1:30 a.m. (comment (nested)) utc
2026.12.12.18.39.52
2026/12/12 19:38:30
2026-12-12
2026-12-12 19:38:30
2026-12-12T19:38:30Z
2026-12-12T19:38:30+01:00
2026-12-12T19:38:30-0530 3 days ago
DATES
