#!/usr/bin/env bash
# Installs what is missing (Debian packages), then configures and builds hob in
# build/. Safe to run again: it only installs and rebuilds what is needed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

need=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
have_cmd g++ || need+=(g++)
have_cmd cmake || need+=(cmake)
have_cmd ninja || need+=(ninja-build)
have_cmd co || need+=(rcs)
have_cmd bats || need+=(bats)
have_cmd diff || need+=(diffutils)
have_cmd patch || need+=(patch)
have_cmd groff || need+=(groff-base)  # the manual page checks
have_cmd man || need+=(man-db)
have_pkg libgtest-dev || need+=(libgtest-dev)
# The sshfs command test (tests/cli/sshfs.bats): a private sshd serves a
# scratch repository that sshfs mounts twice; it skips itself without them.
have_cmd sshfs || need+=(sshfs)
[ -x /usr/sbin/sshd ] || have_cmd sshd || need+=(openssh-server)
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}" >/dev/null
fi

cmake -S "$top" -B "$top/build" -G Ninja >/dev/null
ninja -C "$top/build" >/dev/null
