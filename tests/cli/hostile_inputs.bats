#!/usr/bin/env bats
# Input from someone else -- a working directory handed over in a tarball, a
# repository anyone may import into, a name typed by another user -- never
# escapes its root, runs a program or destroys a file. Each case is a row:
# the crafted input, the command, the message and exit status expected, and
# what must be unchanged afterwards (files outside the working directory, the
# user's texts, the archives). Every row runs against the real RCS programs.

load helpers

bats_require_minimum_version 1.5.0

setup() {
  common_setup
}

# ---------------------------------------------------------------------------
# Reserved names and paths that leave their root
# ---------------------------------------------------------------------------



# ---------------------------------------------------------------------------
# Symbolic links and files that are not regular files
# ---------------------------------------------------------------------------



# ---------------------------------------------------------------------------
# Read errors, tags that name nothing, commit steps that fail
# ---------------------------------------------------------------------------

# A read error is never taken for "gone from the repository": an archive that
# is there but can't be read is named, the command fails, and the working file
# and its Entries line stay as they were.
@test "read errors: a damaged or unreadable archive is named and its file left alone" {
  make_archive proj a.c $'a\n'
  make_archive proj b.c $'b\n'
  local b_archive="$REPO/proj/RCS/b.c"
  # name | how the input is crafted | command | exit status | standard error
  cases=(
    "garbage archive|echo garbage > '$b_archive'|update|1|hob update: Updating .
hob update: \`$b_archive' does not appear to be a valid rcs file"
    "empty archive|: > '$b_archive'|update|1|hob update: Updating .
hob update: \`$b_archive' does not appear to be a valid rcs file"
    "said under -Q too|: > '$b_archive'|-Q update|1|hob update: \`$b_archive' does not appear to be a valid rcs file"
    "a directory in its place|rm '$b_archive'; mkdir '$b_archive'|update|1|hob update: Updating .
hob update: Couldn't read rcs file \`$b_archive': Is a directory"
    "modified file, garbage archive|echo garbage > '$b_archive'; echo mine >> b.c|update|1|hob update: Updating .
hob update: \`$b_archive' does not appear to be a valid rcs file"
    "commit of a modified file, garbage archive|echo garbage > '$b_archive'; echo mine >> b.c|commit -m x|1|hob commit: Examining .
hob commit: \`$b_archive' does not appear to be a valid rcs file
hob [commit aborted]: correct above errors first!"
    "empty HOB/Reposit.ory line|echo > HOB/Reposit.ory|update|1|hob update: in directory .:
hob [update aborted]: cannot read HOB/Reposit.ory: it names no repository directory"
  )
  for case in "${cases[@]}"; do
    IFS='|' read -r -d '' name craft command expected_status expected_stderr <<<"$case" || true
    expected_stderr=${expected_stderr%$'\n'}
    echo "case $name"
    rm -rf "$REPO/proj" "$WORK/w"
    make_archive proj a.c $'a\n'
    make_archive proj b.c $'b\n'
    checkout_workdir "$WORK/w" proj
    cd "$WORK/w"
    eval "$craft"
    cp HOB/Entries "$BATS_TEST_TMPDIR/entries.before"
    cp b.c "$BATS_TEST_TMPDIR/b.before"
    cp -r "$REPO/proj" "$BATS_TEST_TMPDIR/repo.before"
    # shellcheck disable=SC2086
    run --separate-stderr hob $command
    echo "$status / $stderr"
    [ "$status" -eq "$expected_status" ]
    [ "$stderr" = "$expected_stderr" ]
    [ "$output" = "" ]
    cmp HOB/Entries "$BATS_TEST_TMPDIR/entries.before"
    cmp b.c "$BATS_TEST_TMPDIR/b.before"
    [ "$(cat a.c)" = a ]
    diff -r "$REPO/proj" "$BATS_TEST_TMPDIR/repo.before"
    rm -rf "$BATS_TEST_TMPDIR/repo.before"
    cd "$WORK"
  done
}

@test "read errors: an archive directory without read permission is no absence" {
  [ "$(id -u)" -ne 0 ] || skip "permissions do not hold for root"
  make_archive proj a.c $'a\n'
  checkout_workdir w proj
  chmod 0 "$REPO/proj/RCS"
  cd w
  run --separate-stderr hob update
  chmod 755 "$REPO/proj/RCS"
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob update: Updating .
hob update: Couldn't open rcs file \`$REPO/proj/RCS/a.c': Permission denied" ]
  [ "$(cat a.c)" = a ]
  [ "$(entries_without_times)" = "/a.c/1.1//" ]
}

# A tag, revision or date that no archive of the walk has changes nothing: no
# file is removed or merged, no sticky tag is written, nothing is checked out.
@test "tags that name nothing: -r, -D and -j are checked before anything changes" {
  make_archive proj a.c $'a\n'
  make_archive proj b.c $'b\n'
  RCSINIT=-x rcs -q -nBONLY:1.1 "$REPO/proj/RCS/b.c"
  LOCK=1.1 commit_revision proj b.c $'b on branch\n' -r1.1.2
  RCSINIT=-x rcs -q -nBR:1.1.2 "$REPO/proj/RCS/b.c"
  checkout_workdir w proj
  cd w
  echo mine >> b.c
  cp HOB/Entries "$BATS_TEST_TMPDIR/entries.before"
  # command | standard error (exit status 1 for all)
  cases=(
    "update -r nosuch|hob [update aborted]: no file has tag nosuch"
    "update -r v1.0|hob [update aborted]: tag \`v1.0' must not contain the characters \`\$,.:;@'"
    "update -r 1.5|hob [update aborted]: no file has revision 1.5"
    "update -r 1.5x|hob [update aborted]: numeric revision \`1.5x' may hold only digits and dots"
    "update -r BONLY a.c|hob [update aborted]: no file has tag BONLY"
    "update -D 1990-01-01|hob [update aborted]: no file has a revision as of 90.01.01.00.00.00"
    "update -j nosuch|hob [update aborted]: no file has tag nosuch"
    "update -j BR -j nosuch|hob [update aborted]: no file has tag nosuch"
    "update -j BR:1990-01-01|hob [update aborted]: no file has tag BR as of 90.01.01.00.00.00"
    "update -j b@d:1990-01-01|hob [update aborted]: tag \`b@d' must not contain the characters \`\$,.:;@'"
  )
  for case in "${cases[@]}"; do
    IFS='|' read -r command expected <<<"$case"
    echo "case $command"
    # shellcheck disable=SC2086
    run --separate-stderr hob $command
    echo "$status / $stderr"
    [ "$status" -eq 1 ]
    [ "$stderr" = "$expected" ]
    [ "$output" = "" ]
    [ "$(cat a.c)" = a ]
    [ "$(cat b.c)" = $'b\nmine' ]
    cmp HOB/Entries "$BATS_TEST_TMPDIR/entries.before"
    [ ! -e HOB/Tag ]
  done

  # The same for checkout and export: no directory is made.
  cd "$WORK"
  # command and module | standard error before "ignoring module"
  cases=(
    "checkout -r nosuch|proj|no file has tag nosuch"
    "checkout -d out -j nosuch|proj|no file has tag nosuch"
    "checkout -D 1990-01-01|proj/a.c|no file has a revision as of 90.01.01.00.00.00"
    "export -d out -r nosuch|proj|no file has tag nosuch"
  )
  for case in "${cases[@]}"; do
    IFS='|' read -r command module expected <<<"$case"
    echo "case $command $module"
    # shellcheck disable=SC2086
    run --separate-stderr hob $command "$module"
    echo "$status / $stderr"
    [ "$status" -eq 1 ]
    [ "$stderr" = "hob ${command%% *}: $expected
hob ${command%% *}: ignoring module $module" ]
    [ ! -e proj ] && [ ! -e out ]
  done
}

@test "tags that name nothing: a tag only in a directory that update -d will build is found" {
  make_archive proj a.c $'a\n'
  checkout_workdir w proj
  make_archive proj/sub s.c $'s\n'
  RCSINIT=-x rcs -q -nSUBONLY:1.1 "$REPO/proj/sub/RCS/s.c"
  cd w
  run --separate-stderr hob update -r SUBONLY
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob [update aborted]: no file has tag SUBONLY" ]
  [ "$(cat a.c)" = a ]
  run --separate-stderr hob -q update -d -r SUBONLY
  [ "$status" -eq 0 ]
  [ "$output" = "U sub/s.c" ]
  [ ! -e a.c ]
}

# A step after ci that fails fails the file: the exit status says so, and no
# Entries line is written without a revision.
@test "commit steps that fail: the tag and the re-checkout after ci, a tag that is no branch" {
  make_archive proj a.c $'a\n'
  RCSINIT=-x rcs -q -nREL:1.1 -nBR:1.1.0.2 "$REPO/proj/RCS/a.c"

  # The tag of a file added on a branch cannot be set: its archive stands
  # without it, and the file stays scheduled for addition.
  fake_rcs_bin "$BATS_TEST_TMPDIR/notag" rcs \
    "case \" \$* \" in *' -NBR:'*) echo 'rcs: refused' >&2; exit 1;; esac; exec '$(command -v rcs)' \"\$@\""
  hob -Q checkout -r BR -d br proj
  cd br
  echo n > n.c
  hob -Q add n.c
  RCSBIN="$BATS_TEST_TMPDIR/notag" run --separate-stderr hob -q commit -m x
  [ "$status" -eq 1 ]
  [[ "$stderr" == *"hob commit: failed to set tag BR to revision 1 in $REPO/proj/Attic/n.c" ]]
  [ "$(entries_without_times)" = $'/a.c/1.1//TBR\n/n.c/0//TBR' ]
  [ -e HOB/P/n.c ]
  [ "$(cat n.c)" = n ]

  # The re-checkout fails: the text that went in stays, the revision is
  # registered, and the commit fails.
  cd "$WORK"
  fake_rcs_bin "$BATS_TEST_TMPDIR/noco" co 'exit 1'
  checkout_workdir trunk proj
  cd trunk
  echo more >> a.c
  RCSBIN="$BATS_TEST_TMPDIR/noco" run --separate-stderr hob -q commit -m x
  [ "$status" -eq 1 ]
  [[ "$stderr" == *"hob commit: could not check out a.c" ]]
  [ "$(cat a.c)" = $'a\nmore' ]
  [ "$(entries_without_times)" = "/a.c/1.2//" ]

  # A file added under a release tag would change the release: refused, as a
  # modification under it is.
  cd "$WORK"
  hob -Q checkout -r REL -d rel proj
  cd rel
  echo r > r.c
  hob -Q add r.c
  run --separate-stderr hob -q commit -m x
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob commit: sticky tag \`REL' for file \`r.c' is not a branch
hob [commit aborted]: correct above errors first!" ]
  [ ! -e "$REPO/proj/Attic/r.c" ] && [ ! -e "$REPO/proj/RCS/r.c" ]
  [ "$(RCSINIT=-x rlog -h "$REPO/proj/RCS/a.c" | sed -n '/^symbolic names:/,/^keyword/p' | grep -c REL)" -eq 1 ]
}

# commit shows what classification finds, and a removal that would retire
# someone else's newer revision is refused.
@test "commit steps that fail: classification warnings are shown, a removal that is back is refused" {
  make_archive proj a.c $'a\n'
  checkout_workdir w proj
  cd w
  rm a.c
  hob -Q remove a.c
  echo n > n.c
  hob -Q add n.c
  commit_revision proj a.c $'a by another\n'
  make_archive proj n.c $'n by another\n'
  # name | what is done first | standard error
  cases=(
    "removed, changed by another|:|hob commit: conflict: removed a.c was modified by second party
hob commit: Up-to-date check failed for \`a.c'
hob commit: conflict: n.c created independently by second party
hob commit: Up-to-date check failed for \`n.c'
hob [commit aborted]: correct above errors first!"
    "removed, and back|echo back > a.c|hob commit: a.c should be removed and is still there
hob commit: conflict: n.c created independently by second party
hob commit: Up-to-date check failed for \`n.c'
hob [commit aborted]: correct above errors first!"
  )
  for case in "${cases[@]}"; do
    IFS='|' read -r -d '' name first expected <<<"$case" || true
    expected=${expected%$'\n'}
    echo "case $name"
    eval "$first"
    run --separate-stderr hob -q commit -m x
    echo "$status / $stderr"
    [ "$status" -eq 1 ]
    [ "$stderr" = "$expected" ]
    [ "$(RCSINIT=-x rlog -h "$REPO/proj/RCS/a.c" | grep '^head:')" = "head: 1.2" ]
    [ ! -e "$REPO/proj/Attic/a.c" ]
    [ "$(entries_without_times)" = $'/a.c/-1.1//\n/n.c/0//' ]
  done
}


# ---------------------------------------------------------------------------
# export, release, configured commands, exit status and messages
# ---------------------------------------------------------------------------



