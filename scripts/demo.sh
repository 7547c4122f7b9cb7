#!/usr/bin/env bash
# Shows what maple-hunt does without a desktop or the game: a virtual X server with a
# window manager, a stand-in game window at a sample level, maple-hunt running against
# it for a few seconds, then a screenshot of the screen. Prints the screenshot's path.
#   demo.sh BINDIR [LEVEL]
set -euo pipefail
bin=${1:?usage: demo.sh BINDIR [LEVEL]}
level=${2:-275}
out="$(pwd)/maple-hunt-demo.png"

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display number and tells it through the descriptor.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 20 number <"$work/display" || { echo "demo: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$number"

openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

export XDG_CONFIG_HOME="$work/config"
export MAPLE_HUNT_RESOURCES="$bin/resources"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

"$bin/maple-standin" --level "$level" >"$work/standin.log" 2>&1 &
pids+=($!)
"$bin/maple-hunt" >"$work/maple-hunt.log" 2>&1 &
pids+=($!)

# Three equal readings, two seconds apart, confirm the level.
sleep 9
"$bin/maple-screenshot" "$out"
echo "maple-hunt demo: the card over a stand-in game window at level $level"
echo "$out"
