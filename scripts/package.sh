#!/usr/bin/env bash
# Builds the Debian package of the player's build (the `release` preset: the program
# alone, no tests, benchmarks, tools or service) in build-release/, and prints its path.
# Installs the packages that build needs first (scripts/setup.sh package). With
# --install, installs the package as well (through sudo when not run as root).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

install=false
for argument in "$@"; do
  case "$argument" in
    --install) install=true ;;
    *) echo "usage: $0 [--install]" >&2; exit 2 ;;
  esac
done

bash scripts/setup.sh package
cmake --preset release
cmake --build --preset release ${MAPLE_JOBS:+-j "$MAPLE_JOBS"}
rm -f build-release/maple-hunt_*.deb
(cd build-release && cpack -G DEB)
deb=$(ls "$root"/build-release/maple-hunt_*.deb)
echo "$deb"

if $install; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  $sudo apt-get install -y "$deb"
fi
