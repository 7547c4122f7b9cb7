#!/usr/bin/env bash
# Installs what maple-hunt needs to build, test and run, from Debian 12 packages.
# Run as root (or through sudo).
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config git python3 zlib1g-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev qtkeychain-qt6-dev qt6-charts-dev libqt6opengl6-dev
  libxcb1-dev libxcb-composite0-dev libxcb-keysyms1-dev libxcb-xtest0-dev libxcb-shape0-dev libxcb-xfixes0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb openbox xdotool x11-utils
  sway mutter kwin-wayland xwayland qt6-wayland
  dbus dbus-x11 dpkg-dev appstream lintian
  clang libclang-rt-14-dev clang-format clang-tidy
  libboost-dev libboost-system-dev libssl-dev nlohmann-json3-dev libhiredis-dev redis-server wrk openssl
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${packages[@]}"
