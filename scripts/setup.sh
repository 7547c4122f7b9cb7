#!/usr/bin/env bash
# Installs the Debian 12 packages maple-hunt needs, for one purpose:
#
#   setup.sh [player|package|demo|service|all]   (default all)
#   setup.sh --list [player|package|demo|service|all]
#
#   player   build the program itself (the README's list: the compiler, CMake, Qt, xcb,
#            QtKeychain, zlib)
#   package  the player's build and the tools that make the Debian package of it
#   demo     the player's build and the virtual X server the demo runs on (scripts/run.sh)
#   service  the player's build and the libraries of the recommendation service
#   all      everything the tests, benchmarks, fuzzing, tools and the service need
#
# Packages already installed are left alone: when every one is there, nothing is run and
# no root is needed. Otherwise the missing ones are installed, as root or through sudo.
# --list prints the packages of a purpose, one a line, and changes nothing.
set -euo pipefail

player=(
  g++ cmake ninja-build pkg-config zlib1g-dev
  qt6-base-dev qtkeychain-qt6-dev
  libxcb1-dev libxcb-composite0-dev libxcb-keysyms1-dev libxcb-xtest0-dev libxcb-shape0-dev libxcb-xfixes0-dev
)
package=(dpkg-dev file)
demo=(xvfb openbox xdotool x11-utils)
service=(libboost-dev libboost-system-dev libssl-dev nlohmann-json3-dev libhiredis-dev)
developer=(
  git python3
  libgtest-dev libgmock-dev libbenchmark-dev
  sway mutter kwin-wayland xwayland qt6-wayland
  dbus dbus-x11 gnome-keyring libsecret-tools appstream lintian
  clang libclang-rt-14-dev clang-format clang-tidy
  redis-server wrk openssl
)

list=false
if [ "${1:-}" = "--list" ]; then
  list=true
  shift
fi
purpose=${1:-all}
case "$purpose" in
  player) packages=("${player[@]}") ;;
  package) packages=("${player[@]}" "${package[@]}") ;;
  demo) packages=("${player[@]}" "${demo[@]}") ;;
  service) packages=("${player[@]}" "${service[@]}") ;;
  all) packages=("${player[@]}" "${package[@]}" "${demo[@]}" "${service[@]}" "${developer[@]}") ;;
  *) echo "usage: $0 [--list] [player|package|demo|service|all]" >&2; exit 2 ;;
esac
if $list; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

# The packages dpkg does not know as installed.
missing=()
for name in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$name" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$name")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: the ${#packages[@]} packages for '$purpose' are installed"
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "setup: ${#missing[@]} packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
  sudo="sudo"
fi
echo "setup: installing ${#missing[@]} packages: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
