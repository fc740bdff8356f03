#!/usr/bin/env bash
# The benchmarks' own tools, installed only when missing: Subversion (a
# baseline beside git), strace (to count child processes), GNU time (peak
# memory) and bc. Runs apt-get as root, through sudo otherwise. The test
# suite needs none of these.
#
#   bench/setup.sh
set -euo pipefail
missing=()
command -v svn >/dev/null && command -v svnadmin >/dev/null || missing+=(subversion)
command -v strace >/dev/null || missing+=(strace)
[ -x /usr/bin/time ] || missing+=(time)
command -v bc >/dev/null || missing+=(bc)
command -v git >/dev/null || missing+=(git)
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing ${missing[*]}..."
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
