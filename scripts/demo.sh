#!/usr/bin/env bash
# Shows what maple-hunt does without a desktop or the game: a virtual X server with a
# window manager, a stand-in game window at a sample level, maple-hunt running against
# it until it shows the ground for that level, then a screenshot of the screen. Prints
# the screenshot's path. Needs Xvfb, openbox, xdotool and xprop (scripts/setup.sh demo).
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

# Waits until the command succeeds, trying it five times a second, for at most 30 s;
# then gives up with what did not happen and the logs.
wait_for() {
  local what=$1 deadline=$((SECONDS + 30))
  shift
  until "$@" >/dev/null 2>&1; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "demo: $what did not happen within 30 s" >&2
      tail -n 5 "$work"/*.log >&2
      exit 1
    fi
    sleep 0.2
  done
}
# openbox names its check window on the root once it manages the screen.
window_manager_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
# The program's visible windows: the handle and the card from the start, and the click
# area over the card's kind badge once the card shows a level's ground.
ground_shown() { [ "$(xdotool search --onlyvisible --pid "$1" | wc -l)" -ge 3 ]; }

openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for "openbox managing the screen" window_manager_ready

export XDG_CONFIG_HOME="$work/config"
export MAPLE_HUNT_RESOURCES="$bin/resources"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

"$bin/maple-standin" --level "$level" >"$work/standin.log" 2>&1 &
pids+=($!)
wait_for "the stand-in game window showing" xdotool search --onlyvisible --name '^MapleStory$'
"$bin/maple-hunt" >"$work/maple-hunt.log" 2>&1 &
pids+=($!)
# Three equal readings, two seconds apart, confirm the level.
wait_for "the card showing the ground for level $level" ground_shown "$!"
"$bin/maple-screenshot" "$out"
echo "maple-hunt demo: the card over a stand-in game window at level $level"
echo "$out"
