#!/usr/bin/env bash
# Load test of maple-hunt-service on cached names with wrk (Debian package wrk), all on
# loopback: a stand-in NEXON Open API with 100 characters, the service in front of it
# (in-process cache, no per-client limit, a generous upstream limit so that the warm-up
# fills the cache), one warm-up pass over every name, then the measured run. Prints
# wrk's figures (requests/s and the latency distribution) and the machine.
#
#   bench/service_wrk.sh [build-dir] [seconds] [connections] [service-threads] [wrk-threads]
#
# Defaults: build, 15 s, 128 connections, 4 service threads, 4 wrk threads (8 cores in all).
# MAPLE_BENCH_REDIS=1 runs the service with its cache in a redis-server started on a free
# loopback port for the run.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-15}
connections=${3:-128}
service_threads=${4:-4}
wrk_threads=${5:-4}
bin=$build/bin
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)" >&2; exit 2; }
[ -x "$bin/maple-hunt-service" ] && [ -x "$bin/maple-standin-nexon" ] || { echo "build maple-hunt-service and maple-standin-nexon first" >&2; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

for i in $(seq 0 99); do
  printf 'Bench%d\t히어로\t%d\t%d\t%d,%d\n' "$i" $((260 + i % 30)) $((1000000 + i)) $((10 * (i % 40))) 30
done >"$work/characters.tsv"

"$bin/maple-standin-nexon" 0 "$work/characters.tsv" >"$work/nexon.out" &
pids+=($!)
for _ in $(seq 50); do grep -q http "$work/nexon.out" 2>/dev/null && break; sleep 0.1; done
upstream=$(grep -o 'http://[^ ]*' "$work/nexon.out")

cache=()
if [ "${MAPLE_BENCH_REDIS:-0}" = 1 ]; then
  redis_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  redis-server --port "$redis_port" --bind 127.0.0.1 --save '' --appendonly no --loglevel warning >/dev/null &
  pids+=($!)
  for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$redis_port") 2>/dev/null && break; sleep 0.1; done
  cache=(--redis "redis://127.0.0.1:$redis_port")
fi

printf 'bench-key\n' >"$work/key"
chmod 600 "$work/key"
"$bin/maple-hunt-service" --listen 127.0.0.1:0 --key-file "$work/key" --upstream "$upstream" "${cache[@]}" \
  --threads "$service_threads" --client-rate 0 --upstream-rate 10000 --upstream-burst 10000 >"$work/service.out" &
pids+=($!)
for _ in $(seq 50); do grep -q listening "$work/service.out" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/.*listening on [^ ]*:\([0-9]*\) .*/\1/p' "$work/service.out")
url=http://127.0.0.1:$port/v1/hunt

cat >"$work/hunt.lua" <<'LUA'
-- POSTs the program's request for 100 names in turn, one name per request.
local n = 0
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.headers["X-Maple-Client"] = "1"
request = function()
  n = (n + 1) % 100
  return wrk.format(nil, nil, nil, '{"name":"Bench' .. n .. '","refresh":false}')
end
local bad = 0
response = function(status, headers, body)
  if status ~= 200 then bad = bad + 1 end
end
done = function(summary, latency, requests)
  io.write(string.format("non-200 answers: %d (of %d)\n", bad, summary.requests))
  io.write(string.format("p50 %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms\n",
    latency:percentile(50) / 1000, latency:percentile(90) / 1000, latency:percentile(99) / 1000, latency.max / 1000))
end
LUA

# Warm-up: every name fetched once from the stand-in and cached.
wrk -t1 -c4 -d2s -s "$work/hunt.lua" "$url" >/dev/null
echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "service: ${service_threads/#0/default} threads${cache[*]:+, Redis cache}; wrk: $wrk_threads threads, $connections connections, ${seconds}s, keep-alive"
wrk -t"$wrk_threads" -c"$connections" -d"${seconds}s" --latency -s "$work/hunt.lua" "$url"
echo "--- service metrics (excerpt)"
wrk_metrics=$(printf 'GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n' | timeout 5 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port; cat >&3; cat <&3")
grep -E '^maple_hunt_(cache_(hits|misses)_total|upstream_calls_total\{outcome="ok"\})' <<<"$wrk_metrics"
