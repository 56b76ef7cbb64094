#!/usr/bin/env bash
# Command-level benchmark of `vmr pool list` over 1,000 to 200,000 pools, side by side with a bare
# curl of the listing request that pool discovery is given by the protocol (whole accounts:
# dataSize 1024, memcmp 0 "POOLSWAP") written to /dev/null.
#
# Each size gets a fixture and a local node; a replay server in front of the node records the
# node's reply to each request body once (curl's, and the one vmr sends), then the node is
# stopped, so that node time does not blur the figures. The timed runs alternate curl and vmr;
# the figures are medians of the runs' wall times (bash's clock, no process of its own) and of
# the per-pair ratios. Peak memory is the largest resident size of one process of the run as
# GNU time reports it (curl's own counts: vmr's child). Every size also checks the listing: the
# pool count and the first 50 addresses against what the fixture generator worked out.
# Goals: time at most 1.5x the bare curl at 10,000 and 50,000 pools; peak memory at most 0.5x the
# whole reply.
#   bash bench/pool_list_bench.sh VMR_BINARY [RUNS]
#   VMR_BENCH_POOLS="1000 10000" bash bench/pool_list_bench.sh ...   (other sizes)
set -euo pipefail
cd "$(dirname "$0")/.."
VMR=$(realpath "${1:?usage: pool_list_bench.sh VMR_BINARY [RUNS]}")
RUNS=${2:-9}
SIZES=${VMR_BENCH_POOLS:-1000 10000 50000 200000}
PROGRAM_ID=AMMVe1morProgramP1aceho1der11111111111111111
# The listing request as the protocol gives it: whole accounts.
BODY='{"jsonrpc":"2.0","id":1,"method":"getProgramAccounts","params":["'$PROGRAM_ID'",{"encoding":"base64","filters":[{"dataSize":1024},{"memcmp":{"offset":0,"bytes":"ES78ZeaoGL7"}}]}]}'

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

wait_ready() { # file pid
  for _ in $(seq 1 6000); do
    [ -s "$1" ] && return 0
    kill -0 "$2" 2>/dev/null || { echo "bench: a helper server died" >&2; exit 1; }
    sleep 0.05
  done
  echo "bench: a helper server did not start" >&2
  exit 1
}

run_curl() { curl -s -X POST -H 'Content-Type: application/json' -d "$BODY" "$url" -o /dev/null; }
run_vmr() { VELMOR_PROGRAM_ID=$PROGRAM_ID "$VMR" --rpc-url "$url" pool list >/dev/null 2>&1 || true; }

# Wall milliseconds of one run of a function.
wall_ms() {
  local start=$EPOCHREALTIME
  "$@"
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f\n", (b - a) * 1000 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# Peak resident kilobytes of one run (the largest single process).
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

# The listing vmr printed (stdout and stderr in FILE) against the one LISTING expects.
check_listing() { # file listing
  local want_count want_rows got_rows
  want_count=$(head -1 "$2")
  want_rows=$(tail -n +2 "$2")
  got_rows=$(grep -oE '^│ [1-9A-HJ-NP-Za-km-z]{32,44} ' "$1" | awk '{ print $2 }')
  if grep -q "^Showing $(echo "$want_rows" | wc -l) of $want_count pools$" "$1" &&
    [ "$got_rows" = "$want_rows" ]; then
    echo ok
  else
    echo WRONG
  fi
}

printf '%-7s %9s %9s %9s %9s %7s %9s %9s %7s %6s\n' pools reply_MB asked_MB curl_ms vmr_ms time_x \
  curl_MB vmr_MB mem_x list >&2
for count in $SIZES; do
  runs=$RUNS
  [ "$count" -ge 100000 ] && runs=$(((RUNS + 2) / 3))
  node bench/make_pool_fixture.mjs "$count" "$work/fixture.json" "$work/listing.txt"
  rm -f "$work/node.ready" "$work/replay.ready"
  node --max-old-space-size=8192 tests/localnet/node.mjs --port 0 --ready-file "$work/node.ready" \
    --accounts "$work/fixture.json" >"$work/node.log" 2>&1 &
  node_pid=$!
  pids+=("$node_pid")
  wait_ready "$work/node.ready" "$node_pid"
  node bench/replay_server.mjs "http://127.0.0.1:$(cat "$work/node.ready")" \
    "$work/replay.ready" &
  replay_pid=$!
  pids+=("$replay_pid")
  wait_ready "$work/replay.ready" "$replay_pid"
  url="http://127.0.0.1:$(cat "$work/replay.ready")"

  # Record both requests, keep what vmr printed, then stop the node.
  reply_bytes=$(curl -s -X POST -H 'Content-Type: application/json' -d "$BODY" "$url" \
    -w '%{size_download}' -o /dev/null)
  VELMOR_PROGRAM_ID=$PROGRAM_ID "$VMR" --rpc-url "$url" pool list >"$work/listed.txt" 2>&1 || true
  asked_bytes=$(VELMOR_PROGRAM_ID=$PROGRAM_ID "$VMR" --verbose --rpc-url "$url" pool list 2>&1 |
    sed -n 's/.*← Response: .*(\([0-9]*\) bytes)$/\1/p' | head -1)
  kill "$node_pid"; wait "$node_pid" 2>/dev/null || true
  rm -f "$work/fixture.json"
  listing=$(check_listing "$work/listed.txt" "$work/listing.txt")

  : >"$work/curl.ms"; : >"$work/vmr.ms"; : >"$work/ratio"
  for _ in $(seq 1 "$runs"); do
    c=$(wall_ms run_curl)
    v=$(wall_ms run_vmr)
    echo "$c" >>"$work/curl.ms"
    echo "$v" >>"$work/vmr.ms"
    awk -v v="$v" -v c="$c" 'BEGIN { printf "%.4f\n", v / c }' >>"$work/ratio"
  done
  curl_ms=$(median <"$work/curl.ms")
  vmr_ms=$(median <"$work/vmr.ms")
  time_x=$(median <"$work/ratio")
  curl_kb=$(peak_kb curl -s -X POST -H 'Content-Type: application/json' -d "$BODY" "$url" -o /dev/null)
  vmr_kb=$(for _ in 1 2 3; do
    peak_kb env VELMOR_PROGRAM_ID=$PROGRAM_ID "$VMR" --rpc-url "$url" pool list
  done | median)
  printf '%-7s %9.1f %9.1f %9.1f %9.1f %7.2f %9.1f %9.1f %7.2f %6s\n' "$count" \
    "$(awk -v b="$reply_bytes" 'BEGIN { print b / 1048576 }')" \
    "$(awk -v b="${asked_bytes:-0}" 'BEGIN { print b / 1048576 }')" \
    "$curl_ms" "$vmr_ms" "$time_x" \
    "$(awk -v k="$curl_kb" 'BEGIN { print k / 1024 }')" \
    "$(awk -v k="$vmr_kb" 'BEGIN { print k / 1024 }')" \
    "$(awk -v k="$vmr_kb" -v b="$reply_bytes" 'BEGIN { printf "%.2f", k * 1024 / b }')" \
    "$listing" >&2
  kill "$replay_pid"; wait "$replay_pid" 2>/dev/null || true
done
echo "reply_MB: curl's whole-account reply; asked_MB: the reply to vmr's own request (the listed" >&2
echo "bytes only); time_x: median of vmr/curl per pair; mem_x: vmr's peak / reply_MB." >&2
