#!/usr/bin/env bash
# Sets everything up and shows hob at work in a scratch repository.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
hob="$top/build/hob"
export TZ=${TZ:-UTC}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOBROOT="$scratch/repo"
mkdir -p "$HOBROOT/HOBROOT"

show() { printf '\n$ %s\n' "$*"; "$@" || true; }

echo "A scratch repository at $HOBROOT"
show "$hob" -v
show "$hob" -H
