#!/usr/bin/env bats
# The README's examples run as written and print what the README shows, and
# the runner that checks them notices when they do not.

load helpers

setup() {
  common_setup
  unset HOBROOT
  TOP=$(cd "$BATS_TEST_DIRNAME/../.." && pwd)
  BIN="$BATS_TEST_TMPDIR/bin"
  mkdir -p "$BIN"
  ln -s "$HOB_BIN" "$BIN/hob"  # the examples say "hob", as a user types it
  export PATH="$BIN:$PATH"
}

@test "every example of the README runs and prints what the README shows" {
  run "$TOP/tools/readme_examples.sh" "$TOP/README.md"
  echo "$output"
  [ "$status" -eq 0 ]
  # Not a vacuous pass: the walk-through has many examples and outputs.
  [[ "$output" =~ ^([0-9]+)\ examples\ ran,\ ([0-9]+)\ outputs\ as\ shown$ ]]
  [ "${BASH_REMATCH[1]}" -ge 15 ]
  [ "${BASH_REMATCH[2]}" -ge 12 ]
}

@test "the runner fails on an example that fails, and on output that differs" {
  page="$BATS_TEST_TMPDIR/page.md"
  printf '%s\n' 'Text.' '```sh example' 'export X=1' 'echo "x is $X"' '```' \
    '```text output' 'x is 1' '```' '```sh' 'this block is no example' '```' \
    '```sh example' 'cd /' 'false' 'echo not reached' '```' > "$page"
  run "$TOP/tools/readme_examples.sh" "$page"
  [ "$status" -eq 1 ]
  [ "${lines[0]}" = "$page:12: the example starting here failed (status 1); it printed:" ]

  sed -i '14,15d' "$page"
  run "$TOP/tools/readme_examples.sh" "$page"
  [ "$status" -eq 0 ]
  [ "$output" = "2 examples ran, 1 outputs as shown" ]

  sed -i 's/^x is 1$/x is 2/' "$page"
  run "$TOP/tools/readme_examples.sh" "$page"
  [ "$status" -eq 1 ]
  [ "${lines[0]}" = "$page:2: the example starting here printed something else:" ]
  [ "${lines[4]}" = "-x is 2" ]
  [ "${lines[5]}" = "+x is 1" ]

  printf '%s\n' '```text output' 'x' '```' > "$page"
  run "$TOP/tools/readme_examples.sh" "$page"
  [ "$status" -eq 1 ]
  [ "$output" = "$page:1: an output block must follow an example block" ]
}
