#!/usr/bin/env bats
# tools/replay_history.sh: a small git history (subdirectories, a binary
# file, keyword strings, a removal, a file coming back) replays through hob
# with every tag and the following working directory matching byte for
# byte; a replay that cannot match is reported, not passed.

load helpers

bats_require_minimum_version 1.5.0

setup() {
  common_setup
  TOP=$(cd "$BATS_TEST_DIRNAME/../.." && pwd)
  command -v git > /dev/null || skip "git is not installed"
  SRC="$BATS_TEST_TMPDIR/src"
  mkdir -p "$SRC"
  git -C "$SRC" init -q
}

# commit MESSAGE: commits everything in SRC.
commit() {
  git -C "$SRC" add -A
  git -C "$SRC" -c user.name=t -c user.email=t@localhost commit -q -m "$1"
}

@test "a history with subdirectories, binary bytes, keywords, a removal and a return replays exactly" {
  mkdir -p "$SRC/lib/deep"
  printf 'main\n' > "$SRC/main.c"
  printf 'id: $Id$\r\nrev: $Revision: 9.9 $\n' > "$SRC/lib/keys.txt"
  printf 'a\0b\r\n\377' > "$SRC/lib/deep/blob.bin"
  commit one
  printf 'main\nmore\n' > "$SRC/main.c"
  git -C "$SRC" rm -q lib/keys.txt
  commit two
  printf 'back $Log$\n' > "$SRC/lib/keys.txt"
  printf 'a\0c' > "$SRC/lib/deep/blob.bin"
  mkdir -p "$SRC/new"
  printf 'n\n' > "$SRC/new/n.c"
  commit three

  run "$TOP/tools/replay_history.sh" "$SRC"
  echo "$output"
  [ "$status" -eq 0 ]
  [ "${lines[-3]}" = "replay: 3 commits of $SRC replayed; every tag and the follower match byte for byte" ]
  # Every revision of every archive it made, read in-process, equals co's
  # text; so does every keyword mode's expansion.
  [ "${lines[-2]}" = "replay: revision reader against co -p -ko: archives: 4, revisions: 7, bytes: 69, mismatches: 0, refused: 0" ]
  [[ "${lines[-1]}" == "replay: keyword expansion against co -p -kMODE: archives: 4, revisions: 7, "*", mismatches: 0, refused: 0" ]]
}

@test "a replay that cannot keep a file says which and fails" {
  printf 'x\n' > "$SRC/ok.c"
  # Names ending in "_" are the RCS programs' own; add refuses them.
  printf 'y\n' > "$SRC/odd_"
  commit one

  run "$TOP/tools/replay_history.sh" "$SRC"
  [ "$status" -ne 0 ]
  [ "${lines[-1]}" = "replay: commit 1: odd_ could not be added" ]
  [[ "$output" == *"cannot add files whose name ends in '_'"* ]]
}
