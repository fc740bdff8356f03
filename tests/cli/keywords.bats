#!/usr/bin/env bats
# Working files without co: keywords expanded in-process compared with
# `co -p -kMODE` over a generated history, checkout, update, update -p,
# export and the touched-file comparison taking that way by default (no RCS
# child), files written as co writes them, and co kept where it must run:
# a named RCS program directory, $Log$, a damaged archive.

load helpers

bats_require_minimum_version 1.5.0

READER_CHECK=${READER_CHECK:-$(dirname "$HOB_BIN")/hob_reader_check}

setup() {
  common_setup
  touch "$REPO/HOBROOT/history"
  RCS_DIR=$(dirname "$(command -v co)")
}

in_src() { (cd "$BATS_TEST_TMPDIR/src" && "$HOB_BIN" -Q "$@"); }

# Keywords in odd places, expanded and stale values, unterminated ones,
# $Log$, a binary file, lines without a final newline, branches and the
# Attic.
make_keyword_history() {
  local src=$BATS_TEST_TMPDIR/src
  mkdir -p "$src/sub"
  printf '$Id$\n$Revision$ $Date$ $Author$ $State$ $Source$ $Header$ $RCSfile$ $Locker$ $Name$\n' > "$src/all.c"
  printf '$Id: stale 1.9 $ x$Revision:$y $Date:$$State$$$Author$\n$$$Id$$\n$ Id$ $Id $ $ID$ $Ids$ $Revisionx$\nno newline $Source$' > "$src/odd.c"
  printf 'open $Id: runs to the end of the line\n$Revision$\n' > "$src/open.c"
  printf '/* $Log$ */\nbody\n' > "$src/log.c"
  printf 'x@y@@ $Id$ @@ $Source$\n\t$Author: with \\ back $\n' > "$src/at.c"
  printf 'bin\0$Id$\r\n\0$Revision$' > "$src/data.bin"
  printf 'sub $Header$ $Name$\n' > "$src/sub/s.c"
  in_src import -m 'first drop' proj VEND R1
  "$HOB_BIN" -Q checkout proj
  cd proj
  "$HOB_BIN" -Q admin -kb data.bin
  for f in all.c odd.c at.c sub/s.c; do printf 'more $Revision$\n' >> $f; done
  printf 'bin2\0$Id$' > data.bin
  "$HOB_BIN" -Q commit -m 'trunk' all.c odd.c at.c sub/s.c data.bin
  "$HOB_BIN" -Q tag T2
  "$HOB_BIN" -Q tag -b BR
  "$HOB_BIN" -Q update -r BR
  printf '$Id$ on the branch' >> all.c
  printf 'branch $Source$\n' > odd.c
  "$HOB_BIN" -Q commit -m 'on the branch' all.c odd.c
  "$HOB_BIN" -Q update -A
  rm at.c
  "$HOB_BIN" -Q remove at.c
  "$HOB_BIN" -Q commit -m 'gone' at.c
  cd ..
  [ -f "$REPO/proj/Attic/at.c" ]
}

@test "every revision of every archive in every keyword mode expands as co gives it" {
  make_keyword_history
  mapfile -t archives < <(find "$REPO/proj" -path '*RCS/*' -type f -o -path '*Attic/*' -type f | sort)
  [ "${#archives[@]}" -eq 7 ]
  run --separate-stderr "$READER_CHECK" --keywords "${archives[@]}"
  echo "$output $stderr"
  [ "$status" -eq 0 ]
  [[ "$output" == *", mismatches: 0, refused: 0" ]]
  compared=$(sed -n 's/.*texts compared: \([0-9]*\),.*/\1/p' <<<"$output")
  declined=$(sed -n 's/.*declined: \([0-9]*\),.*/\1/p' <<<"$output")
  [ "$compared" -ge 100 ]
  # $Log$ and the value without its closing "$" are co's in the modes that
  # expand (kv, kvl, k, v), for each of their revisions.
  [ "$declined" -ge 8 ]
}

# stat's mode and size and the contents of every file of a tree but HOB.
tree_listing() {
  (cd "$1" && find . -path '*/HOB' -prune -o -type f -print | sort | while read -r f; do
    printf '%s %s %s\n' "$f" "$(stat -c '%a' "$f")" "$(cksum < "$f")"
  done)
}

@test "checkout writes every file without co, as co writes it: text, mode, read-only, Entries time" {
  make_keyword_history
  for read_only in "" 1; do
    rm -rf fast slow
    run --separate-stderr env ${read_only:+HOBREAD=1} "$HOB_BIN" -t checkout -d fast proj
    [ "$status" -eq 0 ]
    fast_out=$output
    # Only the $Log$ file and the unterminated keyword need co.
    [ "$(runs_of co | sed "s|'$REPO/proj/RCS/|'R/|g")" = "-> system('co' '-q' '-r1.1.1.1' 'R/log.c' 'log.c' 'R/open.c' 'open.c')" ]
    [ "$(printf '%s\n' "$stderr" | grep -e '-> checked out without co')" = "-> checked out without co: all.c data.bin odd.c
-> checked out without co: s.c" ]
    run --separate-stderr env ${read_only:+HOBREAD=1} "$HOB_BIN" -b "$RCS_DIR" -t checkout -d slow proj
    [ "$status" -eq 0 ]
    [ "$output" = "${fast_out//fast\//slow/}" ]
    [ -z "$(printf '%s\n' "$stderr" | grep -e 'without co')" ]
    [ "$(tree_listing fast)" = "$(tree_listing slow)" ]
    if [ -n "$read_only" ]; then
      [ -z "$(find fast -path '*/HOB' -prune -o -type f -perm -u+w -print)" ]
    else
      [ -z "$(find fast -path '*/HOB' -prune -o -type f ! -perm -u+w -print)" ]
    fi
    # Entries records each file's own times (change, then modification),
    # so nothing counts as touched.
    for f in all.c data.bin odd.c; do
      stamp="$(date -u -d @"$(stat -c %Z fast/$f)" '+%a %b %e %H:%M:%S %Y') $(date -u -d @"$(stat -c %Y fast/$f)" '+%a %b %e %H:%M:%S %Y')"
      [ "$(grep "^/$f/" fast/HOB/Entries | cut -d/ -f4)" = "$stamp" ]
    done
    run --separate-stderr "$HOB_BIN" -t -q update fast
    [ "$status" -eq 0 ] && [ "$output" = "" ]
    [ -z "$(runs_of co)" ]
    grep -q "\$Source: $REPO/proj/RCS/odd.c \\$" fast/odd.c
  done
}

@test "update, update -p, export and the touched-file comparison run no co" {
  make_keyword_history
  "$HOB_BIN" -Q checkout -d w proj
  cd proj
  printf 'third $Id$\n' >> all.c
  "$HOB_BIN" -Q commit -m third all.c
  cd ../w
  touch odd.c sub/s.c
  run --separate-stderr "$HOB_BIN" -t update
  [ "$status" -eq 0 ]
  [ "$output" = "U all.c" ]
  [ -z "$(runs_of co)" ]
  [ "$(printf '%s\n' "$stderr" | grep -e 'without co')" = "-> compared without co: odd.c
-> checked out without co: all.c
-> compared without co: s.c" ]
  RCSINIT=-x co -q -p "$REPO/proj/RCS/all.c" </dev/null | cmp - all.c
  grep -q '^third \$Id: all.c 1.3 ' all.c

  run --separate-stderr "$HOB_BIN" -t update -p all.c odd.c
  [ "$status" -eq 0 ]
  [ -z "$(runs_of co)" ]
  [ "$output" = "$(RCSINIT=-x co -q -p "$REPO/proj/RCS/all.c" </dev/null; RCSINIT=-x co -q -p "$REPO/proj/RCS/odd.c" </dev/null)" ]
  cd ..

  run --separate-stderr "$HOB_BIN" -t export -r T2 -d ex proj
  [ "$status" -eq 0 ]
  [ "$(runs_of co | sed "s|'$REPO/proj/RCS/|'R/|g")" = "-> system('co' '-q' '-r1.1.1.1' '-kv' 'R/log.c' 'log.c' 'R/open.c' 'open.c')" ]
  grep -q '^more 1.2$' ex/all.c
  "$HOB_BIN" -Q -b "$RCS_DIR" export -r T2 -d slow proj
  # The Attic's at.c names its real archive, co the link it was handed.
  [ "$(tree_listing ex | grep -v at.c)" = "$(tree_listing slow | grep -v at.c)" ]
  grep -q "@@ $REPO/proj/Attic/at.c$" ex/at.c
}

@test "an Attic file's \$Source\$ and \$Header\$ name the archive in the Attic" {
  make_keyword_history
  run --separate-stderr "$HOB_BIN" -t checkout -r T2 -d old proj
  [ "$status" -eq 0 ]
  [ -z "$(runs_of co | grep at.c)" ]
  [ "$(printf '%s\n' "$stderr" | grep -c -e 'without co: .*at.c')" -eq 1 ]
  grep -q "^x@y@@ \\\$Id: at.c 1[.0-9]* .* @@ \\\$Source: $REPO/proj/Attic/at.c \\\$\$" old/at.c
  cd old
  run --separate-stderr "$HOB_BIN" -t update -p at.c
  [ "$status" -eq 0 ]
  [ -z "$(runs_of co)" ]
  [ "$output" = "$(cat at.c)" ]
}

@test "co still runs under -b and RCSBIN, for \$Log\$, and for a damaged archive" {
  make_archive proj a.c $'a $Id$\n'
  make_archive proj b.c $'b $Id$\n'
  make_archive proj c.c $'c $Id$\n'
  r=$REPO/proj/RCS
  run --separate-stderr "$HOB_BIN" -b "$RCS_DIR" -t checkout -d one proj
  [ "$status" -eq 0 ]
  [ "$(runs_of "$RCS_DIR/co")" = "-> system('$RCS_DIR/co' '-q' '$r/a.c' 'a.c' '$r/b.c' 'b.c' '$r/c.c' 'c.c')" ]
  run --separate-stderr env RCSBIN="$RCS_DIR" "$HOB_BIN" -t checkout -d two proj
  [ "$status" -eq 0 ]
  [ "$(runs_of "$RCS_DIR/co" | wc -l)" -eq 1 ]
  damage_archive "$r/b.c"
  run --separate-stderr "$HOB_BIN" -t checkout -d three proj
  [ "$status" -eq 1 ]
  [ "$output" = $'U three/a.c\nU three/c.c' ]
  [ "$(runs_of co)" = "-> system('co' '-q' '$r/b.c' 'b.c')" ]
  [[ "$stderr" == *"co: $r/b.c:"*": unexpected end of file"* ]]
  [[ "$stderr" == *"hob checkout: could not check out b.c"* ]]
  [ ! -e three/b.c ]
}

# kill_when PID FILE: SIGKILL to PID once FILE holds TEXT (or PID ended).
kill_when() {
  local pid=$1 file=$2 text=$3
  until grep -q -s "$text" "$file" || ! kill -0 "$pid" 2>/dev/null; do :; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" || true
}

@test "a checkout or update killed while it writes files without co recovers on a plain re-run" {
  mkdir -p "$REPO/proj/RCS"
  (cd "$REPO/proj" && for i in $(seq 300); do printf 'file %d $Revision$\n' "$i" > "f$i.c"; done &&
    RCSINIT=-x ci -q -t-x -mone f*.c) </dev/null
  "$HOB_BIN" -Q checkout -d old proj
  "$HOB_BIN" -Q checkout -d ref proj
  "$HOB_BIN" -Q checkout -d w proj
  "$HOB_BIN" -Q checkout -d edit proj

  "$HOB_BIN" -Q checkout -d fresh proj &
  kill_when $! fresh/f1.c 'file 1'
  run "$HOB_BIN" -Q checkout -d fresh proj
  [ "$status" -eq 0 ]
  diff -r -x HOB ref fresh
  (cd fresh && run "$HOB_BIN" -q update && [ "$status" -eq 0 ] && [ "$output" = "" ])

  (cd edit && for f in f*.c; do printf 'two\n' >> "$f"; done && "$HOB_BIN" -Q commit -m two)
  (cd ref && "$HOB_BIN" -Q update)
  cd w
  "$HOB_BIN" -Q update &
  kill_when $! f1.c 'two'
  # Files whose new text was written before Entries could record it are
  # merged once more (to the same text), as after a kill of co's run.
  run "$HOB_BIN" -q update
  [ "$status" -eq 0 ]
  diff -r -x HOB -x Merge.Bak ../ref .
  run "$HOB_BIN" -q update
  [ "$status" -eq 0 ]
  # A text cut off by the kill is cleared by the next command in the
  # directory; a link of that name is nobody's file to remove.
  [ -z "$(cd HOB && ls -A | grep '^,w\.' || true)" ]
  printf 'half' > HOB/,w.AbC123
  ln -s ../f1.c HOB/,w.link
  run "$HOB_BIN" -q update
  [ "$status" -eq 0 ]
  [ ! -e HOB/,w.AbC123 ]
  [ -L HOB/,w.link ] && [ -e f1.c ]
}
