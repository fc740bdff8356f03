#!/bin/sh
# Stands in for one RCS program (co, ci, rcs, rlog, rcsdiff or rcsmerge, by
# the name it is called under) in a directory that RCSBIN points at, and
# kills the hob that runs it at one chosen call. Every other call runs the
# real program. The settings come from kill.conf beside it:
#   KILL_PROGRAM  the program to stop at, or "any"
#   KILL_MATCH    a shell pattern the blank-joined arguments must match ("*")
#   KILL_NOT      a pattern they must not match ("" for none)
#   KILL_NTH      stop at this matching call (1 is the first)
#   KILL_WHEN     before: signal, then (if still alive) do the work
#                 after: do the work, then signal
#                 during: start the work and signal as soon as it runs
#                 (a quick program may have ended by then)
#   KILL_SIGNAL   KILL, INT or TERM
#   KILL_TARGET   hob: the parent alone; group: its whole process group
#   KILL_STATE    directory for the call counter, the log of calls and the
#                 "fired" mark (the arguments of the call that was stopped)
# With KILL_PROGRAM=none every call is only logged.

program=${0##*/}
here=${0%/*}
# shellcheck source=/dev/null
. "$here/kill.conf"
hob_pid=$PPID
real=$(command -v "$program") || { echo "$0: no real $program" >&2; exit 127; }

# One line per call: a log message may hold newlines.
printf '%s %s\n' "$program" "$*" | tr '\n' ' ' >> "$KILL_STATE/calls"
echo >> "$KILL_STATE/calls"

chosen=
if [ "$KILL_PROGRAM" = any ] || [ "$KILL_PROGRAM" = "$program" ]; then
  # shellcheck disable=SC2254
  case " $* " in
    $KILL_MATCH)
      chosen=yes
      if [ -n "$KILL_NOT" ]; then
        case " $* " in $KILL_NOT) chosen= ;; esac
      fi
      ;;
  esac
fi
if [ -n "$chosen" ]; then
  count=$(cat "$KILL_STATE/count" 2>/dev/null || echo 0)
  count=$((count + 1))
  echo "$count" > "$KILL_STATE/count"
  # shellcheck disable=SC2153
  [ "$count" -eq "$KILL_NTH" ] || chosen=
fi
[ -n "$chosen" ] || exec "$real" "$@"

if [ "$KILL_TARGET" = group ]; then target=0; else target=$hob_pid; fi
fire() {
  printf '%s %s\n' "$program" "$*" > "$KILL_STATE/fired"
  echo "$hob_pid" > "$KILL_STATE/hob_pid"
  kill -s "$KILL_SIGNAL" "$target"
}

case $KILL_WHEN in
  before)
    fire "$@"
    exec "$real" "$@"
    ;;
  after)
    "$real" "$@"
    status=$?
    fire "$@"
    exit "$status"
    ;;
  during)
    # The signal goes out once this process has become the real program.
    me=$$
    shell=$(readlink "/proc/$me/exe")
    (
      while [ "$(readlink "/proc/$me/exe")" = "$shell" ]; do :; done
      fire "$@"
    ) &
    exec "$real" "$@"
    ;;
esac
echo "$0: unknown KILL_WHEN $KILL_WHEN" >&2
exit 2
