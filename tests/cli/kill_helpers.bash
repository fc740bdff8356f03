# Kill injection: runs a hob command in a scratch repository, stops it at one
# call of an RCS program (through tests/kill_rcs.sh standing in for the RCS
# programs), and judges what is left: archives that still parse, committed
# revisions and the user's texts kept, no lock that makes the next command
# wait, and the next plain run of the command reaching the state an
# uninterrupted run reaches (failing that, whether an update and the command
# again reach it). Used by kill_injection.bats and by tests/kill_trials.sh;
# needs helpers.bash loaded first.
#
# A scenario (scenario_NAME) builds its repository and working directories
# under $WORK and sets:
#   RUN_DIR      where the command runs (relative to $WORK)
#   RUN_CMD      the command's words after the program name
#   WORKDIRS     working directories whose files and status belong to the
#                intended state (relative to $WORK)
#   PROTECT      files (relative to $WORK) whose text the user had: after the
#                kill it must still be somewhere (the file, its backup in HOB,
#                Merge.Bak, or a revision of its archive)
#   KEEP_TREE    a directory (relative to $WORK) that must stay untouched

KILL_TOP=${KILL_TOP:-$(cd "${BASH_SOURCE[0]%/*}/../.." && pwd)}
KILL_TIMEOUT=${KILL_TIMEOUT:-20}

# kill_env SCRATCH: the environment of one run in SCRATCH (as common_setup
# makes it in a bats test).
kill_env() {
  SCRATCH=$1
  export TZ=UTC LC_ALL=C LOGNAME=tester
  unset HOBROOT RCSBIN EDITOR HOBREAD HOBIGNORE RCSINIT
  # make_archive and commit_revision work in it.
  # shellcheck disable=SC2034
  BATS_TEST_TMPDIR=$SCRATCH
  export TMPDIR="$SCRATCH/tmp"
  REPO="$SCRATCH/repo"
  WORK="$SCRATCH/work"
  mkdir -p "$REPO/HOBROOT" "$WORK" "$TMPDIR"
  export HOBROOT="$REPO"
  cd "$WORK" || return 1
}

# --- Scenarios -------------------------------------------------------------

# A commit of a modified a.c, a removed b.c and an added n.c; c.c is left
# alone.
scenario_commit() {
  make_archive proj a.c $'a1\n'
  make_archive proj b.c $'b1\n'
  make_archive proj c.c $'c1\n'
  checkout_workdir w proj
  (cd w && printf 'a1\na2\n' > a.c && rm b.c && hob -Q remove b.c &&
    printf 'n1\n' > n.c && hob -Q add n.c) || return 1
  RUN_DIR=w RUN_CMD=(commit -m change) WORKDIRS=(w) PROTECT=(w/a.c w/n.c) KEEP_TREE=
}

# An update that merges a.c cleanly, checks out b.c, merges c.c with a
# conflict, and leaves d.c alone.
scenario_update() {
  make_archive proj a.c $'1\n2\n3\n4\n5\n6\n'
  make_archive proj b.c $'b1\n'
  make_archive proj c.c $'c1\nc2\n'
  make_archive proj d.c $'d1\n'
  checkout_workdir w proj
  commit_revision proj a.c $'1 theirs\n2\n3\n4\n5\n6\n'
  commit_revision proj b.c $'b1\nb2\n'
  commit_revision proj c.c $'c1\nc2 theirs\n'
  printf '1\n2\n3\n4\n5\n6 mine\n' > w/a.c
  printf 'c1\nc2 mine\n' > w/c.c
  RUN_DIR=w RUN_CMD=(update) WORKDIRS=(w) PROTECT=(w/a.c w/c.c) KEEP_TREE=
}

# The repository of the tag, rtag and checkout scenarios: two directories,
# files at different revisions.
tree_repository() {
  make_archive proj a.c $'a1\n'
  commit_revision proj a.c $'a2\n'
  make_archive proj b.c $'b1\n'
  make_archive proj c.c $'c1\n'
  make_archive proj/sub d.c $'d1\n'
  make_archive proj/sub e.c $'e1\n'
}

scenario_tag() {
  tree_repository
  checkout_workdir w proj
  RUN_DIR=w RUN_CMD=(tag T1) WORKDIRS=(w) PROTECT=() KEEP_TREE=
}

scenario_rtag() {
  tree_repository
  RUN_DIR=. RUN_CMD=(rtag R1 proj) WORKDIRS=() PROTECT=() KEEP_TREE=
}

scenario_checkout() {
  tree_repository
  RUN_DIR=. RUN_CMD=(checkout proj) WORKDIRS=(proj) PROTECT=() KEEP_TREE=
}

# A second vendor release: v.c and sub/x.c changed, w.c unchanged, n.c new.
scenario_import() {
  mkdir -p vendor/sub
  (cd vendor && printf 'v1\n' > v.c && printf 'w1\n' > w.c && printf 'x1\n' > sub/x.c &&
    hob -Q import -m first vend V R1) || return 1
  printf 'v2\n' > vendor/v.c
  printf 'x2\n' > vendor/sub/x.c
  printf 'n1\n' > vendor/n.c
  RUN_DIR=vendor RUN_CMD=(import -m second vend V R2) WORKDIRS=() PROTECT=() KEEP_TREE=vendor
}

# --- What is left ----------------------------------------------------------

# The archives of the repository: files directly inside an RCS or Attic
# directory, except lock files of RCS programs (their name ends in "_").
list_archives() {
  find "$REPO" -path "$REPO/HOBROOT" -prune -o -type f \
    \( -path '*/RCS/*' -o -path '*/Attic/*' \) ! -path '*/#hobnew*' -print |
    grep -E '/(RCS|Attic)/[^/]*$' | grep -v '_$' | sort
}

# archive_argument ARCHIVE: a path the RCS programs take for ARCHIVE. An
# archive in an Attic is reached through a link named RCS (as hob does):
# with the empty suffix, Attic/F would be read as a working file.
archive_argument() {
  local dir=${1%/*} link
  case $dir in
    */Attic)
      link="$SCRATCH/links/$(printf '%s' "${dir#"$SCRATCH"}" | cksum | cut -d' ' -f1)"
      mkdir -p "$link"
      ln -sfn "$dir" "$link/RCS"
      printf '%s\n' "$link/RCS/${1##*/}"
      ;;
    *) printf '%s\n' "$1" ;;
  esac
}

# rlog and co of an archive in RCS or in an Attic.
archive_rlog() { RCSINIT=-x rlog "${@:1:$#-1}" "$(archive_argument "${!#}")"; }
archive_text() { RCSINIT=-x co -q -p"$1" "$(archive_argument "$2")"; }

# Lines "DIR/FILE REVISION TEXT-SUM" for every revision of every archive, the
# archive's place (RCS or Attic) left out.
revision_list() {
  local archive name rev
  for archive in $(list_archives); do
    name=${archive#"$REPO"/}
    name=$(printf '%s' "$name" | sed -E 's#/(RCS|Attic)/#/#')
    for rev in $(archive_rlog "$archive" 2>/dev/null | sed -n 's/^revision \([0-9.]*\).*/\1/p'); do
      printf '%s %s %s\n' "$name" "$rev" \
        "$(archive_text "$rev" "$archive" 2>/dev/null | cksum | cut -d' ' -f1)"
    done
  done | sort
}

# A tree's files and their texts, one block per file.
tree_texts() {
  local file
  (cd "$1" && find . -type f | sort | while read -r file; do
    printf '%s:\n' "$file"
    sed 's/^/| /' "$file"
  done)
}

# The lines of standard input but those naming a temporary file of co (the
# working file's name and six more characters; every scenario's files end in
# ".c"). A co killed while it writes may leave one behind, which hob does not
# know from any other file (update shows it with "?").
not_co_temporaries() { grep -vE '\.c[A-Za-z0-9]{6}$' || true; }

# hob's lock files in the repository.
lock_files() {
  (cd "$REPO" && find . \( -name '#hob*lock' -o -name '*.[rtw]fl' \) -print -prune | sort)
}

# The state a run is judged by, with the scratch directory's path written
# as <tmp>: every path in the repository but hob's lock files (a lock whose
# process has ended is cleared by the next command that minds it); each
# archive's log (dates left out) and the text of each revision; each working directory's files,
# Entries (time stamps left out) and what a dry-run update says of it.
capture_state() {
  local archive rev dir
  echo "== repository"
  (cd "$REPO" && find . -mindepth 1 \( -name '#hob*lock' -prune -o -name '*.[rtw]fl' \) -o \
    ! -path ./HOBROOT/history -print | sort)
  for archive in $(list_archives); do
    echo "== archive ${archive#"$REPO"/}"
    archive_rlog "$archive" 2>&1 | sed -E 's/^date: [^;]*;/date: -;/'
    for rev in $(archive_rlog "$archive" 2>/dev/null | sed -n 's/^revision \([0-9.]*\).*/\1/p'); do
      echo "-- text of $rev"
      archive_text "$rev" "$archive" 2>&1 | sed 's/^/| /'
    done
  done
  for dir in "${WORKDIRS[@]}"; do
    echo "== working directory $dir"
    # Backups, the option and description files of an added file that a
    # commit killed after its check-in leaves behind, and the temporary file
    # of a co killed while it wrote play no part.
    (cd "$WORK/$dir" && find . \( -name Merge.Bak -o -name ',,*' -o -path '*/HOB/[PT]' \) -prune \
      -o -print | not_co_temporaries | sort)
    (cd "$WORK/$dir" && find . -name Merge.Bak -prune -o -type f ! -path '*/HOB/*' -print |
      not_co_temporaries | sort | while read -r file; do
        printf '%s (%s):\n' "$file" "$(stat -c %A "$file")"
        sed 's/^/| /' "$file"
      done)
    (cd "$WORK/$dir" && find . -path '*/HOB/Entries' | sort | while read -r file; do
      printf '%s:\n' "$file"
      sed -E 's/[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4}/<time>/g; s/^/| /' "$file" |
        sort
    done)
    echo "-- update -n"
    (cd "$WORK/$dir" && timeout "$KILL_TIMEOUT" "$HOB_BIN" -n -q update 2>&1 | not_co_temporaries)
  done
  if [ -n "$KEEP_TREE" ]; then
    echo "== kept tree $KEEP_TREE"
    tree_texts "$WORK/$KEEP_TREE"
  fi
} 2>&1

normalized_state() { capture_state | sed "s#$SCRATCH#<tmp>#g"; }

# --- One trial ---------------------------------------------------------------

# kill_bin DIR PROGRAM MATCH NOT NTH WHEN SIGNAL TARGET: DIR holds the six
# RCS programs, each the stand-in (tests/kill_rcs.sh) with these settings,
# and DIR/state its record.
kill_bin() {
  local dir=$1 program
  mkdir -p "$dir/state"
  for program in co ci rcs rlog rcsdiff rcsmerge; do
    ln -sfn "$KILL_TOP/tests/kill_rcs.sh" "$dir/$program"
  done
  {
    printf "KILL_PROGRAM='%s'\nKILL_MATCH='%s'\nKILL_NOT='%s'\nKILL_NTH=%s\n" "$2" "$3" "$4" "$5"
    printf "KILL_WHEN=%s\nKILL_SIGNAL=%s\nKILL_TARGET=%s\nKILL_STATE='%s'\n" "$6" "$7" "$8" "$dir/state"
  } > "$dir/kill.conf"
}

# reference_state SCENARIO: the state an uninterrupted run of the scenario's
# command reaches, made once per KILL_REF_DIR and kept there, with the RCS
# calls of that run in KILL_REF_DIR/SCENARIO.calls.
reference_state() {
  local scenario=$1 ref="$KILL_REF_DIR/$1"
  if [ ! -s "$ref.state" ]; then
    (
      kill_env "$KILL_REF_DIR/$scenario"
      "scenario_$scenario" >/dev/null 2>&1 || exit 1
      kill_bin "$SCRATCH/bin" none '*' '' 0 after KILL hob
      (cd "$WORK/$RUN_DIR" &&
        RCSBIN="$SCRATCH/bin" "$HOB_BIN" "${RUN_CMD[@]}" </dev/null >/dev/null 2>&1)
      cp "$SCRATCH/bin/state/calls" "$ref.calls.new"
      normalized_state > "$ref.state.new"
    ) && mv "$ref.calls.new" "$ref.calls" && mv "$ref.state.new" "$ref.state"
  fi
  cat "$ref.state"
}

# text_kept PATH SAVED: the text in SAVED (what PATH held before the run) is
# still in PATH, in its backup in HOB or Merge.Bak, or in a revision of an
# archive of that name (a new one being built included).
text_kept() {
  local path=$1 saved=$2 dir name candidate archive rev
  dir=${path%/*} name=${path##*/}
  for candidate in "$path" "$dir/HOB/,,$name" "$dir/Merge.Bak/$name"; do
    [ -f "$candidate" ] && cmp -s "$candidate" "$saved" && return 0
  done
  while read -r archive; do
    for rev in $(archive_rlog "$archive" 2>/dev/null | sed -n 's/^revision \([0-9.]*\).*/\1/p'); do
      archive_text "$rev" "$archive" 2>/dev/null | cmp -s - "$saved" && return 0
    done
  done < <(find "$REPO" -type f -name "$name" \( -path '*/RCS/*' -o -path '*/Attic/*' \))
  return 1
}

# run_killed DIR: runs the scenario's command in DIR with the stand-in RCS
# programs of $SCRATCH/bin, in a process group of its own, and waits for it
# and for every program it started. Sets KILLED_STATUS.
run_killed() {
  local pid watchdog status
  KILLED_STATUS=$(
    set -m
    cd "$1" || exit 1
    RCSBIN="$SCRATCH/bin" "$HOB_BIN" "${RUN_CMD[@]}" </dev/null \
      >"$SCRATCH/killed.out" 2>"$SCRATCH/killed.err" &
    pid=$!
    (sleep 120 && kill -KILL -- "-$pid") >/dev/null 2>&1 &
    watchdog=$!
    status=0
    wait "$pid" || status=$?
    echo "$status"
    kill -- "-$watchdog"
    # A program the signal spared (only hob was signalled) may still be at
    # work on an archive.
    while pgrep -g "$pid" >/dev/null; do sleep 0.01; done
  ) 2>/dev/null
}

# note LINE...: adds the lines to the trial's notes.
note() { printf '%s\n' "$@" >> "$SCRATCH/notes"; }

# rerun DIR WORD...: runs hob with the real RCS programs in DIR (relative to
# $WORK); fails only when it is still running after KILL_TIMEOUT seconds.
rerun() {
  local dir=$1 status=0
  shift
  (cd "$WORK/$dir" && timeout "$KILL_TIMEOUT" "$HOB_BIN" "$@" </dev/null) \
    >"$SCRATCH/rerun.out" 2>&1 || status=$?
  note "next run in $dir: hob $* (status $status):" "$(cat "$SCRATCH/rerun.out")"
  if [ "$status" -eq 124 ]; then
    touch "$SCRATCH/blocked"
    return 1
  fi
  return 0
}

# kill_trial SCENARIO PROGRAM MATCH NOT NTH WHEN SIGNAL TARGET: one trial in
# the fresh directory $SCRATCH, stopping the scenario's command at the NTH
# call of PROGRAM whose arguments match MATCH and not NOT (see
# tests/kill_rcs.sh). Sets OUTCOME to one of
#   not-reached  the kill point never came
#   lost         an archive no longer parses, a committed revision or a text
#                of the user is gone, or the kept tree changed
#   blocked      a next command was still running after KILL_TIMEOUT seconds
#   recovered    the next plain run reached the intended state
#   recovered-after-update   an update and the command again reached it
#   hand-repair  neither did
# and writes what was seen to $SCRATCH/notes.
kill_trial() {
  local scenario=$1 reference archive lost=0 i
  OUTCOME=error
  reference=$(reference_state "$scenario") || return 1
  kill_env "$SCRATCH"
  : > "$SCRATCH/notes"
  "scenario_$scenario" >"$SCRATCH/setup.out" 2>&1 || {
    note "setup failed:" "$(cat "$SCRATCH/setup.out")"
    return 1
  }

  # What the user has before the run.
  revision_list > "$SCRATCH/revisions.before"
  mkdir -p "$SCRATCH/saved"
  for i in "${!PROTECT[@]}"; do
    cp "$WORK/${PROTECT[$i]}" "$SCRATCH/saved/$i"
  done
  [ -z "$KEEP_TREE" ] || tree_texts "$WORK/$KEEP_TREE" > "$SCRATCH/kept.before"

  kill_bin "$SCRATCH/bin" "${@:2}"
  run_killed "$WORK/$RUN_DIR"
  note "killed run (status $KILLED_STATUS):" "$(cat "$SCRATCH/killed.out" "$SCRATCH/killed.err")"
  if [ ! -e "$SCRATCH/bin/state/fired" ]; then
    OUTCOME=not-reached
    note "the kill point was never reached; RCS calls:" "$(cat "$SCRATCH/bin/state/calls")"
    return 0
  fi
  note "stopped at: $(cat "$SCRATCH/bin/state/fired")"

  # Nothing may be lost at the moment of the kill.
  for archive in $(list_archives); do
    archive_rlog -h "$archive" >/dev/null 2>&1 || {
      lost=1
      note "damaged archive ${archive#"$SCRATCH"/}:" "$(archive_rlog -h "$archive" 2>&1)"
    }
  done
  revision_list > "$SCRATCH/revisions.after"
  if [ -n "$(comm -23 "$SCRATCH/revisions.before" "$SCRATCH/revisions.after")" ]; then
    lost=1
    note "revisions lost:" "$(comm -23 "$SCRATCH/revisions.before" "$SCRATCH/revisions.after")"
  fi
  for i in "${!PROTECT[@]}"; do
    text_kept "$WORK/${PROTECT[$i]}" "$SCRATCH/saved/$i" || {
      lost=1
      note "the user's text of ${PROTECT[$i]} is nowhere:" "$(sed 's/^/| /' "$SCRATCH/saved/$i")"
    }
  done
  if [ -n "$KEEP_TREE" ] && ! tree_texts "$WORK/$KEEP_TREE" | cmp -s - "$SCRATCH/kept.before"; then
    lost=1
    note "$KEEP_TREE changed:" "$(tree_texts "$WORK/$KEEP_TREE" | diff "$SCRATCH/kept.before" -)"
  fi
  note "left by the killed run:" "$(lock_files)" \
    "$(find "$REPO" -path '*/RCS/*_' -o -path '*/RCS/#hobnew*' -prune)" \
    "$(find "$WORK" -type f | grep -E '\.c[A-Za-z0-9]{6}$')"

  # The next plain run, and if that is not enough, an update and the command
  # again.
  if ! rerun "$RUN_DIR" "${RUN_CMD[@]}"; then
    OUTCOME=blocked
  elif [ "$(normalized_state)" = "$reference" ]; then
    OUTCOME=recovered
  elif [ "${#WORKDIRS[@]}" -gt 0 ] && rerun "${WORKDIRS[0]}" update &&
    rerun "$RUN_DIR" "${RUN_CMD[@]}" && [ "$(normalized_state)" = "$reference" ]; then
    OUTCOME=recovered-after-update
  elif [ -e "$SCRATCH/blocked" ]; then
    OUTCOME=blocked
  else
    OUTCOME=hand-repair
    note "state after recovery against that of an uninterrupted run (<):" \
      "$(diff <(printf '%s\n' "$reference") <(normalized_state))"
  fi
  [ "$lost" -eq 0 ] || OUTCOME=lost
  return 0
}

# kill_trial_in DIR ARGUMENT...: kill_trial in DIR (made afresh), in a
# subshell; the outcome goes to DIR/outcome, the notes to DIR/notes.
kill_trial_in() {
  (
    SCRATCH=$1
    shift
    rm -rf "$SCRATCH" && mkdir -p "$SCRATCH" || exit 1
    kill_trial "$@" >/dev/null 2>&1
    echo "$OUTCOME" > "$SCRATCH/outcome"
  ) 3>&-
}

# pool_wait JOBS: waits until fewer than JOBS background jobs run.
pool_wait() {
  while [ "$(jobs -rp | wc -l)" -ge "$1" ]; do wait -n || true; done
}
