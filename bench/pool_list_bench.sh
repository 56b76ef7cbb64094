#!/usr/bin/env bash
# Command-level benchmark of `vmr pool list` over 1,000 and 10,000 pools, next to a bare curl of the
# same getProgramAccounts request. The node's reply is recorded once per size and served by a
# fixed-body server, so node time does not blur the ratio. Goal: vmr's total time within 2x of
# the bare fetch, and its peak memory within 3x of the reply size.
#   bash bench/pool_list_bench.sh VMR_BINARY [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
VMR=${1:?usage: pool_list_bench.sh VMR_BINARY [RUNS]}
RUNS=${2:-5}
PROGRAM_ID=AMMVe1morProgramP1aceho1der11111111111111111
# The request body exactly as pool discovery sends it (dataSize 1024, memcmp 0 "POOLSWAP").
BODY='{"jsonrpc":"2.0","id":1,"method":"getProgramAccounts","params":["'$PROGRAM_ID'",{"encoding":"base64","filters":[{"dataSize":1024},{"memcmp":{"offset":0,"bytes":"ES78ZeaoGL7"}}]}]}'

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

wait_ready() { # file pid
  for _ in $(seq 1 600); do
    [ -s "$1" ] && return 0
    kill -0 "$2" 2>/dev/null || { echo "bench: a helper server died" >&2; exit 1; }
    sleep 0.05
  done
  echo "bench: a helper server did not start" >&2
  exit 1
}

now_ns() { date +%s%N; }

# Mean milliseconds of RUNS runs of the command.
mean_ms() {
  local start end
  start=$(now_ns)
  for _ in $(seq 1 "$RUNS"); do "$@" >/dev/null 2>&1; done
  end=$(now_ns)
  echo $(((end - start) / RUNS / 1000000))
}

peak_kb() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
  else
    echo "?"
  fi
}

printf '%-8s %10s %10s %10s %8s %12s %8s\n' pools reply_MB curl_ms vmr_ms ratio vmr_peak_MB mem_x >&2
for count in 1000 10000; do
  node bench/make_pool_fixture.mjs "$count" "$work/fixture.json"
  rm -f "$work/node.ready"
  node tests/localnet/node.mjs --port 0 --ready-file "$work/node.ready" \
    --accounts "$work/fixture.json" >"$work/node.log" 2>&1 &
  node_pid=$!
  pids+=("$node_pid")
  wait_ready "$work/node.ready" "$node_pid"
  curl -s -X POST -H 'Content-Type: application/json' -d "$BODY" \
    "http://127.0.0.1:$(cat "$work/node.ready")" -o "$work/reply.json"
  kill "$node_pid"; wait "$node_pid" 2>/dev/null || true

  rm -f "$work/server.ready"
  node bench/fixed_reply_server.mjs "$work/reply.json" "$work/server.ready" &
  server_pid=$!
  pids+=("$server_pid")
  wait_ready "$work/server.ready" "$server_pid"
  url="http://127.0.0.1:$(cat "$work/server.ready")"

  reply_bytes=$(stat -c %s "$work/reply.json")
  curl_ms=$(mean_ms curl -s -w '\n%{http_code}' -X POST -H 'Content-Type: application/json' \
    -d "$BODY" "$url" -o /dev/null)
  vmr_ms=$(mean_ms env VELMOR_PROGRAM_ID=$PROGRAM_ID "$VMR" --rpc-url "$url" pool list)
  peak=$(peak_kb env VELMOR_PROGRAM_ID=$PROGRAM_ID "$VMR" --rpc-url "$url" pool list)
  ratio=$(awk -v a="$vmr_ms" -v b="$curl_ms" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  peak_mb=$(awk -v k="$peak" 'BEGIN { if (k == "?") print "?"; else printf "%.1f", k / 1024 }')
  mem_x=$(awk -v k="$peak" -v r="$reply_bytes" \
    'BEGIN { if (k == "?") print "?"; else printf "%.2f", k * 1024 / r }')
  printf '%-8s %10.1f %10s %10s %8s %12s %8s\n' "$count" \
    "$(awk -v r="$reply_bytes" 'BEGIN { print r / 1048576 }')" "$curl_ms" "$vmr_ms" "$ratio" \
    "$peak_mb" "$mem_x" >&2
  kill "$server_pid"; wait "$server_pid" 2>/dev/null || true
done
