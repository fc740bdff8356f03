#!/usr/bin/env bats
# File names that a shell or an option parser would take apart (blanks,
# quotes, command substitutions, ';', a leading '-') pass through checkout,
# status, update, add and remove as single words: the right files get the
# right texts, and no shell ever runs them.

load helpers

bats_require_minimum_version 1.5.0

NAMES=(
  'two  blanks.c'
  "it's.c"
  'say "hi".c'
  '$(touch PWNED)'
  '`touch PWNED`'
  'a;touch PWNED'
  '-rf'
  '-x'
)

setup() {
  common_setup
  for name in "${NAMES[@]}"; do
    make_archive proj "$name" "$(text_of "$name" b d)"$'\n'
  done
}

# text_of NAME SECOND FOURTH: the four lines every file holds.
text_of() { printf 'text of %s\n%s\nc\n%s' "$1" "$2" "$3"; }

# Every name, sorted as hob lists them, after the printf FORMAT.
each_name() { printf "$1\n" "${NAMES[@]}" | LC_ALL=C sort; }

# Every working file in the current directory holds text_of NAME SECOND FOURTH.
files_hold() {
  local name
  for name in "${NAMES[@]}"; do
    cmp -- "$name" <(text_of "$name" "$1" "$2"; echo) || return 1
  done
}

# No shell took a name for a command anywhere in the scratch tree.
no_shell_ran() { [ -z "$(find "$BATS_TEST_TMPDIR" -name PWNED)" ]; }

# The File: lines of a status report.
status_file_lines() { printf '%s\n' "$output" | grep '^File: '; }

@test "checkout and status handle every name as one word" {
  # Written without co by default ...
  run --separate-stderr hob -q -t checkout -d fast proj
  [ "$status" -eq 0 ]
  [ "$output" = "$(each_name 'U fast/%s')" ]
  [ -z "$(runs_of co)" ]
  # ... and by co under -b: one co for the directory; each working file
  # follows its archive, where co no longer reads options.
  rcs_dir=$(dirname "$(command -v co)")
  run --separate-stderr hob -b "$rcs_dir" -q -t checkout -d w proj
  [ "$status" -eq 0 ]
  [ "$output" = "$(each_name 'U w/%s')" ]
  [ "$(printf '%s\n' "$stderr" | grep -c -F -e "-> system('$rcs_dir/co'")" -eq 1 ]
  [[ "$stderr" == *"-> system('$rcs_dir/co' '-q' '$REPO/proj/RCS/"*" '$REPO/proj/RCS/-x' '-x'"* ]]
  [[ "$stderr" == *" '$REPO/proj/RCS/-rf' '-rf' "* ]]
  diff -r -x HOB w fast
  cd w
  files_hold b d
  [ "$(cut -d/ -f2 HOB/Entries | LC_ALL=C sort)" = "$(each_name %s)" ]
  [ "$(cut -d/ -f3 HOB/Entries | sort -u)" = 1.1 ]

  run --separate-stderr hob -q status
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$(status_file_lines)" = "$(each_name $'File: %-17.17s\tStatus: Up-to-date')" ]
  [ "$(printf '%s\n' "$output" | grep -c "RCS Version:	1.1	$REPO/proj/RCS/")" -eq 8 ]

  # Named after "--", each name is one file.
  run --separate-stderr hob -q status -- "${NAMES[@]}"
  [ "$status" -eq 0 ]
  [ "$stderr" = "" ]
  [ "$(status_file_lines | LC_ALL=C sort)" = "$(each_name $'File: %-17.17s\tStatus: Up-to-date')" ]
  run --separate-stderr hob -q status -- -x
  [ "$(status_file_lines)" = $'File: -x               \tStatus: Up-to-date' ]
  files_hold b d
  no_shell_ran
}

@test "update brings new revisions (U) and merges them into local edits (M) for every name" {
  checkout_workdir w proj
  checkout_workdir w2 proj
  for name in "${NAMES[@]}"; do
    commit_revision proj "$name" "$(text_of "$name" b D)"$'\n'
  done

  cd w
  run --separate-stderr hob -q update -- -x "it's.c" '$(touch PWNED)'
  [ "$status" -eq 0 ]
  [ "$(printf '%s\n' "$output" | LC_ALL=C sort)" = $'U $(touch PWNED)\nU -x\nU it\'s.c' ]
  run --separate-stderr hob -q update
  [ "$status" -eq 0 ]
  [ "$output" = "$(each_name 'U %s' | grep -Fvx -e 'U -x' -e "U it's.c" -e 'U $(touch PWNED)')" ]
  files_hold b D
  [ "$(cut -d/ -f3 HOB/Entries | sort -u)" = 1.2 ]
  run hob -q update
  [ "$output" = "" ]

  cd ../w2
  for name in "${NAMES[@]}"; do
    sed -i 's/^b$/B/' -- "$name"
  done
  run --separate-stderr hob -q update
  [ "$status" -eq 0 ]
  [ "$output" = "$(each_name 'M %s')" ]
  files_hold B D
  for name in "${NAMES[@]}"; do
    cmp -- "Merge.Bak/$name" <(text_of "$name" B d; echo)
  done
  [ "$(cut -d/ -f3 HOB/Entries | sort -u)" = 1.2 ]

  # The merged files stay modified, named or not.
  run --separate-stderr hob -q update -- "${NAMES[@]}"
  [ "$status" -eq 0 ]
  [ "$(printf '%s\n' "$output" | LC_ALL=C sort)" = "$(each_name 'M %s')" ]
  run hob -q status
  [ "$(status_file_lines)" = "$(each_name $'File: %-17.17s\tStatus: Locally Modified')" ]
  files_hold B D
  no_shell_ran
}

@test "add and remove take every name as one word; add brings removed files back" {
  mkdir -p "$REPO/fresh"
  checkout_workdir wa fresh
  cd wa
  for name in "${NAMES[@]}"; do
    text_of "$name" new file > "./$name"
  done

  run --separate-stderr hob add -m 'a message' -- "${NAMES[@]}"
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  [ "$stderr" = "$(printf "hob add: scheduling file \`%s' for addition\n" "${NAMES[@]}")
hob add: use 'hob commit' to add these files permanently" ]
  expected=$(for name in "${NAMES[@]}"; do printf '/%s/0/Initial %s//\n' "$name" "$name"; done)
  [ "$(cat HOB/Entries)" = "$expected" ]
  for name in "${NAMES[@]}"; do
    [ "$(cat -- "HOB/T/$name")" = 'a message' ]
    [ -f "HOB/P/$name" ] && [ ! -s "HOB/P/$name" ]
    [ "$(cat -- "$name")" = "$(text_of "$name" new file)" ]
  done
  run hob -q update
  [ "$output" = "$(each_name 'A %s')" ]

  # Removing files that were only added forgets them.
  rm -- "${NAMES[@]}"
  run --separate-stderr hob remove -- "${NAMES[@]}"
  [ "$status" -eq 0 ]
  [ "$stderr" = "$(printf "hob remove: removed \`%s'.\n" "${NAMES[@]}")" ]
  [ ! -s HOB/Entries ]
  [ -z "$(find HOB -path "HOB/[PT]/*")" ]

  # Files with archives are scheduled for removal, then resurrected.
  cd ..
  checkout_workdir w proj
  cd w
  rm -- "${NAMES[@]}"
  run --separate-stderr hob remove -- "${NAMES[@]}"
  [ "$status" -eq 0 ]
  [ "$stderr" = "$(printf 'hob remove: scheduling %s for removal\n' "${NAMES[@]}")
hob remove: use 'hob commit' to remove these files permanently" ]
  [ "$(cut -d/ -f3 HOB/Entries | sort -u)" = -1.1 ]
  run hob -q update
  [ "$output" = "$(each_name 'R %s')" ]

  run --separate-stderr hob add -- "${NAMES[@]}"
  [ "$status" -eq 0 ]
  [ "$output" = "$(printf 'U %s\n' "${NAMES[@]}")" ]
  [ "$stderr" = "$(printf 'hob add: %s, version 1.1, resurrected\n' "${NAMES[@]}")" ]
  files_hold b d
  [ "$(cut -d/ -f3 HOB/Entries | sort -u)" = 1.1 ]
  run hob -q status
  [ "$(status_file_lines)" = "$(each_name $'File: %-17.17s\tStatus: Up-to-date')" ]
  no_shell_ran
}
