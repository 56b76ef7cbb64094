#!/usr/bin/env bash
# Command-level benchmark of the listings (`pool list`, `farm list`, `migrate list`, `lottery
# list`) side by side with a bare curl of the very request body the command sends, written to
# /dev/null.
#
# Each case gets a fixture and a local node; a replay server in front of the node records the
# node's reply to the command's request once and writes that request body to a file, then the
# node is stopped, so that node time does not blur the figures, and the bare curl sends the file.
# The timed runs alternate curl and the command; the figures are medians of the runs' wall times
# (bash's clock, no process of its own), of their CPU times (user + system of the run's processes:
# the command's include its curl child) and of the per-pair ratios. On a machine shared with other
# work, the CPU ratio is the steadier one. Beside them, the same curl into a pipe drained by `cat`
# against curl alone: the part of the ratio that reading curl's output through a pipe costs. Peak memory is the command's own largest resident size
# (VmHWM, written at its exit by bench/peak_rss.c, preloaded into every process of the run),
# without its curl child, beside the size of the reply. Every case checks the count line of the
# listing, and `pool list` its rows too: the first 50 addresses against what the fixture
# generator worked out.
# Goals: `pool list` at most 1.3x its curl at 10,000, 50,000 and 200,000 pools; the other
# listings at most 1.5x at 50,000 accounts; each listing's own peak the same at 1,000 and 50,000
# accounts (within 2 MiB).
#   bash bench/listings_bench.sh VMR_BINARY [RUNS]
#   VMR_BENCH_CASES="farm:1000 farm:50000" bash bench/listings_bench.sh ...   (other cases)
set -euo pipefail
cd "$(dirname "$0")/.."
VMR=$(realpath "${1:?usage: listings_bench.sh VMR_BINARY [RUNS]}")
RUNS=${2:-21}
CASES=${VMR_BENCH_CASES:-pool:10000 pool:50000 pool:200000 farm:1000 farm:50000 migrate:1000 \
migrate:50000 lottery:1000 lottery:50000}
PROGRAM_ID=AMMVe1morProgramP1aceho1der11111111111111111

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cc -O2 -shared -fPIC -o "$work/peak_rss.so" bench/peak_rss.c
# shellcheck source=bench_common.sh
source bench/bench_common.sh

run_curl() { curl -s -X POST -H 'Content-Type: application/json' -d "@$body" "$url" -o /dev/null; }
# The same curl writing into a pipe that `cat` drains: what any reader of curl's output pays before
# it reads a byte (the command reads its curl child's output through a pipe).
run_pipe() { curl -s -X POST -H 'Content-Type: application/json' -d "@$body" "$url" | cat >/dev/null; }
run_vmr() { VELMOR_PROGRAM_ID=$PROGRAM_ID "$VMR" --rpc-url "$url" "$kind" list >/dev/null 2>&1 || true; }

# The line of the listing that counts `count` accounts.
count_line() { # kind count
  case $1 in
    pool) echo "of $2 pools" ;;
    farm) echo "Found $2 farm(s)" ;;
    migrate) echo "Found $2 migration pool(s)" ;;
    lottery) echo "Found $2 lottery/lotteries:" ;;
  esac
}

# The pools `pool list` printed (stdout and stderr in FILE) against the ones LISTING expects.
pool_rows_ok() { # file listing
  local want_rows got_rows
  want_rows=$(tail -n +2 "$2")
  got_rows=$(grep -oE '^│ [1-9A-HJ-NP-Za-km-z]{32,44} ' "$1" | awk '{ print $2 }')
  [ "$got_rows" = "$want_rows" ]
}

echo "load average at the start: $(cut -d ' ' -f 1-3 /proc/loadavg) ($(nproc) processors)" >&2
printf '%-8s %7s %9s %8s %8s %7s %6s %8s %8s %6s %8s %5s %6s\n' listing count reply_MB curl_ms \
  vmr_ms time_x pipe_x curl_cpu vmr_cpu cpu_x vmr_MB runs list >&2
for case in $CASES; do
  kind=${case%%:*}
  count=${case##*:}
  runs=$RUNS
  [ "$count" -ge 100000 ] && runs=$(((RUNS + 2) / 3))
  if [ "$kind" = pool ]; then
    node bench/make_pool_fixture.mjs "$count" "$work/fixture.json" "$work/listing.txt"
  else
    node bench/make_listing_fixture.mjs "$kind" "$count" "$work/fixture.json"
  fi
  rm -rf "$work/node.ready" "$work/replay.ready" "$work/bodies"
  mkdir "$work/bodies"
  node --max-old-space-size=8192 tests/localnet/node.mjs --port 0 --ready-file "$work/node.ready" \
    --accounts "$work/fixture.json" >"$work/node.log" 2>&1 &
  node_pid=$!
  pids+=("$node_pid")
  wait_ready "$work/node.ready" "$node_pid"
  # The node's ready file ends with its RPC port ("pubsub P ... port P").
  node bench/replay_server.mjs "http://127.0.0.1:$(awk '{ print $NF }' "$work/node.ready")" \
    "$work/replay.ready" "$work/bodies" &
  replay_pid=$!
  pids+=("$replay_pid")
  wait_ready "$work/replay.ready" "$replay_pid"
  url="http://127.0.0.1:$(cat "$work/replay.ready")"

  # Record the command's request and the node's reply, then stop the node.
  VELMOR_PROGRAM_ID=$PROGRAM_ID "$VMR" --rpc-url "$url" "$kind" list >"$work/listed.txt" 2>&1 || true
  body=$work/bodies/1.json
  reply_bytes=$(curl -s -X POST -H 'Content-Type: application/json' -d "@$body" "$url" \
    -w '%{size_download}' -o /dev/null)
  kill "$node_pid"; wait "$node_pid" 2>/dev/null || true
  rm -f "$work/fixture.json"
  listing=WRONG
  if grep -qF "$(count_line "$kind" "$count")" "$work/listed.txt" &&
    { [ "$kind" != pool ] || pool_rows_ok "$work/listed.txt" "$work/listing.txt"; }; then
    listing=ok
  fi

  : >"$work/curl.ms"; : >"$work/vmr.ms"; : >"$work/ratio"; : >"$work/pipe_ratio"
  : >"$work/curl.cpu"; : >"$work/vmr.cpu"; : >"$work/cpu_ratio"
  for _ in $(seq 1 "$runs"); do
    read -r cw cc < <(timed_ms run_curl)
    read -r vw vc < <(timed_ms run_vmr)
    read -r pw _ < <(timed_ms run_pipe)
    awk -v p="$pw" -v c="$cw" 'BEGIN { printf "%.4f\n", p / c }' >>"$work/pipe_ratio"
    echo "$cw" >>"$work/curl.ms"
    echo "$vw" >>"$work/vmr.ms"
    echo "$cc" >>"$work/curl.cpu"
    echo "$vc" >>"$work/vmr.cpu"
    awk -v v="$vw" -v c="$cw" 'BEGIN { printf "%.4f\n", v / c }' >>"$work/ratio"
    awk -v v="$vc" -v c="$cc" 'BEGIN { printf "%.4f\n", (c > 0 ? v / c : 0) }' >>"$work/cpu_ratio"
  done
  vmr_kb=$(peak_of vmr env VELMOR_PROGRAM_ID=$PROGRAM_ID "$VMR" --rpc-url "$url" "$kind" list)
  printf '%-8s %7s %9.1f %8.1f %8.1f %7.2f %6.2f %8.1f %8.1f %6.2f %8.1f %5s %6s\n' \
    "$kind" "$count" "$(awk -v b="$reply_bytes" 'BEGIN { print b / 1048576 }')" \
    "$(median <"$work/curl.ms")" "$(median <"$work/vmr.ms")" "$(median <"$work/ratio")" \
    "$(median <"$work/pipe_ratio")" \
    "$(median <"$work/curl.cpu")" "$(median <"$work/vmr.cpu")" "$(median <"$work/cpu_ratio")" \
    "$(mb "$vmr_kb")" "$runs" "$listing" >&2
  kill "$replay_pid"; wait "$replay_pid" 2>/dev/null || true
done
echo "reply_MB: the reply to the command's own request; *_ms: wall; *_cpu: user + system ms" >&2
echo "(the command's with its curl child); time_x, cpu_x: medians of vmr/curl per pair; pipe_x:" >&2
echo "median of curl | cat against curl, the floor of reading curl through a pipe; vmr_MB: the" >&2
echo "command's own peak, without its curl child." >&2
echo "load average at the end: $(cut -d ' ' -f 1-3 /proc/loadavg)" >&2
