#!/usr/bin/env bash
# Builds the Debian package from what it installs only (no tests, benchmarks, tools or
# service) in build-package/, and prints its path. With --install, installs it as well
# (through sudo when not run as root).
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

bash scripts/setup.sh
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DMAPLE_HUNT_TESTS=OFF -DMAPLE_HUNT_BENCH=OFF -DMAPLE_HUNT_FUZZ=OFF -DMAPLE_HUNT_SERVICE=OFF -DMAPLE_HUNT_TOOLS=OFF
cmake --build build-package
rm -f build-package/maple-hunt_*.deb
(cd build-package && cpack -G DEB)
deb=$(ls "$root"/build-package/maple-hunt_*.deb)
echo "$deb"

if $install; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  $sudo apt-get install -y "$deb"
fi
