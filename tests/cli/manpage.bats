#!/usr/bin/env bats
# The manual page: it renders without warnings, and it documents every
# command, nickname and option that the program's own help shows.

load helpers

setup() {
  common_setup
  PAGE=$(cd "$BATS_TEST_DIRNAME/../.." && pwd)/doc/hob.1
}

# The page as plain text, one paragraph per line (no wrapping, no hyphens).
render() { groff -man -Tascii -rLL=5000n -P-cbou "$PAGE"; }

# The text of one command's subsection: from its heading "   NAME (" to the
# next heading.
section_of() {
  render | awk -v name="$1" '
    /^   [^ ]/ || /^[^ ]/ { inside = index($0, "   " name " (") == 1; next }
    inside'
}

@test "the manual page renders without warnings" {
  run groff -man -ww -z "$PAGE"
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  run bash -c "MANWIDTH=80 man -l '$PAGE' 2>&1 >/dev/null"
  [ "$status" -eq 0 ]
  [ "$output" = "" ]
  MANWIDTH=80 man -l "$PAGE" 2>/dev/null | grep -qE '^       hob +checkout +\[-ANPQcflnpqs\]'
}

@test "every global option and command of hob --help has its entry" {
  text=$(render)
  options=$(hob --help | sed '/and where/q' | usage_option_letters)
  [ "$(echo "$options" | wc -l)" -eq 12 ]
  global=$(echo "$text" | sed -n '/^OPTIONS$/,/^COMMANDS$/p')
  for letter in $options --help --version; do
    [ "${letter:0:1}" = - ] || letter=-$letter
    grep -qE -- "^       $letter( |$)" <<< "$global" || {
      echo "no entry for the global option $letter"
      return 1
    }
  done
  commands=$(hob --help | sed '1,/and where/d' | awk '{print $1}')
  [ "$(echo "$commands" | wc -l)" -eq 18 ]
  for command in $commands; do
    grep -qE "^   $command \([a-z]+, [a-z]+\) -- " <<< "$text" || {
      echo "no section for $command"
      return 1
    }
  done
}

@test "every command's section lists each option its -H shows, and its nicknames work" {
  text=$(render)
  checked=0
  while read -r command nick1 nick2; do
    usage=$(hob -H "$command" 2>&1 >/dev/null) && false
    section=$(section_of "$command")
    [ -n "$section" ]
    for letter in $(usage_option_letters <<< "$usage"); do
      grep -qE -- "^       -$letter( |$)" <<< "$section" || {
        echo "the section of $command has no entry for -$letter"
        return 1
      }
      checked=$((checked + 1))
    done
    # The nicknames the page names are that command's.
    for nick in "$nick1" "$nick2"; do
      [ "$(hob "$nick" --help)" = "$(hob "$command" --help)" ] || {
        echo "$nick is not a nickname of $command"
        return 1
      }
    done
  done < <(sed -nE 's/^   ([a-z]+) \(([a-z]+), ([a-z]+)\) -- .*/\1 \2 \3/p' <<< "$text")
  [ "$checked" -ge 100 ]
}
