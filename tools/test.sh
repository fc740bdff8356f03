#!/usr/bin/env bash
# Sets everything up and runs the whole test suite (unit and command tests).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
cd "$top/build"
ctest --output-on-failure -j"$(nproc)"
