#!/usr/bin/env bats
# commit with a file name and a log message that a shell would take apart
# (quotes, backticks, command substitutions, ';'): both reach the archive
# and the loginfo filter unchanged, nothing in them is ever run, and the
# administrator's filter command is taken literally apart from its "%s".

load helpers

bats_require_minimum_version 1.5.0

NAME='a'\''b;$(touch PWNED).c'
MESSAGE='it'\''s "quoted" and `touch PWNED` and $(touch PWNED)
'\''$(touch PWNED)'\'' "$(touch PWNED)" ; touch PWNED | $HOME %s %n \'

setup() {
  common_setup
  touch "$REPO/HOBROOT/history"
  make_archive proj plain.c $'plain\n'
  checkout_workdir w proj
  cd w
}

# No shell took a name or a message for a command: no PWNED anywhere in the
# scratch tree, which holds the repository, the working directory (where
# the filters and the RCS programs run) and the temporary directory.
no_shell_ran() {
  local found
  found=$(find "$BATS_TEST_TMPDIR" -name PWNED)
  [ -z "$found" ] || { echo "a shell ran: $found"; return 1; }
}

# The log message of REVISION in the archive of FILE in proj.
log_message_of() {
  RCSINIT=-x rlog -r"$2" "$REPO/proj/RCS/$1" | sed -n '/^date:/,/^=====/p' | sed '1d;$d'
}

# The report a loginfo filter gets for one change to $NAME in proj.
expected_report() {
  printf 'Update of %s\nIn directory %s:%s\n\n%s:\n\t%s \nLog Message:\n%s' \
    "$REPO/proj" "$(hostname)" "$WORK/w" "$1" "$NAME" "$MESSAGE"
}

@test "a hostile file name and log message are added, committed twice and logged without running anything" {
  printf 'DEFAULT cat > %s/log.%%s\n' "$BATS_TEST_TMPDIR" > "$REPO/HOBROOT/loginfo"
  report="$BATS_TEST_TMPDIR/log.proj $NAME"
  printf 'first\n' > "$NAME"
  run --separate-stderr hob -Q add "$NAME"
  [ "$status" -eq 0 ]

  run --separate-stderr hob commit -m "$MESSAGE"
  [ "$status" -eq 0 ]
  [ "$output" = "Checking in $NAME;" ]
  no_shell_ran
  [ "$(RCSINIT=-x co -q -p1.1 "$REPO/proj/RCS/$NAME")" = first ]
  [ "$(log_message_of "$NAME" 1.1)" = "$MESSAGE" ]
  [ "$(cut -d/ -f2,3 HOB/Entries | sort)" = "$NAME/1.1"$'\n'"plain.c/1.1" ]
  # The filter's own redirection took the quoted name as one word.
  [ "$(ls "$BATS_TEST_TMPDIR" | grep '^log\.')" = "log.proj $NAME" ]
  [ "$(cat "$report")" = "$(expected_report 'Added Files')" ]

  # A modification goes the other way: the archive is locked, checked in and
  # checked out again under the same name.
  printf 'second\n' > "$NAME"
  run --separate-stderr hob commit -m "$MESSAGE"
  [ "$status" -eq 0 ]
  [ "$output" = "Checking in $NAME;" ]
  no_shell_ran
  [ "$(RCSINIT=-x co -q -p "$REPO/proj/RCS/$NAME")" = second ]
  [ "$(RCSINIT=-x rlog -h "$REPO/proj/RCS/$NAME" | grep '^head:')" = "head: 1.2" ]
  [ "$(log_message_of "$NAME" 1.2)" = "$MESSAGE" ]
  [ -z "$(RCSINIT=-x rlog -L -R "$REPO/proj/RCS/$NAME")" ]
  [ "$(cat "$NAME")" = second ]
  [ "$(cat "$report")" = "$(expected_report 'Modified Files')" ]
  [ "$(grep -c "^[AM].*|$NAME\$" "$REPO/HOBROOT/history")" -eq 2 ]
}

@test "a loginfo line is taken literally except for %s, which becomes one quoted word; %% gives %" {
  printf '#!/bin/sh\nprintf "[%%s]\\n" "$@" > %s/argv\ncat > %s/report\n' \
    "$BATS_TEST_TMPDIR" "$BATS_TEST_TMPDIR" > "$BATS_TEST_TMPDIR/filter"
  chmod +x "$BATS_TEST_TMPDIR/filter"
  printf '^proj %s %%d %%n %%x %%s %%5s 100%%%% %%%%s %%\n' "$BATS_TEST_TMPDIR/filter" \
    > "$REPO/HOBROOT/loginfo"
  printf 'new\n' > "$NAME"
  hob -Q add "$NAME"
  printf 'plain two\n' > plain.c

  run --separate-stderr hob commit -m "$MESSAGE"
  [ "$status" -eq 0 ]
  no_shell_ran
  # Added names come before modified ones in the filter's word.
  expected="[%d]
[%n]
[%x]
[proj $NAME plain.c]
[%5s]
[100%]
[%s]
[%]"
  [ "$(cat "$BATS_TEST_TMPDIR/argv")" = "$expected" ]
  grep -qxF "Log Message:" "$BATS_TEST_TMPDIR/report"
  [ "$(sed '1,/^Log Message:$/d' "$BATS_TEST_TMPDIR/report")" = "$MESSAGE" ]
}
