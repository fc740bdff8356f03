#!/usr/bin/env bats
# cmake --install puts the program, the manual page and the completion where
# users and their tools look for them.

load helpers

setup() {
  common_setup
  BUILD=$(dirname "$HOB_BIN")
  [ -f "$BUILD/cmake_install.cmake" ] || skip "HOB_BIN is not in a CMake build directory"
  TOP=$(cd "$BATS_TEST_DIRNAME/../.." && pwd)
}

@test "cmake --install leaves bin/hob, the manual page and the completion; man finds the page" {
  prefix="$BATS_TEST_TMPDIR/x"
  run cmake --install "$BUILD" --prefix "$prefix"
  [ "$status" -eq 0 ]
  [ -x "$prefix/bin/hob" ]
  cmp "$TOP/doc/hob.1" "$prefix/share/man/man1/hob.1"
  cmp "$TOP/completion/hob.bash" "$prefix/share/bash-completion/completions/hob"
  run "$prefix/bin/hob" --version
  [ "$status" -eq 0 ]
  [ "${lines[0]}" = "@(#)main 1.64 92/03/31" ]
  run env MANWIDTH=80 man -M "$prefix/share/man" hob
  [ "$status" -eq 0 ]
  [[ "${lines[0]}" == "HOB(1)"*"User Commands"*"HOB(1)" ]]
  [ "${lines[1]}" = NAME ]
  [[ "${lines[2]}" =~ ^\ +hob\ +-\ +version\ +control ]]
  # Justified lines may widen the blanks between words.
  [[ "$output" =~ hob\ +checkout\ +\[-ANPQcflnpqs\] ]]
}

@test "a build without a chosen type is a Release build" {
  scratch="$BATS_TEST_TMPDIR/build"
  run cmake -S "$TOP" -B "$scratch" -G Ninja -DHOB_BUILD_TESTS=OFF
  [ "$status" -eq 0 ]
  grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$scratch/CMakeCache.txt"
  run cmake -S "$TOP" -B "$BATS_TEST_TMPDIR/debug" -G Ninja -DHOB_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Debug
  [ "$status" -eq 0 ]
  grep -qx 'CMAKE_BUILD_TYPE:STRING=Debug' "$BATS_TEST_TMPDIR/debug/CMakeCache.txt"
}
