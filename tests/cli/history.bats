#!/usr/bin/env bats
# The history report: records written by real commands, and a hand-written
# log with old times, other users and every record type, through every
# report, filter and since-criterion; the output compared line by line.

load helpers

bats_require_minimum_version 1.5.0

setup() {
  common_setup
  LOG="$BATS_TEST_TMPDIR/log"
  # Times (UTC): 00015180 1970-01-02 00:00; 3b9aca00 2001-09-09 01:46:40,
  # then a minute apart up to 3b9acc1c 01:55:40; 59682f00 2017-07-14 02:40;
  # 5f5e1000 2020-09-13 12:26:40.
  cat > "$LOG" <<'EOF'
O00015180|carol|/c|doc||doc
O3b9aca00|tester|/home/t/*0|proj||proj
O3b9aca3c|alice|/home/a/src|proj/sub|REL|sub
M3b9aca78|tester|/home/t/*0|proj|1.2|a.c
A3b9acab4|alice|/home/a/src|proj/sub|1.1|x.c
T3b9acaf0|bob|/home/b|A|REL|proj
M3b9acb2c|tester|/home/t/*0|proj|1.3|a.c
R3b9acb68|tester|/home/t/*0|proj|1.4|b.c
U3b9acba4|bob|/home/b/*5|proj/sub|1.1|x.c
G3b9acbe0|bob|/home/b/*5|proj/sub|1.2|x.c
C3b9acc1c|tester|/home/t/*0|proj|1.3|a.c
F59682f00|tester|/home/t/proj|||proj
O5f5e1000|tester|/home/t2/*0|proj|REL|proj
M5f5e1000|tester|/home/t2/*0|proj|1.5|a.c
W5f5e1000|tester|/home/t2/*0|proj||gone.c
EOF
}

# report ARGS...: the report of the hand-written log.
report() { run --separate-stderr hob history -X "$LOG" "$@"; }

# expect LINE...: the report printed exactly these lines, and no messages.
expect() {
  local expected
  expected=$(printf '%s\n' "$@")
  if [ "$output" != "$expected" ]; then
    printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$output" >&2
    return 1
  fi
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
}

@test "records from real checkout, update and commit runs, and the report of them" {
  make_archive proj a.c "a1
"
  make_archive proj b.c "b1
b2
b3
b4
"
  : > "$REPO/HOBROOT/history"
  hob -Q checkout -d w1 proj
  hob -Q checkout -d w2 proj
  (cd w1 && echo a2 >> a.c && echo c1 > c.c && hob -Q add c.c &&
    printf 'B1\nb2\nb3\nb4\n' > b.c && hob -Q commit -m change >/dev/null)
  (cd w2 && printf 'b1\nb2\nb3\nB4\n' > b.c && LOGNAME=other hob -Q update)
  hob -Q rtag REL proj

  run cut -d'|' -f2- "$REPO/HOBROOT/history"
  [ "$output" = "tester|$WORK/w1|proj||w1
tester|$WORK/w2|proj||w2
tester|$WORK/w1|proj|1.2|a.c
tester|$WORK/w1|proj|1.2|b.c
tester|$WORK/w1|proj|1.1|c.c
other|$WORK/w2|proj|1.2|a.c
other|$WORK/w2|proj|1.2|b.c
other|$WORK/w2|proj|1.1|c.c
tester|$WORK|A|REL|proj" ]
  [ "$(cut -c1 "$REPO/HOBROOT/history" | tr -d '\n')" = OOMMAUGUT ]

  # The times are now; the report shows them in local time (UTC here).
  local first shown
  first=$(head -1 "$REPO/HOBROOT/history" | cut -c2-9)
  shown=$(date -u -d "@$((16#$first))" '+%m/%d %H:%M')
  run hob history
  [ "$status" -eq 0 ]
  [ "$output" = "O $shown tester proj =w1= $WORK/*
O ${output:2:11} tester proj =w2= $WORK/*" ]

  run hob history -a -e
  [ "$status" -eq 0 ]
  run sed -E 's#^(.) [0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2} #\1 TIME #' <<<"$output"
  # The tag record's module widens the name and module columns.
  [ "$output" = "U TIME other  1.2 a.c  proj == $WORK/w2
G TIME other  1.2 b.c  proj == $WORK/w2
U TIME other  1.1 c.c  proj == $WORK/w2
O TIME tester proj =w1=   $WORK/*
O TIME tester proj =w2=   $WORK/*
M TIME tester 1.2 a.c  proj == $WORK/w1
M TIME tester 1.2 b.c  proj == $WORK/w1
A TIME tester 1.1 c.c  proj == $WORK/w1
T TIME tester proj [REL:A]" ]

  run hob hi -c
  [ "$status" -eq 0 ]
  [ "${#lines[@]}" -eq 3 ]
  [ "${lines[2]:0:2}" = "A " ]
}

@test "the default report: the latest checkout of each module of the current user; a release hides one" {
  report
  expect "O 09/13 12:26 tester [REL] proj =proj= /home/t2/*"
  # The same with -o, and for another user.
  report -o
  expect "O 09/13 12:26 tester [REL] proj =proj= /home/t2/*"
  LOGNAME=alice report
  expect "O 09/09 01:47 alice [REL] proj/* =sub= /home/a/src"
}

@test "-a with the checkout report sorts by user first" {
  report -a
  expect "O 09/09 01:47 alice  [REL] proj/* =sub=  /home/a/src" \
         "O 01/02 00:00 carol  doc    =doc=  /c" \
         "O 09/13 12:26 tester [REL] proj   =proj= /home/t2/*"
}

@test "-e -a: every record type, columns aligned, sorted by user then time" {
  report -e -a
  expect "O 09/09 01:47 alice  [REL] proj/*   =sub=  /home/a/src" \
         "A 09/09 01:49 alice  1.1 x.c    proj/sub == /home/a/src" \
         "T 09/09 01:50 bob    proj [REL:A]" \
         "U 09/09 01:53 bob    1.1 x.c    proj/sub == /home/b/sub" \
         "G 09/09 01:54 bob    1.2 x.c    proj/sub == /home/b/sub" \
         "O 01/02 00:00 carol  doc      =doc=  /c" \
         "O 09/09 01:46 tester proj     =proj= /home/t/*" \
         "M 09/09 01:48 tester 1.2 a.c    proj     == /home/t/proj" \
         "M 09/09 01:51 tester 1.3 a.c    proj     == /home/t/proj" \
         "R 09/09 01:52 tester 1.4 b.c    proj     == /home/t/proj" \
         "C 09/09 01:55 tester 1.3 a.c    proj     == /home/t/proj" \
         "F 07/14 02:40 tester          =proj= /home/t/*" \
         "O 09/13 12:26 tester [REL] proj     =proj= /home/t2/*" \
         "M 09/13 12:26 tester 1.5 a.c    proj     == /home/t2/proj" \
         "W 09/13 12:26 tester     gone.c proj     == /home/t2/proj"
}

@test "-x picks record types; -T the tag records; -w adds their working directory" {
  report -x MA -a
  expect "A 09/09 01:49 alice  1.1 x.c proj/sub == /home/a/src" \
         "M 09/09 01:48 tester 1.2 a.c proj     == /home/t/proj" \
         "M 09/09 01:51 tester 1.3 a.c proj     == /home/t/proj" \
         "M 09/13 12:26 tester 1.5 a.c proj     == /home/t2/proj"
  report -x UG -u bob
  expect "U 09/09 01:53 bob 1.1 x.c proj/sub == /home/b/sub" \
         "G 09/09 01:54 bob 1.2 x.c proj/sub == /home/b/sub"
  report -T
  expect "No records selected."
  report -T -a
  expect "T 09/09 01:50 bob proj [REL:A]"
  report -T -a -w
  expect "T 09/09 01:50 bob proj [REL:A] {/home/b}"
}

@test "-c: committed files by repository and file; -l keeps the latest; -w one per working directory" {
  report -c
  expect "M 09/09 01:48 tester 1.2 a.c proj == /home/t/proj" \
         "M 09/09 01:51 tester 1.3 a.c proj == /home/t/proj" \
         "M 09/13 12:26 tester 1.5 a.c proj == /home/t2/proj" \
         "R 09/09 01:52 tester 1.4 b.c proj == /home/t/proj"
  report -c -l
  expect "M 09/13 12:26 tester 1.5 a.c proj == /home/t2/proj" \
         "R 09/09 01:52 tester 1.4 b.c proj == /home/t/proj"
  report -c -l -w
  expect "M 09/09 01:51 tester 1.3 a.c proj == /home/t/proj" \
         "M 09/13 12:26 tester 1.5 a.c proj == /home/t2/proj" \
         "R 09/09 01:52 tester 1.4 b.c proj == /home/t/proj"
  report -c -l -a
  expect "M 09/13 12:26 tester 1.5 a.c proj     == /home/t2/proj" \
         "R 09/09 01:52 tester 1.4 b.c proj     == /home/t/proj" \
         "A 09/09 01:49 alice  1.1 x.c proj/sub == /home/a/src"
}

@test "-m: a module's records by module, repository and file; with -l only the last checkout" {
  report -m proj -a
  expect "F 07/14 02:40 tester      =proj= /home/t/*" \
         "T 09/09 01:50 bob    proj [REL:A]" \
         "O 09/09 01:46 tester proj =proj= /home/t/*" \
         "O 09/13 12:26 tester [REL] proj =proj= /home/t2/*"
  report -m proj -l -a
  expect "O 09/13 12:26 tester [REL] proj =proj= /home/t2/*"
  report -m proj -m doc
  [ "$status" -eq 1 ]
  [ "$stderr" = 'hob [history aborted]: Only one report type allowed from: "-Tcomx".' ]
  report -c -o
  [ "$status" -eq 1 ]
  [ "$stderr" = 'hob [history aborted]: Only one report type allowed from: "-Tcomx".' ]
}

@test "file, repository, module and user filters" {
  report -c -a -p proj/sub
  expect "A 09/09 01:49 alice 1.1 x.c proj/sub == /home/a/src"
  report -c -a -f b
  expect "R 09/09 01:52 tester 1.4 b.c proj == /home/t/proj"
  # A file name with a directory part is matched against repository/file.
  report -c -a -f sub/x
  expect "A 09/09 01:49 alice 1.1 x.c proj/sub == /home/a/src"
  # Arguments are file filters too.
  report -c -l -a a.c
  expect "M 09/13 12:26 tester 1.5 a.c proj == /home/t2/proj"
  # Module filters let only checkout, release and tag records through.
  report -a -n sub
  expect "O 09/09 01:47 alice [REL] proj/* =sub= /home/a/src"
  report -x MARF -a -n proj
  expect "F 07/14 02:40 tester  =proj= /home/t/*"
  report -c -u alice -u bob
  expect "A 09/09 01:49 alice 1.1 x.c proj/sub == /home/a/src"
  report -c -u nobody
  expect "No records selected."
}

@test "-D: only records since the date; a later criterion overrides with a warning" {
  report -e -a -D "Sep 9, 2001 01:52"
  expect "U 09/09 01:53 bob    1.1 x.c    proj/sub == /home/b/sub" \
         "G 09/09 01:54 bob    1.2 x.c    proj/sub == /home/b/sub" \
         "R 09/09 01:52 tester 1.4 b.c    proj     == /home/t/proj" \
         "C 09/09 01:55 tester 1.3 a.c    proj     == /home/t/proj" \
         "F 07/14 02:40 tester          =proj= /home/t/*" \
         "O 09/13 12:26 tester [REL] proj     =proj= /home/t2/*" \
         "M 09/13 12:26 tester 1.5 a.c    proj     == /home/t2/proj" \
         "W 09/13 12:26 tester     gone.c proj     == /home/t2/proj"
  # With a since-criterion the commit report keeps time order.
  report -c -a -r NOSUCH -D "1/1/2010"
  [ "$status" -eq 0 ]
  [ "$stderr" = "hob history: date overriding rev/tag/backto" ]
  [ "$output" = "M 09/13 12:26 tester 1.5 a.c proj == /home/t2/proj" ]
  report -c -D "1/1/2010" -b a.c
  [ "$stderr" = "hob history: backto overriding date/rev/tag" ]
  report -c -D "1/1/2010" -r REL
  [ "$stderr" = "hob history: rev overriding date/tag/backto" ]
  report -c -D "1/1/2010" -t REL
  [ "$stderr" = "hob history: tag overriding date/marker/file/repos" ]
  # The same criterion again replaces its value without a word.
  report -c -D "1/1/2030" -D "1/1/2010"
  expect "M 09/13 12:26 tester 1.5 a.c proj == /home/t2/proj"
  report -D "no such day"
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob [history aborted]: Can't parse date/time: no such day" ]
}

@test "-t: everything since the last tag record naming the tag, by anyone" {
  report -c -a -t REL
  expect "T 09/09 01:50 bob    proj [REL:A]" \
         "M 09/09 01:51 tester 1.3 a.c  proj == /home/t/proj" \
         "R 09/09 01:52 tester 1.4 b.c  proj == /home/t/proj" \
         "M 09/13 12:26 tester 1.5 a.c  proj == /home/t2/proj"
  # The tag record counts even for a user the report does not show.
  report -c -t RE
  expect "T 09/09 01:50 bob    proj [REL:A]" \
         "M 09/09 01:51 tester 1.3 a.c  proj == /home/t/proj" \
         "R 09/09 01:52 tester 1.4 b.c  proj == /home/t/proj" \
         "M 09/13 12:26 tester 1.5 a.c  proj == /home/t2/proj"
  report -c -t NOPE
  expect "No tag found: NOPE"
}

@test "-b: back to the last record with the text in its name, module or repository" {
  report -e -a -b x.c
  expect "G 09/09 01:54 bob 1.2 x.c proj/sub == /home/b/sub"
  report -e -a -b doc
  expect "O 01/02 00:00 carol doc =doc= /c"
  report -e -a -b zzz
  expect "No module, file or repository with: zzz"
  local long
  long=$(printf 'x%.0s' {1..130})
  report -e -a -b "$long"
  [ "$stderr" = "hob history: backto truncated to 127 bytes" ]
  [ "$output" = "No module, file or repository with: ${long:0:127}" ]
}

@test "-r: records older than the revision's date are dropped, archives found from relative fields" {
  make_archive proj a.c "a1
" -d"2001/09/09 01:00:00"
  commit_revision proj a.c "a2
" -d"2001/09/09 01:50:00" -nREL
  # The report runs far from the repository: the field proj is relative.
  report -c -a -r REL
  expect "A 09/09 01:49 alice  1.1 x.c proj/sub == /home/a/src" \
         "M 09/09 01:51 tester 1.3 a.c proj     == /home/t/proj" \
         "R 09/09 01:52 tester 1.4 b.c proj     == /home/t/proj" \
         "M 09/13 12:26 tester 1.5 a.c proj     == /home/t2/proj"
  report -c -a -r 1.1
  expect "M 09/09 01:48 tester 1.2 a.c proj     == /home/t/proj" \
         "A 09/09 01:49 alice  1.1 x.c proj/sub == /home/a/src" \
         "M 09/09 01:51 tester 1.3 a.c proj     == /home/t/proj" \
         "R 09/09 01:52 tester 1.4 b.c proj     == /home/t/proj" \
         "M 09/13 12:26 tester 1.5 a.c proj     == /home/t2/proj"
}

@test "the file as read: CR LF endings, blank lines, control bytes, short lines, no final newline" {
  printf 'O3b9aca00|tester|/w/*0|proj||proj\r\n\n   \nM3b9aca78|tester|/w\tx|proj|1.2|a\001.c\nM3b9acb2c|tester|/w' > "$LOG"
  report -e
  # A short line is no whole record (it may be a piece of a torn append): it
  # is skipped with a warning; it used to be shown with its fields missing.
  [ "$stderr" = "hob history: skipping line 5 of $LOG: not a whole history record" ]
  stderr=""
  expect "O 09/09 01:46 tester proj =proj= /w/*" \
         "M 09/09 01:48 tester 1.2 a .c proj == /w x"
  # A hand-edited offset past the repository field is held to the field.
  printf 'O3b9aca00|tester|/w/*ff|proj||proj\n' > "$LOG"
  report
  expect "O 09/09 01:46 tester proj =proj= /w/"
}

@test "an empty, missing or unreadable history file is fatal" {
  : > "$LOG"
  report
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob [history aborted]: history file is empty" ]
  report -X "$BATS_TEST_TMPDIR/none"
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob [history aborted]: cannot open history file: $BATS_TEST_TMPDIR/none: No such file or directory" ]
  # Without -X the repository's log is read.
  run --separate-stderr hob history
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob [history aborted]: cannot open history file: $REPO/HOBROOT/history: No such file or directory" ]
  report -x OX
  [ "$status" -eq 1 ]
  [ "$stderr" = "hob [history aborted]: X is not a valid report type" ]
  echo 'O3b9aca00|tester|/w|proj||proj' > "$LOG"
  report -f ""
  [ "$status" -eq 0 ]
  [ "$stderr" = "hob history: save_file: null dir and file name" ]
}

@test "usage for -?, unknown options and help mode" {
  report -?
  [ "$status" -eq 1 ]
  [ "${stderr_lines[0]}" = "Usage: hob history [-report] [-flags] [-options args] [files...]" ]
  [ "${stderr_lines[1]}" = "   Reports:" ]
  [ "${stderr_lines[20]}" = "        -u <user>       For user name (repeatable)" ]
  [ "$(grep -c '^$' <<<"$stderr")" -eq 1 ]
  report -Z
  [ "$status" -eq 1 ]
  [ "${stderr_lines[1]}" = "Usage: hob history [-report] [-flags] [-options args] [files...]" ]
  run --separate-stderr hob -H his
  [ "$status" -eq 1 ]
  [ "${stderr_lines[6]}" = "        -x [TOFWUCGMAR] Extract by record type" ]
}
