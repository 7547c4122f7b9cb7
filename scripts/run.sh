#!/usr/bin/env bash
# Sets up everything, builds maple-hunt and runs it. On a desktop (an X11 or XWayland
# session) the program starts for real; without a display it runs the demo instead.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/setup.sh demo
cmake --preset demo
cmake --build --preset demo -j "${MAPLE_JOBS:-$(nproc)}" --target maple-hunt maple-standin maple-screenshot

if [ -n "${DISPLAY:-}" ]; then
  exec "$root/build-demo/bin/maple-hunt" "$@"
fi
exec bash scripts/demo.sh "$root/build-demo/bin"
