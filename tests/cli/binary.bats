#!/usr/bin/env bats
# Binary files and keyword modes: a file with NUL bytes is added and imported
# with -kb; the mode a file is added with belongs to its archive; -kb and -ko
# keep every byte (NUL, CR LF, keywords) through add, commit, checkout,
# update, export and import, also for another user; export expands keywords
# everywhere but in binary archives.

load helpers

bats_require_minimum_version 1.5.0

setup() {
  common_setup
  touch "$REPO/HOBROOT/history"
  ORIG="$BATS_TEST_TMPDIR/orig"
  mkdir -p "$ORIG"
}

# binary_file PATH VERSION: bytes no text has (NUL, 0xff), a keyword, CR LF
# line ends and an at-sign; VERSION makes the versions differ.
binary_file() { printf 'head\0\001@\r\n$Id$\r\nversion %s\r\n\377tail\0' "$2" > "$1"; }
# text_file PATH: a keyword and CR LF line ends, but no NUL byte.
text_file() { printf '$Id$\r\nline two\r\n' > "$1"; }

# The keyword mode stored in the archive PATH ("" for the default).
archive_mode() { RCSINIT=-x rlog -h "$1" | sed -n 's/^keyword substitution: //p'; }

@test "a file with NUL bytes keeps every byte through add, commit, checkout, update and export, with -kb, -ko or no option" {
  # add option | Entries option | archive mode | export gives the bytes back
  cases=(
    "|-kb|b|yes"
    "-kb|-kb|b|yes"
    "-ko|-ko|o|no"
  )
  n=0
  for case in "${cases[@]}"; do
    IFS='|' read -r option entry_option mode exported <<<"$case"
    n=$((n + 1))
    echo "case ${option:-none}"
    mkdir -p "$REPO/p$n"
    cd "$WORK"
    checkout_workdir "w$n" "p$n"
    cd "w$n"
    binary_file b.bin one
    cp b.bin "$ORIG/one"

    run --separate-stderr hob add $option b.bin
    [ "$status" -eq 0 ]
    if [ -z "$option" ]; then
      [ "${stderr_lines[0]}" = "hob add: b.bin looks binary; adding it with -kb" ]
      [ "${stderr_lines[1]}" = "hob add: scheduling file \`b.bin' for addition" ]
    else
      [ "${stderr_lines[0]}" = "hob add: scheduling file \`b.bin' for addition" ]
    fi
    [ "$(cat HOB/Entries)" = "/b.bin/0/Initial b.bin/$entry_option/" ]

    hob -Q commit -m one
    cmp b.bin "$ORIG/one"
    [ "$(archive_mode "$REPO/p$n/RCS/b.bin")" = "$mode" ]
    grep -q "^/b.bin/1.1/.*/$entry_option/\$" HOB/Entries
    hob -Q tag REL1

    # Another user's checkout has no Entries option: the archive decides.
    cd "$WORK"
    checkout_workdir "other$n" "p$n"
    cmp "other$n/b.bin" "$ORIG/one"

    cd "w$n"
    chmod u+w b.bin
    binary_file b.bin two
    cp b.bin "$ORIG/two"
    hob -Q commit -m two
    cmp b.bin "$ORIG/two"

    cd "$WORK/other$n"
    run hob -q update
    [ "$output" = "U b.bin" ]
    cmp b.bin "$ORIG/two"
    hob -Q update -r REL1
    cmp b.bin "$ORIG/one"
    hob -Q update -A
    cmp b.bin "$ORIG/two"
    run hob -q update
    [ "$output" = "" ]

    cd "$WORK"
    hob -Q export -r REL1 -d "ex$n" "p$n"
    if [ "$exported" = yes ]; then
      cmp "ex$n/b.bin" "$ORIG/one"
    else
      # Export writes keyword values (-kv) into every archive that is not
      # binary.
      grep -aq "^b.bin 1.1 .* tester Exp"$'\r'"\$" "ex$n/b.bin"
    fi
  done
}

@test "-kb and -ko given to add reach the archive of a text file; without them keywords expand" {
  mkdir -p "$REPO/proj"
  checkout_workdir w proj
  cd w
  text_file b.txt
  text_file o.txt
  text_file v.txt
  cp b.txt "$ORIG/text"
  run --separate-stderr hob add -kb b.txt
  [ "$stderr" = "hob add: scheduling file \`b.txt' for addition
hob add: use 'hob commit' to add this file permanently" ]
  hob -Q add -ko o.txt
  hob -Q add v.txt
  hob -Q commit -m one
  [ "$(archive_mode "$REPO/proj/RCS/b.txt")" = b ]
  [ "$(archive_mode "$REPO/proj/RCS/o.txt")" = o ]
  [ "$(archive_mode "$REPO/proj/RCS/v.txt")" = kv ]

  cd "$WORK"
  checkout_workdir other proj
  cmp other/b.txt "$ORIG/text"
  cmp other/o.txt "$ORIG/text"
  [[ "$(head -n 1 other/v.txt)" == '$Id: v.txt 1.1 '*' tester Exp $'$'\r' ]]
}

@test "checkout -kb and update -kb give the stored bytes of any archive and stick" {
  mkdir -p "$REPO/proj"
  checkout_workdir w proj
  text_file w/t.txt
  cp w/t.txt "$ORIG/text"
  (cd w && hob -Q add t.txt && hob -Q commit -m one)
  [ "$(archive_mode "$REPO/proj/RCS/t.txt")" = kv ]

  hob -Q checkout -kb -d b proj
  cmp b/t.txt "$ORIG/text"
  grep -q '^/t.txt/1.1/.*/-kb/$' b/HOB/Entries

  checkout_workdir v proj
  cd v
  ! cmp -s t.txt "$ORIG/text"
  run hob -q update -kb
  [ "$output" = "U t.txt" ]
  cmp t.txt "$ORIG/text"
  # The option sticks: a plain update leaves the file alone.
  run hob -q update
  [ "$output" = "" ]
  cmp t.txt "$ORIG/text"
}

@test "add says nothing about a binary file under -Q and writes nothing under -n" {
  mkdir -p "$REPO/proj"
  checkout_workdir w proj
  cd w
  binary_file b.bin one
  run --separate-stderr hob -n add b.bin
  [ "$status" -eq 0 ]
  [ "${stderr_lines[0]}" = "hob add: b.bin looks binary; adding it with -kb" ]
  [ ! -s HOB/Entries ]
  run --separate-stderr hob -q add b.bin
  [ "$stderr" = "hob add: b.bin looks binary; adding it with -kb" ]
  rm HOB/Entries && touch HOB/Entries && rm -rf HOB/P HOB/T
  run --separate-stderr hob -Q add b.bin
  [ "$stderr" = "" ]
  [ "$(cat HOB/Entries)" = "/b.bin/0/Initial b.bin/-kb/" ]
}

@test "import: binary files get binary archives, -k gives every new archive its mode, later imports keep the bytes" {
  src="$BATS_TEST_TMPDIR/src"
  mkdir -p "$src/sub"
  binary_file "$src/b.bin" one
  cp "$src/b.bin" "$ORIG/one"
  text_file "$src/sub/t.txt"
  cp "$src/sub/t.txt" "$ORIG/text"

  run --separate-stderr bash -c "cd '$src' && '$HOB_BIN' import -m one vendor V R1"
  [ "$status" -eq 0 ]
  [ "${lines[0]}" = "N vendor/b.bin" ]
  [ "${stderr_lines[0]}" = "hob import: vendor/b.bin looks binary; importing it with -kb" ]
  [ "${#stderr_lines[@]}" -eq 2 ]  # and "Importing .../sub"
  [ "$(archive_mode "$REPO/vendor/RCS/b.bin")" = b ]
  [ "$(archive_mode "$REPO/vendor/sub/RCS/t.txt")" = kv ]

  checkout_workdir w vendor
  cmp w/b.bin "$ORIG/one"
  ! cmp -s w/sub/t.txt "$ORIG/text"

  # A new vendor revision of the binary file: its archive stays binary.
  binary_file "$src/b.bin" two
  cp "$src/b.bin" "$ORIG/two"
  run bash -c "cd '$src' && '$HOB_BIN' -q import -m two vendor V R2"
  [ "$status" -eq 0 ]
  [ "${lines[0]}" = "U vendor/b.bin" ]
  cd w
  run hob -q update
  [ "$output" = "U b.bin" ]
  cmp b.bin "$ORIG/two"
  cd "$WORK"
  hob -Q export -r R1 -d ex vendor
  cmp ex/b.bin "$ORIG/one"

  # -k sets the mode of every new archive, binary or not.
  for mode in o b; do
    run --separate-stderr bash -c "cd '$src' && '$HOB_BIN' -Q import -k$mode -m one k$mode V R1"
    [ "$status" -eq 0 ]
    [ "$stderr" = "" ]
    [ "$(archive_mode "$REPO/k$mode/RCS/b.bin")" = "$mode" ]
    [ "$(archive_mode "$REPO/k$mode/sub/RCS/t.txt")" = "$mode" ]
    checkout_workdir "k$mode" "k$mode"
    cmp "k$mode/b.bin" "$ORIG/two"
    cmp "k$mode/sub/t.txt" "$ORIG/text"
  done

  run --separate-stderr bash -c "cd '$src' && '$HOB_BIN' import -kz -m one kz V R1"
  [ "$status" -eq 1 ]
  [ "${stderr_lines[0]}" = "hob import: invalid -k option" ]
  [ ! -e "$REPO/kz" ]
}
