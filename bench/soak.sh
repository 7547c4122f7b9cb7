#!/usr/bin/env bash
# Long-use run of maple-hunt: resident memory, CPU time, open descriptors and threads
# of the program while it keeps polling a stand-in game window whose level changes
# every minute, with a connected nickname and a stand-in recommendation service that
# fails one reply in five.
#
#   bench/soak.sh [--minutes N] [--bin DIR] [--out FILE.csv] [--interval SECONDS] [--warmup SECONDS]
#
# --bin is the build's bin directory holding maple-hunt, maple-standin,
# maple-standin-service and resources/ (default: build/bin). Everything runs on a
# private Xvfb display with openbox; the service stand-in listens on a free loopback
# port, which the program's local test endpoint (WENDREL_MAPLE_LOCAL_TEST=1) is moved to
# through MAPLE_HUNT_LOCAL_TEST_PORT.
#
# Samples are taken every --interval seconds (default 30) after a warm-up (default 60 s);
# the level changes right after every sample that falls on a whole minute. "Idle" CPU
# is the CPU used in the sample windows that hold no level change. Goals: idle CPU
# at most 0.05 % of one core, RSS growth below 2 MB over 30 minutes, no growth in file
# descriptors or threads (the lowest count in the last third of the samples is not
# above the lowest in the first third). Exits 1 when a goal is missed or a process dies.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

minutes=30
bin="$root/build/bin"
out=""
interval=30
warmup=60
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) minutes=${2:?}; shift 2 ;;
    --bin) bin=${2:?}; shift 2 ;;
    --out) out=${2:?}; shift 2 ;;
    --interval) interval=${2:?}; shift 2 ;;
    --warmup) warmup=${2:?}; shift 2 ;;
    -h|--help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "soak: unknown argument $1" >&2; exit 2 ;;
  esac
done
for n in "$minutes" "$interval" "$warmup"; do
  case "$n" in ''|*[!0-9]*) echo "soak: --minutes, --interval and --warmup take whole numbers" >&2; exit 2 ;; esac
done
if [ "$interval" -eq 0 ] || [ $((60 % interval)) -ne 0 ]; then
  echo "soak: --interval must divide 60" >&2; exit 2
fi
bin=$(cd "$bin" && pwd)
for program in maple-hunt maple-standin maple-standin-service; do
  [ -x "$bin/$program" ] || { echo "soak: $bin/$program is missing; build it first" >&2; exit 2; }
done
[ -d "$bin/resources" ] || { echo "soak: $bin/resources is missing" >&2; exit 2; }
out=${out:-"$(pwd)/soak-$(date +%Y%m%d-%H%M%S).csv"}

# Levels shown in turn, one a minute; most lie in 260-289, where the service is asked.
levels=(275 262 140 289 270 33 281 266 210 260 300 285)
nickname=SoakHero

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  exec 4>&- 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"

# A private display: Xvfb names a free display number through the descriptor.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 20 number <"$work/display" || { echo "soak: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$number"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

"$bin/maple-standin-service" --port 0 --fail-every 5 >"$work/service.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -qs '^listening' "$work/service.log" && break; sleep 0.1; done
grep -q '^listening' "$work/service.log" || { echo "soak: the service stand-in did not start" >&2; cat "$work/service.log" >&2; exit 1; }
port=$(sed -n 's|^listening http://127\.0\.0\.1:\([0-9]*\).*|\1|p' "$work/service.log" | head -n 1)
[ -n "$port" ] || { echo "soak: the service stand-in named no port" >&2; cat "$work/service.log" >&2; exit 1; }

# The game stand-in reads new levels from a pipe this script keeps open on fd 4.
mkfifo "$work/levels"
"$bin/maple-standin" --level "${levels[0]}" <"$work/levels" >"$work/standin.log" 2>&1 &
pids+=($!)
exec 4>"$work/levels"

mkdir -p "$work/config/maple-hunt"
printf '[General]\nhuntNickname=%s\n' "$nickname" >"$work/config/maple-hunt/maple-hunt.conf"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
XDG_CONFIG_HOME="$work/config" MAPLE_HUNT_RESOURCES="$bin/resources" WENDREL_MAPLE_LOCAL_TEST=1 MAPLE_HUNT_LOCAL_TEST_PORT="$port" \
  "$bin/maple-hunt" >"$work/maple-hunt.log" 2>&1 &
app=$!
pids+=($app)

ticks=$(getconf CLK_TCK)
alive() { kill -0 "$app" 2>/dev/null && [ -r "/proc/$app/stat" ]; }
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$app/stat"; } # utime + stime
status_kb() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$app/status"; }
fd_count() { find "/proc/$app/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l; }
requests() { grep -c '^POST' "$work/service.log" || true; }

died() {
  echo "soak: $1 is no longer running" >&2
  echo "--- maple-hunt log (last lines)" >&2; tail -n 20 "$work/maple-hunt.log" >&2
  exit 1
}

echo "soak: $minutes min, samples every $interval s after ${warmup} s warm-up; display $DISPLAY; samples to $out"
sleep "$warmup"
alive || died maple-hunt

echo "elapsed_s,level,rss_kb,cpu_s,fds,threads,service_requests" >"$out"
samples=$((minutes * 60 / interval))
level_index=0
idle_ticks=0
idle_seconds=0
begin=$(date +%s)
previous_ticks=""
changed_in_window=0
for i in $(seq 0 "$samples"); do
  # Sample i is due at i * interval seconds; sleep off whatever is left.
  due=$((begin + i * interval))
  now=$(date +%s)
  [ "$due" -gt "$now" ] && sleep $((due - now))
  alive || died maple-hunt
  for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null || died "process $pid (see $work)"; done

  t=$(cpu_ticks)
  rss=$(status_kb VmRSS)
  threads=$(awk '$1 == "Threads:" { print $2 }' "/proc/$app/status")
  fds=$(fd_count)
  elapsed=$(( $(date +%s) - begin ))
  printf '%d,%d,%d,%s,%d,%d,%d\n' "$elapsed" "${levels[level_index]}" "$rss" \
    "$(awk -v t="$t" -v k="$ticks" 'BEGIN { printf "%.2f", t / k }')" "$fds" "$threads" "$(requests)" >>"$out"
  [ "$i" -eq 0 ] && { rss0=$rss; fds0=$fds; threads0=$threads; ticks0=$t; }
  if [ -n "$previous_ticks" ] && [ "$changed_in_window" -eq 0 ]; then
    idle_ticks=$((idle_ticks + t - previous_ticks))
    idle_seconds=$((idle_seconds + interval))
  fi
  previous_ticks=$t
  changed_in_window=0

  # On every whole minute (but not after the last sample) the game shows the next level.
  if [ "$i" -lt "$samples" ] && [ $(((i * interval) % 60)) -eq 0 ] && [ "$i" -gt 0 ]; then
    level_index=$(((level_index + 1) % ${#levels[@]}))
    echo "${levels[level_index]}" >&4
    changed_in_window=1
  fi
done
end=$(date +%s)
rss1=$rss; fds1=$fds; threads1=$threads; ticks1=$t
wall=$((end - begin))

echo
echo "maple-hunt over ${wall} s (after ${warmup} s warm-up), $(requests) service requests"
# Lowest and highest descriptor and thread counts overall, and the lowest in the first
# and in the last third of the samples (columns 5 and 6 of the CSV).
read -r fmin fmax ffirst flast tmin tmax tfirst tlast < <(awk -F, 'NR > 1 { f[NR - 1] = $5; t[NR - 1] = $6; n = NR - 1 }
  function top(a, from, to,   i, m) { m = a[from]; for (i = from; i <= to; i++) if (a[i] > m) m = a[i]; return m }
  function low(a, from, to,   i, m) { m = a[from]; for (i = from; i <= to; i++) if (a[i] < m) m = a[i]; return m }
  END { third = int((n + 2) / 3)
        print low(f, 1, n), top(f, 1, n), low(f, 1, third), low(f, n - third + 1, n),
              low(t, 1, n), top(t, 1, n), low(t, 1, third), low(t, n - third + 1, n) }' "$out")
echo "threads at the end: $(cat /proc/$app/task/*/comm 2>/dev/null | sort | uniq -c | awk '{ n = $1; $1 = ""; printf "%s%s x%d", sep, substr($0, 2), n; sep = ", " }')"
awk -v r0="$rss0" -v r1="$rss1" -v c0="$ticks0" -v c1="$ticks1" -v k="$ticks" -v wall="$wall" \
    -v it="$idle_ticks" -v is="$idle_seconds" -v f0="$fds0" -v f1="$fds1" -v t0="$threads0" -v t1="$threads1" \
    -v minutes="$minutes" -v fmin="$fmin" -v fmax="$fmax" -v ffirst="$ffirst" -v flast="$flast" \
    -v tmin="$tmin" -v tmax="$tmax" -v tfirst="$tfirst" -v tlast="$tlast" 'BEGIN {
  cpu = (c1 - c0) / k
  printf "RSS start            %8.1f MB\n", r0 / 1024
  printf "RSS end              %8.1f MB\n", r1 / 1024
  printf "RSS growth           %8.2f MB  (goal < 2 MB over 30 min)\n", (r1 - r0) / 1024
  printf "CPU used             %8.2f s   = %.3f %% of one core, %.1f CPU-s per hour\n", cpu, 100 * cpu / wall, 3600 * cpu / wall
  if (is > 0) printf "idle CPU             %8.3f %% of one core over %d s without level changes (goal <= 0.05 %%)\n", 100 * it / k / is, is
  printf "file descriptors     %5d -> %d  (range %d-%d; lowest in the first third %d, in the last third %d)\n", f0, f1, fmin, fmax, ffirst, flast
  printf "threads              %5d -> %d  (range %d-%d; lowest in the first third %d, in the last third %d)\n", t0, t1, tmin, tmax, tfirst, tlast
  fail = 0
  if (is > 0 && 100 * it / k / is > 0.05) fail = 1
  if ((r1 - r0) / 1024 >= 2 * (minutes > 30 ? minutes / 30 : 1)) fail = 1
  # Pooled threads and requests in flight come and go with their descriptors; a leak
  # raises the floor, so the lowest counts late in the run are compared with early ones.
  if (flast > ffirst || tlast > tfirst) fail = 1
  exit fail
}' && verdict=0 || verdict=1
echo "samples: $out"
if [ "$(requests)" -eq 0 ]; then
  echo "soak: the service was never asked; the level was not read or the nickname not used" >&2
  verdict=1
fi
if [ "$verdict" -ne 0 ]; then
  echo "soak: a goal was missed"
fi
exit "$verdict"
