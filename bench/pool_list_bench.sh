#!/usr/bin/env bash
# Command-level benchmark of `vmr pool list` over 1,000 to 200,000 pools, side by side with a bare
# curl of the listing request that pool discovery is given by the protocol (whole accounts:
# dataSize 1024, memcmp 0 "POOLSWAP") written to /dev/null.
#
# Each size gets a fixture and a local node; a replay server in front of the node records the
# node's reply to each request body once (curl's, and the one vmr sends), then the node is
# stopped, so that node time does not blur the figures. The timed runs alternate curl and vmr;
# the figures are medians of the runs' wall times (bash's clock, no process of its own), of their
# CPU times (user + system of the run's processes: vmr's include its curl child) and of the
# per-pair ratios. On a machine shared with other work, the CPU ratio is the steadier one.
# Peak memory is each process's own largest resident size (VmHWM, written at its exit by
# bench/peak_rss.c, preloaded into every process of the run): vmr's own, and beside it that of the
# curl child it runs, which is a process of its own like the bare curl. GNU time would report the
# larger of vmr and its child, that is curl's. Every size also checks the listing: the pool count
# and the first 50 addresses against what the fixture generator worked out.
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
cc -O2 -shared -fPIC -o "$work/peak_rss.so" bench/peak_rss.c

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

# Wall and CPU milliseconds (user + system of the processes it ran) of one run of a function.
timed_ms() {
  (
    start=$EPOCHREALTIME
    "$@"
    stop=$EPOCHREALTIME
    # Not in a pipe: a forked `times` would see no children.
    times >"$work/times"
    awk -v a="$start" -v b="$stop" '
      function sec(t, p) { split(t, p, "m"); sub("s", "", p[2]); return p[1] * 60 + p[2] }
      NR == 2 { printf "%.3f %.3f\n", (b - a) * 1000, (sec($1) + sec($2)) * 1000 }' "$work/times"
  )
}

mb() { awk -v k="$1" 'BEGIN { print k / 1024 }'; }

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# Each process's own peak resident kilobytes in one run: "<name> <kB>" lines.
peaks_kb() {
  local dir
  dir=$(mktemp -d -p "$work")
  VMR_PEAK_RSS_DIR=$dir LD_PRELOAD=$work/peak_rss.so "$@" >/dev/null 2>&1 || true
  cat "$dir"/* 2>/dev/null || true
  rm -rf "$dir"
}
# The median over three runs of the peak of the process named NAME.
peak_of() { # name command...
  local name=$1
  shift
  for _ in 1 2 3; do peaks_kb "$@" | awk -v n="$name" '$1 == n { print $2; exit }'; done | median
}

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

# Other work on the machine stretches both sides unevenly: the figures come with its load.
echo "load average at the start: $(cut -d ' ' -f 1-3 /proc/loadavg) ($(nproc) processors)" >&2
printf '%-7s %9s %9s %8s %8s %7s %8s %8s %6s %8s %8s %8s %6s %5s\n' pools reply_MB asked_MB \
  curl_ms vmr_ms time_x curl_cpu vmr_cpu cpu_x curl_MB vmr_MB child_MB mem_x list >&2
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
  : >"$work/curl.cpu"; : >"$work/vmr.cpu"; : >"$work/cpu_ratio"
  for _ in $(seq 1 "$runs"); do
    read -r cw cc < <(timed_ms run_curl)
    read -r vw vc < <(timed_ms run_vmr)
    echo "$cw" >>"$work/curl.ms"
    echo "$vw" >>"$work/vmr.ms"
    echo "$cc" >>"$work/curl.cpu"
    echo "$vc" >>"$work/vmr.cpu"
    awk -v v="$vw" -v c="$cw" 'BEGIN { printf "%.4f\n", v / c }' >>"$work/ratio"
    awk -v v="$vc" -v c="$cc" 'BEGIN { printf "%.4f\n", (c > 0 ? v / c : 0) }' >>"$work/cpu_ratio"
  done
  curl_kb=$(peak_of curl curl -s -X POST -H 'Content-Type: application/json' -d "$BODY" "$url" \
    -o /dev/null)
  vmr_kb=$(peak_of vmr env VELMOR_PROGRAM_ID=$PROGRAM_ID "$VMR" --rpc-url "$url" pool list)
  child_kb=$(peak_of curl env VELMOR_PROGRAM_ID=$PROGRAM_ID "$VMR" --rpc-url "$url" pool list)
  printf '%-7s %9.1f %9.1f %8.1f %8.1f %7.2f %8.1f %8.1f %6.2f %8.1f %8.1f %8.1f %6.2f %5s\n' \
    "$count" \
    "$(awk -v b="$reply_bytes" 'BEGIN { print b / 1048576 }')" \
    "$(awk -v b="${asked_bytes:-0}" 'BEGIN { print b / 1048576 }')" \
    "$(median <"$work/curl.ms")" "$(median <"$work/vmr.ms")" "$(median <"$work/ratio")" \
    "$(median <"$work/curl.cpu")" "$(median <"$work/vmr.cpu")" "$(median <"$work/cpu_ratio")" \
    "$(mb "$curl_kb")" "$(mb "$vmr_kb")" "$(mb "$child_kb")" \
    "$(awk -v k="$vmr_kb" -v b="$reply_bytes" 'BEGIN { printf "%.2f", k * 1024 / b }')" \
    "$listing" >&2
  kill "$replay_pid"; wait "$replay_pid" 2>/dev/null || true
done
echo "reply_MB: curl's whole-account reply; asked_MB: the reply to vmr's own request (the listed" >&2
echo "bytes only); *_ms: wall; *_cpu: user + system ms (vmr's with its curl child); time_x, cpu_x:" >&2
echo "medians of vmr/curl per pair; *_MB: each process's own peak (child: vmr's curl); mem_x:" >&2
echo "vmr's own peak / reply_MB." >&2
echo "load average at the end: $(cut -d ' ' -f 1-3 /proc/loadavg)" >&2
