# Shared setup for the command tests: a scratch repository made with the real
# RCS programs, and the hob binary under test.

HOB_BIN=${HOB_BIN:-$BATS_TEST_DIRNAME/../../build/hob}

common_setup() {
  export TZ=UTC LC_ALL=C LOGNAME=tester
  unset HOBROOT RCSBIN EDITOR HOBREAD HOBIGNORE RCSINIT
  export TMPDIR="$BATS_TEST_TMPDIR"
  REPO="$BATS_TEST_TMPDIR/repo"
  mkdir -p "$REPO/HOBROOT"
  export HOBROOT="$REPO"
  WORK="$BATS_TEST_TMPDIR/work"
  mkdir -p "$WORK"
  cd "$WORK"
}

hob() { "$HOB_BIN" "$@"; }

# make_archive DIR FILE TEXT [CI-OPTIONS...]: checks TEXT in as a new revision
# of REPO/DIR/RCS/FILE (creating the archive on first use).
make_archive() {
  local dir=$1 file=$2 text=$3
  shift 3
  local src="$BATS_TEST_TMPDIR/src.$$"
  mkdir -p "$REPO/$dir/RCS" "$src"
  printf '%s' "$text" > "$src/$file"
  ln -sfn "$REPO/$dir/RCS" "$src/RCS"
  (cd "$src" && RCSINIT=-x ci -q -f -t-"$file" -m"rev of $file" "$@" "$file" </dev/null) ||
    return 1
  rm -rf "$src"
}

# Lines of $output as an array, for exact comparisons.
output_lines() { printf '%s\n' "$output"; }

# make_workdir DIR REPO-SUBDIR: an empty working directory for REPO/REPO-SUBDIR,
# made the way checkout makes one (HOB/Reposit.ory and an empty HOB/Entries).
make_workdir() {
  mkdir -p "$1/HOB"
  printf '%s\n' "$REPO/$2" > "$1/HOB/Reposit.ory"
  : > "$1/HOB/Entries"
}
