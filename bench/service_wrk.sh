#!/usr/bin/env bash
# Load test of maple-hunt-service with wrk (Debian package wrk), all on loopback: a stand-in
# NEXON Open API with 1,000 characters, one redis-server, and the service set up five ways,
# each warmed and then measured the same way, side by side in one run:
#   in-process     one instance, names answered from its own cache;
#   Redis, front   one instance with Redis, names answered from its own front cache;
#   LB in-process  three instances behind haproxy (round robin, per request), each with
#                  its own cache: what the load balancer itself costs;
#   LB Redis hit   three instances sharing Redis behind the same haproxy, with front
#                  caches too small to hold a name (--cache-entries 16), after a fourth
#                  instance outside the balancer fetched every name: each answer is a
#                  Redis hit of another instance's fetch (the shared path);
# then a well-behaved client's latency alone and under a slowloris of 2,000 connections
# from another loopback address. Prints wrk's figures, the Redis hits and API calls behind
# the shared path, and the goals:
#   Redis mode (front cache) at least 0.7x the in-process throughput, with p99 below 5 ms;
#   the well-behaved client's p99 under the slowloris within 2x of its quiet p99.
#
#   bench/service_wrk.sh [build-dir] [seconds] [connections] [service-threads] [wrk-threads]
#
# Defaults: build, 10 s, 128 connections, 4 service threads (each instance), 4 wrk threads.
# Needs haproxy (Debian package haproxy) for the balanced setups.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-10}
connections=${3:-128}
service_threads=${4:-4}
wrk_threads=${5:-4}
bin=$build/bin
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)" >&2; exit 2; }
command -v redis-server >/dev/null || { echo "redis-server is not installed (apt-get install redis-server)" >&2; exit 2; }
command -v haproxy >/dev/null || { echo "haproxy is not installed (apt-get install haproxy)" >&2; exit 2; }
[ -x "$bin/maple-hunt-service" ] && [ -x "$bin/maple-standin-nexon" ] || { echo "build maple-hunt-service and maple-standin-nexon first" >&2; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

names=1000
for i in $(seq 0 $((names - 1))); do
  printf 'Bench%d\t히어로\t%d\t%d\t%d,%d\n' "$i" $((260 + i % 30)) $((1000000 + i)) $((10 * (i % 40))) 30
done >"$work/characters.tsv"

"$bin/maple-standin-nexon" 0 "$work/characters.tsv" >"$work/nexon.out" &
pids+=($!)
for _ in $(seq 50); do grep -q http "$work/nexon.out" 2>/dev/null && break; sleep 0.1; done
upstream=$(grep -o 'http://[^ ]*' "$work/nexon.out")

redis_port=$(free_port)
redis-server --port "$redis_port" --bind 127.0.0.1 --save '' --appendonly no --loglevel warning >/dev/null &
pids+=($!)
redis_pid=$!
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$redis_port") 2>/dev/null && break; sleep 0.1; done

printf 'bench-key\n' >"$work/key"
chmod 600 "$work/key"
# start_service NAME [flags...]: a service on a free port; its port in $work/NAME.port.
start_service() {
  local name=$1; shift
  "$bin/maple-hunt-service" --listen 127.0.0.1:0 --key-file "$work/key" --upstream "$upstream" "$@" \
    --threads "$service_threads" --client-rate 0 --client-miss-rate 0 --upstream-rate 10000 --upstream-burst 10000 \
    --upstream-daily 100000000 >"$work/$name.out" 2>"$work/$name.err" &
  pids+=($!)
  for _ in $(seq 50); do grep -q listening "$work/$name.out" 2>/dev/null && break; sleep 0.1; done
  sed -n 's/.*listening on [^ ]*:\([0-9]*\) .*/\1/p' "$work/$name.out" >"$work/$name.port"
}
# wrk's and haproxy's connections all come from 127.0.0.1: the per-client connection cap is
# raised for them (the slowloris below comes from 127.0.0.2 and meets the default cap of 64).
wide=(--max-connections-per-client 4096)
shared=(--redis "redis://127.0.0.1:$redis_port" --instances 3)
start_service memory "${wide[@]}"
start_service redis "${wide[@]}" --redis "redis://127.0.0.1:$redis_port"
for i in 1 2 3; do
  start_service "lb-memory-$i" "${wide[@]}"
  start_service "lb-redis-$i" "${wide[@]}" "${shared[@]}" --cache-entries 16
done
start_service warmer "${wide[@]}" "${shared[@]}" --cache-entries 16
start_service guarded # the default connection caps, for the slowloris

# haproxy: one frontend per balanced setup, round robin over its three instances.
lb_memory_port=$(free_port)
lb_redis_port=$(free_port)
{
  printf 'global\n  maxconn 4096\n  nbthread %s\n' "$service_threads"
  printf 'defaults\n  mode http\n  option http-keep-alive\n  timeout connect 5s\n  timeout client 60s\n  timeout server 60s\n'
  for setup in memory redis; do
    port_var="lb_${setup}_port"
    printf 'frontend lb-%s\n  bind 127.0.0.1:%s\n  default_backend %s\n' "$setup" "${!port_var}" "$setup"
    printf 'backend %s\n  balance roundrobin\n' "$setup"
    for i in 1 2 3; do
      printf '  server %s-%s 127.0.0.1:%s\n' "$setup" "$i" "$(cat "$work/lb-$setup-$i.port")"
    done
  done
} >"$work/haproxy.cfg"
haproxy -f "$work/haproxy.cfg" -db >"$work/haproxy.out" 2>&1 &
pids+=($!)
sleep 0.2
kill -0 "${pids[-1]}" 2>/dev/null || { echo "haproxy did not start:" >&2; cat "$work/haproxy.out" >&2; exit 2; }
for port in "$lb_memory_port" "$lb_redis_port"; do
  for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
done

cat >"$work/hunt.lua" <<'LUA'
-- POSTs the program's request for the names in turn, one name per request.
local n = 0
local names = tonumber(os.getenv("BENCH_NAMES") or "100")
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.headers["X-Maple-Client"] = "1"
request = function()
  n = (n + 1) % names
  return wrk.format(nil, nil, nil, '{"name":"Bench' .. n .. '","refresh":false}')
end
local bad = 0
response = function(status, headers, body)
  if status ~= 200 then bad = bad + 1 end
end
done = function(summary, latency, requests)
  io.write(string.format("non-200 answers: %d (of %d)\n", bad, summary.requests))
  io.write(string.format("RESULT rps %.0f p50 %.3f p99 %.3f max %.3f\n", summary.requests / (summary.duration / 1e6),
    latency:percentile(50) / 1000, latency:percentile(99) / 1000, latency.max / 1000))
end
LUA

metric() { # metric PORT PATTERN
  printf 'GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n' \
    | timeout 5 bash -c "exec 3<>/dev/tcp/127.0.0.1/$1; cat >&3; cat <&3" | grep -E "$2" || true
}

sum_metric() { # sum_metric NAME PORT...: a counter summed over instances
  local name=$1 total=0 value; shift
  for port in "$@"; do
    value=$(metric "$port" "^$name " | awk '{print $2}')
    total=$((total + ${value:-0}))
  done
  echo "$total"
}
ports_of() { for i in 1 2 3; do cat "$work/lb-$1-$i.port"; done; }
# CPU seconds a process has used (user and system).
cpu_of() { awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.2f", ($12 + $13) / hz }' "/proc/$1/stat"; }

export BENCH_NAMES=$names
echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "service: $service_threads threads an instance; wrk: $wrk_threads threads, $connections connections, ${seconds}s, keep-alive; $names names"
# The shared path's names are fetched by the warmer alone, outside the balancer.
warmer=$(cat "$work/warmer.port")
wrk -t2 -c16 -d4s -s "$work/hunt.lua" "http://127.0.0.1:$warmer/v1/hunt" >/dev/null
echo "warmer: $(( $(sum_metric 'maple_hunt_upstream_calls_total\{outcome="ok"\}' "$warmer") / 4 )) names fetched into Redis"
declare -A rps p99 target=(
  [memory]="http://127.0.0.1:$(cat "$work/memory.port")/v1/hunt"
  [redis]="http://127.0.0.1:$(cat "$work/redis.port")/v1/hunt"
  [lb-memory]="http://127.0.0.1:$lb_memory_port/v1/hunt"
  [lb-redis]="http://127.0.0.1:$lb_redis_port/v1/hunt")
declare -A title=([memory]="in-process" [redis]="Redis, front cache" [lb-memory]="LB in-process (3 instances)"
  [lb-redis]="LB Redis hit (3 instances, shared path)")
for mode in memory redis lb-memory lb-redis; do
  url=${target[$mode]}
  # Warm-up: every name answered once by each instance (the shared path's from Redis).
  wrk -t2 -c8 -d3s -s "$work/hunt.lua" "$url" >/dev/null
  echo "--- ${title[$mode]}"
  if [ "$mode" = lb-redis ]; then
    mapfile -t ports < <(ports_of redis)
    hits_before=$(sum_metric maple_hunt_shared_cache_hits_total "${ports[@]}")
    answers_before=$(sum_metric maple_hunt_cache_hits_total "${ports[@]}")
  fi
  redis_cpu=$(cpu_of "$redis_pid")
  wrk -t"$wrk_threads" -c"$connections" -d"${seconds}s" --latency -s "$work/hunt.lua" "$url" | tee "$work/$mode.wrk"
  awk -v a="$redis_cpu" -v b="$(cpu_of "$redis_pid")" -v s="$seconds" 'BEGIN {
    printf "redis-server: %.1f s of CPU in the %d s (one thread)\n", b - a, s }'
  read -r _ _ r _ _ _ q _ _ < <(grep RESULT "$work/$mode.wrk")
  rps[$mode]=$r
  p99[$mode]=$q
  case $mode in
    memory|redis)
      metric "$(cat "$work/$mode.port")" '^maple_hunt_(cache_(hits|misses)_total|redis_commands_total\{outcome="(ok|timeout|failed)"\})' ;;
    lb-memory)
      for port in $(ports_of memory); do
        echo "instance :$port answered $(sum_metric maple_hunt_cache_hits_total "$port") from its cache"
      done ;;
    lb-redis)
      hits=$(( $(sum_metric maple_hunt_shared_cache_hits_total "${ports[@]}") - hits_before ))
      answers=$(( $(sum_metric maple_hunt_cache_hits_total "${ports[@]}") - answers_before ))
      calls=$(sum_metric 'maple_hunt_upstream_calls_total\{outcome="ok"\}' "${ports[@]}")
      echo "shared path: $answers cached answers, $hits of them Redis hits; API calls by these instances: $calls"
      for port in "${ports[@]}"; do
        echo "instance :$port answered $(sum_metric maple_hunt_cache_hits_total "$port")"
      done ;;
  esac
done

# A well-behaved client (8 connections) alone, then beside 2,000 slowloris connections from
# 127.0.0.2 (each sends a request head a line at a time, forever).
port=$(cat "$work/guarded.port")
url=http://127.0.0.1:$port/v1/hunt
wrk -t1 -c4 -d2s -s "$work/hunt.lua" "$url" >/dev/null
echo "--- well-behaved client, quiet"
wrk -t2 -c8 -d"${seconds}s" -s "$work/hunt.lua" "$url" | tee "$work/quiet.wrk" | grep -E 'RESULT|non-200'
cat >"$work/slowloris.py" <<'PY'
import resource, socket, sys, time
port, count, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, count + 256), hard))
socks, opened, end = [], 0, time.time() + seconds
def dial():
    s = socket.socket()
    s.bind(("127.0.0.2", 0))
    s.setblocking(False)
    try:
        s.connect_ex(("127.0.0.1", port))
    except OSError:
        s.close()
        return None
    return s
while time.time() < end:
    while len(socks) < count and time.time() < end:
        s = dial()
        if s is None:
            break
        socks.append(s)
        opened += 1
    alive = []
    for s in socks:
        try:
            s.send(b"POST /v1/hunt HTTP/1.1\r\nX-a: b\r\n")
            alive.append(s)
        except OSError:
            s.close()
    socks = alive
    time.sleep(0.5)
print("slowloris: %d connections opened, %d open at the end" % (opened, len(socks)))
PY
python3 "$work/slowloris.py" "$port" 2000 $((seconds + 4)) >"$work/slowloris.out" &
slow=$!
sleep 3
echo "--- well-behaved client, beside 2,000 slowloris connections"
wrk -t2 -c8 -d"${seconds}s" -s "$work/hunt.lua" "$url" | tee "$work/loris.wrk" | grep -E 'RESULT|non-200'
wait "$slow" || true
cat "$work/slowloris.out"
metric "$port" '^maple_hunt_(events_total\{kind="shed_connection"\}|open_connections)'

read -r _ _ _ _ _ _ quiet _ _ < <(grep RESULT "$work/quiet.wrk")
read -r _ _ _ _ _ _ loris _ _ < <(grep RESULT "$work/loris.wrk")
echo "=== side by side (requests/s, p99 ms)"
for mode in memory redis lb-memory lb-redis; do
  printf '%-42s %8s %8s\n' "${title[$mode]}" "${rps[$mode]}" "${p99[$mode]}"
done
awk -v m="${rps[memory]}" -v l="${rps[lb-memory]}" -v s="${rps[lb-redis]}" 'BEGIN {
  printf "shared path / in-process: %.2fx; shared path / LB in-process: %.2fx\n", s / m, s / l }'
echo "=== goals"
awk -v m="${rps[memory]}" -v r="${rps[redis]}" -v q="${p99[redis]}" 'BEGIN {
  printf "Redis / in-process throughput: %.0f / %.0f = %.2fx (goal >= 0.7x): %s\n", r, m, r / m, (r / m >= 0.7 ? "met" : "NOT met")
  printf "Redis mode p99: %.3f ms (goal < 5 ms): %s\n", q, (q < 5 ? "met" : "NOT met") }'
awk -v a="$quiet" -v b="$loris" 'BEGIN {
  printf "well-behaved p99 quiet %.3f ms, under slowloris %.3f ms = %.2fx (goal <= 2x): %s\n", a, b, b / a, (b <= 2 * a ? "met" : "NOT met") }'
