#!/usr/bin/env bats
# -D dates in the forms users paste: the dates hob prints (dotted), the dates
# rlog prints, ISO 8601; next to the described free-form ones.

load helpers

setup() {
  common_setup
  make_archive proj a.c "a1
" -d"2020/01/01 12:00:00"
  commit_revision proj a.c "a2
" -d"2020/06/01 00:00:00"
  commit_revision proj a.c "a3
" -d"2021/01/01 00:00:00"
}

# The text of proj/a.c as checkout -p gives it for -D DATE.
text_at() { hob -Q checkout -p -D "$1" proj/a.c 2>/dev/null; }

@test "every date form picks the revision current at the instant it names" {
  while IFS='|' read -r zone date expected; do
    got=$(TZ=$zone text_at "$date") || {
      echo "TZ=$zone -D '$date' failed"
      return 1
    }
    [ "$got" = "$expected" ] || {
      echo "TZ=$zone -D '$date' gave $got, not $expected"
      return 1
    }
  done <<'CASES'
UTC|2020.05.31.23.59.59|a1
UTC|2020.06.01.00.00.00|a2
EST5|2020.06.01.00.00.00|a2
UTC|2020/05/31 23:59:59|a1
EST5|2020/06/01 00:00:00|a2
EST5|2020/05/31 20:00:00 est|a2
UTC|2020-05-31|a1
UTC|2020-06-01|a2
UTC|2020-06-01 00:00:00|a2
EST5|2020-05-31 19:00|a2
EST5|2020-05-31 18:59|a1
EST5|2020-05-31T23:59:59Z|a1
UTC|2020-06-01T01:59:59+02:00|a1
UTC|2020-06-01T02:00:00+02:00|a2
UTC|2020-05-31T22:00:00-0200|a2
UTC|6/1/2020|a2
UTC|May 31, 2020 23:59|a1
UTC|2021-01-01T00:00:00Z|a3
CASES
}

@test "a date status -v or rlog printed can be pasted back into -D" {
  hob -Q checkout -D "2020-06-01T12:00:00+02:00" proj
  cd proj
  [ "$(cat a.c)" = a2 ]
  sticky=$(hob status -v a.c | sed -n 's/^    Sticky Date:\t//p')
  [ "$sticky" = 2020.06.01.10.00.00 ]
  run hob -Q update -D "$sticky"
  [ "$status" -eq 0 ]
  [ "$(cat HOB/Tag)" = "D2020.06.01.10.00.00" ]
  [ "$(cat a.c)" = a2 ]

  first=$(hob log a.c | sed -n 's/^date: \([^;]*\);.*/\1/p' | head -1)
  [ "$first" = "2021/01/01 00:00:00" ]
  run hob -Q update -D "$first"
  [ "$status" -eq 0 ]
  [ "$(cat a.c)" = a3 ]
  [ "$(cat HOB/Tag)" = "D2021.01.01.00.00.00" ]
}

@test "history -D and diff -D take the new forms; a bad one is still refused" {
  : > "$REPO/HOBROOT/history"
  hob -Q checkout proj
  run hob history -a -x O -D "2000-01-01T00:00:00Z"
  [ "$status" -eq 0 ]
  [ "${#lines[@]}" -eq 1 ]
  [ "${lines[0]:0:2}" = "O " ]
  run hob history -a -x O -D "9999/12/31 23:59:59"
  [ "$output" = "No records selected." ]
  cd proj
  run hob diff -D 2020.01.01.12.00.00 -D "2020-06-01 00:00" a.c
  [ "$status" -eq 1 ]
  [ "${lines[2]}" = "retrieving revision 1.1" ]
  [ "${lines[3]}" = "retrieving revision 1.2" ]
  [ "${lines[*]: -3}" = "< a1 --- > a2" ]
  run hob update -D "2020-13-01"
  [ "$status" -eq 1 ]
  [ "$output" = "hob [update aborted]: Can't parse date/time: 2020-13-01" ]
}
