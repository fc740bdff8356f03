#!/usr/bin/env bats
# Bash completion: loaded into a plain bash (no bash-completion package), it
# completes commands and nicknames, options, keyword modes, module names and
# file names.

load helpers

setup() {
  common_setup
  COMPLETION=$(cd "$BATS_TEST_DIRNAME/../.." && pwd)/completion/hob.bash
  # The completion asks the hob on PATH for its option lists, as for a user.
  PATH=$(cd "$(dirname "$HOB_BIN")" && pwd):$PATH
  make_archive proj a.c "a
"
  make_archive tools t.c "t
"
  printf '%s\n' '# modules' 'hello  proj  # the program' 'greet -d greeting \' \
    '  proj a.c' 'all -a hello tools' > "$REPO/HOBROOT/modules"
}

# completions WORD...: what the completion offers for the last word, one per
# line, sorted, as a fresh interactive bash would compute it.
completions() {
  bash --norc --noprofile -c '
    source "$1"
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    _hob
    [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}" | sort' \
    completion "$COMPLETION" "$@"
}

@test "the completion registers itself for hob" {
  run bash --norc --noprofile -c 'source "$1"; complete -p hob' completion "$COMPLETION"
  [ "$status" -eq 0 ]
  [ "$output" = "complete -F _hob hob" ]
}

@test "commands, nicknames and global options" {
  [ "$(completions hob che)" = checkout ]
  [ "$(completions hob ch | tr '\n' ' ')" = "ch changes checkout chg " ]
  [ "$(completions hob st | tr '\n' ' ')" = "st stat status " ]
  [ "$(completions hob -q -d /r up | tr '\n' ' ')" = "up upd update " ]
  [ "$(completions hob -- | tr '\n' ' ')" = "--help --version " ]
  [ "$(completions hob - | wc -l)" -eq 14 ]
  [ "$(completions hob "" | wc -l)" -eq 54 ]
  [ -z "$(completions hob xyz)" ]
  # The value of -d is a directory, not a command.
  mkdir -p "$WORK/somewhere"
  [ "$(completions hob -d som)" = somewhere ]
}

@test "each command's options, by full name or nickname, and keyword modes after -k" {
  [ "$(completions hob update -j | tr '\n' ' ')" = "-j " ]
  [ "$(completions hob ci - | tr '\n' ' ')" = "--help -R -c -f -l -m -n -r " ]
  [ "$(completions hob -q co -k "" | tr '\n' ' ')" = "b k kv kvl o v " ]
  [ -z "$(completions hob commit -m "")" ]
  # Every option the program's usage text shows is offered.
  for command in add admin annotate changes checkout commit diff export history import log \
                 rdiff release remove rtag status tag update; do
    offered=$(completions hob "$command" -)
    for letter in $(hob -H "$command" 2>&1 | usage_option_letters); do
      grep -qx -- "-$letter" <<< "$offered" || {
        echo "hob $command -$letter is not offered"
        return 1
      }
    done
  done
}

@test "module names for the commands that take modules, from the root in use" {
  [ "$(completions hob co "" | tr '\n' ' ')" = "all greet hello proj tools " ]
  [ "$(completions hob export -r T g)" = greet ]
  [ "$(completions hob rdiff -r A -r B pr)" = proj ]
  # rtag's first word is the tag.
  [ -z "$(completions hob rtag -b "")" ]
  [ "$(completions hob rtag -r OLD NEW h)" = hello ]
  # No HOBROOT: -d, or the root a working directory records.
  unset HOBROOT
  [ -z "$(completions hob co h)" ]
  [ "$(completions hob -d "$REPO" co h)" = hello ]
  [ "$(completions hob "-qd$REPO" co h)" = hello ]
  HOBROOT=$REPO hob -Q checkout proj
  cd proj
  [ "$(completions hob co h)" = hello ]
}

@test "file names for the other commands" {
  mkdir -p "$WORK/w/sub"
  : > "$WORK/w/main.c"
  : > "$WORK/w/make.log"
  : > "$WORK/w/sub/x.c"
  cd "$WORK/w"
  [ "$(completions hob status ma | tr '\n' ' ')" = "main.c make.log " ]
  [ "$(completions hob add sub/)" = sub/x.c ]
  [ "$(completions hob commit -f make)" = make.log ]
}

@test "tag names after -r and -j, from the archives of the directory" {
  RCSINIT=-x rcs -q -nREL_1:1.1 -nfix-br:1.1.0.2 "$REPO/proj/RCS/a.c"
  RCSINIT=-x rcs -q -nOTHER:1.1 "$REPO/tools/RCS/t.c"
  hob -Q checkout proj
  cd proj
  [ "$(completions hob update -r "" | tr '\n' ' ')" = "REL_1 fix-br " ]
  [ "$(completions hob up -j fi)" = fix-br ]
  [ "$(completions hob diff -r R)" = REL_1 ]
  # Outside a working directory: the tags of the root's top directories.
  cd "$WORK"
  [ "$(completions hob co -r "" | tr '\n' ' ')" = "OTHER REL_1 fix-br " ]
  [ "$(completions hob log - | grep -cx -- -R)" -eq 0 ]
}

@test "tag completion reads only regular files: a FIFO among the archives or as HOB/Reposit.ory never hangs it" {
  RCSINIT=-x rcs -q -nREL_1:1.1 "$REPO/proj/RCS/a.c"
  hob -Q checkout proj
  mkfifo "$REPO/proj/RCS/pipe"
  cd proj
  [ "$(timeout 10 bash -c "$(declare -f completions); COMPLETION='$COMPLETION'; completions hob update -r R")" = REL_1 ]
  rm HOB/Reposit.ory
  mkfifo HOB/Reposit.ory
  run timeout 10 bash -c "$(declare -f completions); COMPLETION='$COMPLETION'; completions hob update -r R"
  [ "$status" -eq 0 ]
}

@test "the option lists are the program's: hob on PATH answers, reading and writing nothing" {
  # Asked with no repository and in a directory it may not even read.
  mkdir -p "$WORK/closed"
  chmod 000 "$WORK/closed"
  run env -u HOBROOT bash -c 'cd "$1" 2>/dev/null; hob --completion-options status' _ "$WORK/closed"
  chmod 755 "$WORK/closed"
  [ "$status" -eq 0 ]
  [ "$output" = "-v -l -R" ]
  run hob --completion-options
  [ "$output" = "-H -Q -q -r -w -l -n -t -v -b: -e: -d:" ]
  run hob --completion-options rfreeze
  [ "$output" = "-Q -a -f -l -R -n -q -d -b -r: -D: -F" ]
  run hob --completion-options nosuch
  [ "$status" -eq 1 ]
  [ "$output" = "" ]
  [ ! -e "$REPO/HOBROOT/history" ]
  # Another hob first on PATH: its answer is what is offered.
  mkdir -p "$WORK/other"
  printf '#!/bin/sh\n[ "$2" = status ] && echo "-v -Z -y:"\n' > "$WORK/other/hob"
  chmod +x "$WORK/other/hob"
  [ "$(PATH=$WORK/other:$PATH completions hob status - | tr '\n' ' ')" = "--help -Z -v -y " ]
  [ -z "$(PATH=$WORK/other:$PATH completions hob status -y "")" ]
}

@test "without a hob on PATH nothing is offered for options, and nothing named on the line runs" {
  # A program in the current directory called like the command: never run.
  mkdir -p "$WORK/here"
  cd "$WORK/here"
  printf '#!/bin/sh\ntouch "%s/ran"\necho "-X"\n' "$WORK" > hob
  chmod +x hob
  # A PATH with the tools the completion uses, and no hob.
  mkdir -p "$WORK/tools"
  for tool in bash sort awk; do ln -s "$(command -v "$tool")" "$WORK/tools/$tool"; done
  without_hob() { PATH=$WORK/tools completions "$@"; }
  [ "$(without_hob ./hob status -)" = "--help" ]
  [ "$(without_hob hob - | tr '\n' ' ')" = "--help --version " ]
  [ "$(without_hob hob co "" | tr '\n' ' ')" = "all greet hello proj tools " ]
  [ ! -e "$WORK/ran" ]
}
