#!/usr/bin/env bash
# Random kill trials: runs each scenario of tests/cli/kill_helpers.bash
# (commit, update, tag, rtag, import, checkout) and stops it at a random call
# of an RCS program, before, during or after that call, with SIGKILL, SIGINT
# or SIGTERM sent to hob alone or to its whole process group; then judges
# what the next plain run makes of it. Prints the outcomes per command and
# every trial that did not end in "recovered".
#
#   tests/kill_trials.sh [-n TRIALS] [-j JOBS] [-s SEED] [-k DIR]
#
# -n: number of trials (100); -j: trials at a time (3); -s: random seed;
# -k: keep every trial's directory (notes, repository) under DIR.
# HOB_BIN names the hob under test (build/hob by default).
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
trials=100 jobs=3 seed=$$ keep=
while getopts n:j:s:k: option; do
  case $option in
    n) trials=$OPTARG ;;
    j) jobs=$OPTARG ;;
    s) seed=$OPTARG ;;
    k) keep=$OPTARG ;;
    *) sed -n '9,13s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
  esac
done

HOB_BIN=${HOB_BIN:-$top/build/hob}
[ -x "$HOB_BIN" ] || { echo "$0: no hob at $HOB_BIN (build first)" >&2; exit 2; }
# shellcheck source=cli/helpers.bash
. "$top/tests/cli/helpers.bash"
# shellcheck source=cli/kill_helpers.bash
. "$top/tests/cli/kill_helpers.bash"

if [ -n "$keep" ]; then
  root=$keep
  mkdir -p "$root"
else
  root=$(mktemp -d "${TMPDIR:-/tmp}/kill_trials.XXXXXX")
  trap 'rm -rf "$root"' EXIT
fi
export KILL_REF_DIR="$root/reference"
mkdir -p "$KILL_REF_DIR"

scenarios=(commit update tag rtag import checkout)
for scenario in "${scenarios[@]}"; do
  (reference_state "$scenario" >/dev/null) &
done
wait
for scenario in "${scenarios[@]}"; do
  [ -s "$KILL_REF_DIR/$scenario.calls" ] || {
    echo "$0: the uninterrupted $scenario did not run" >&2
    exit 1
  }
done

# Every trial's settings first, so that a seed gives the same trials.
RANDOM=$seed
whens=(before during after) signals=(KILL INT TERM) targets=(hob group)
for ((i = 1; i <= trials; i++)); do
  scenario=${scenarios[RANDOM % ${#scenarios[@]}]}
  calls=$(wc -l < "$KILL_REF_DIR/$scenario.calls")
  spec[i]="$scenario $((RANDOM % calls + 1)) ${whens[RANDOM % 3]} ${signals[RANDOM % 3]} ${targets[RANDOM % 2]}"
done

for ((i = 1; i <= trials; i++)); do
  read -r scenario nth when signal target <<< "${spec[i]}"
  pool_wait "$jobs"
  kill_trial_in "$root/trial.$i" "$scenario" any '*' '' "$nth" "$when" "$signal" "$target" &
done
wait

kinds=(recovered recovered-after-update hand-repair blocked lost not-reached error)
declare -A count
for ((i = 1; i <= trials; i++)); do
  read -r scenario _ <<< "${spec[i]}"
  outcome=$(cat "$root/trial.$i/outcome" 2>/dev/null || echo error)
  count[$scenario.$outcome]=$((${count[$scenario.$outcome]:-0} + 1))
  count[$scenario]=$((${count[$scenario]:-0} + 1))
  count[all.$outcome]=$((${count[all.$outcome]:-0} + 1))
done

echo "$trials trials (seed $seed) with $HOB_BIN"
echo
printf '%-9s %6s' command trials
printf ' %s' "${kinds[@]}"
echo
for scenario in "${scenarios[@]}" all; do
  if [ "$scenario" = all ]; then total=$trials; else total=${count[$scenario]:-0}; fi
  printf '%-9s %6d' "$scenario" "$total"
  for kind in "${kinds[@]}"; do
    printf " %${#kind}d" "${count[$scenario.$kind]:-0}"
  done
  echo
done

echo
echo "Trials that did not end in \"recovered\" (the call is the one of the uninterrupted run):"
for ((i = 1; i <= trials; i++)); do
  outcome=$(cat "$root/trial.$i/outcome" 2>/dev/null || echo error)
  [ "$outcome" = recovered ] && continue
  read -r scenario nth when signal target <<< "${spec[i]}"
  call=$(sed -n "${nth}p" "$KILL_REF_DIR/$scenario.calls" | sed "s#$KILL_REF_DIR/$scenario/##g")
  printf '%-22s %-8s SIG%-4s to %-5s %-6s call %d: %s\n' \
    "$outcome" "$scenario" "$signal" "$target" "$when" "$nth" "$call"
done
