#!/usr/bin/env bash
# Command-level benchmark of the terminal application (`vmr tui`) and of the one-shot advisor
# (`vmr show me the top pools`) at 1,000, 10,000 and 50,000 pools, each beside a bare curl of the
# same pool request (the application's first request, the getProgramAccounts of every pool),
# written to /dev/null.
#
# As in the listings benchmark, a replay server in front of a local node records the node's
# replies once (one run of the application long enough for a polling round, and one of the
# advisor), the node is stopped, and the timed runs are answered from memory. The pools are
# shaped like a live network's (bench/make_pool_fixture.mjs --app): each its own token against one
# of three quote tokens, candles, trades, a tenth of them empty.
#
# The application runs in a pseudo terminal of 200 x 60 cells (bench/tui_drive.c, which answers
# the terminal's queries as a terminal does). Figures:
#   first_ms   start to the first frame showing the pools: its status line's count and the first
#              row's pair label (checked in every run);
#   first_x    median over interleaved pairs of first_ms against the curl of the pool request;
#   idle_cpu   CPU ms per second of the process itself (every thread, not its curl children)
#              while nobody types, polling rounds included; idle_child: its curl children's;
#   j_cpu      CPU ms of one `j` in the Pools panel, over KEYS presses, less the idle rate;
#   peak_MB    the process's own peak resident size after the first frame; keys_MB after the
#              idle time and the keys (its growth under keys is keys_MB - peak_MB).
# The advisor: wall and CPU ms against curl (pairs), its own peak (bench/peak_rss.c).
# Goals: first frame at 10,000 and 50,000 pools at most 2x the curl; idle CPU at 50,000 under 2%
# of a core (20 ms per second); a `j` at 50,000 under 2 ms; own peak at 50,000 at most 48 MB and
# no growth after the keys; the advisor at 10,000 and 50,000 at most 2x its curl and at most
# 24 MB at 50,000.
#   bash bench/app_bench.sh VMR_BINARY [PAIRS] [FULL_RUNS]
#   VMR_APP_BENCH_SIZES="1000" VMR_APP_BENCH_IDLE=15 VMR_APP_BENCH_KEYS=1000 ...
set -euo pipefail
cd "$(dirname "$0")/.."
VMR=$(realpath "${1:?usage: app_bench.sh VMR_BINARY [PAIRS] [FULL_RUNS]}")
PAIRS=${2:-15}
FULL=${3:-3}
SIZES=${VMR_APP_BENCH_SIZES:-1000 10000 50000}
IDLE=${VMR_APP_BENCH_IDLE:-15}
KEYS=${VMR_APP_BENCH_KEYS:-1000}
PROGRAM_ID=AMMVe1morProgramP1aceho1der11111111111111111
QUESTION=(show me the top pools)

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cc -O2 -shared -fPIC -o "$work/peak_rss.so" bench/peak_rss.c
cc -O2 -o "$work/tui_drive" bench/tui_drive.c
# shellcheck source=bench_common.sh
source bench/bench_common.sh
mkdir "$work/home"

# The environment of every vmr run: a home of its own (no settings, keys or history), the devnet
# endpoints pointing at the replay server, and PubSub and relay addresses nothing listens on.
vmr_env() {
  env HOME="$work/home" VELMOR_PROGRAM_ID=$PROGRAM_ID VELMOR_NETWORK=devnet \
    VELMOR_DEVNET_RPC_URL="$url" VELMOR_DEVNET_WS_URL=ws://127.0.0.1:1/ \
    VELMOR_RELAY_URL=ws://127.0.0.1:1/ "$@"
}
run_curl() { curl -s -X POST -H 'Content-Type: application/json' -d "@$body" "$url" -o /dev/null; }
run_advisor() { vmr_env "$VMR" "${QUESTION[@]}" >/dev/null 2>&1 || true; }
# One run of the application: the driver's line (see bench/tui_drive.c).
drive() { # idle_seconds keys
  "$work/tui_drive" "$count pools |" "$label" "$1" "$2" j $'\t' $'\x03' -- \
    env HOME="$work/home" VELMOR_PROGRAM_ID=$PROGRAM_ID VELMOR_DEVNET_RPC_URL="$url" \
    VELMOR_DEVNET_WS_URL=ws://127.0.0.1:1/ VELMOR_RELAY_URL=ws://127.0.0.1:1/ \
    "$VMR" tui -n devnet --relay ws://127.0.0.1:1/ 2>/dev/null
}
field() { awk -v f="$1" '{ print $f }'; }

echo "load average at the start: $(cut -d ' ' -f 1-3 /proc/loadavg) ($(nproc) processors)" >&2
printf '%-6s %9s %8s %8s %7s %8s %10s %7s %7s %7s %7s %5s\n' pools reply_MB curl_ms first_ms \
  first_x idle_cpu idle_child j_cpu peak_MB keys_MB check pairs >&2
advisor_rows=()
for count in $SIZES; do
  node bench/make_pool_fixture.mjs "$count" "$work/fixture.json" "$work/listing.txt" --app
  label=$(cat "$work/listing.txt.label")
  rm -rf "$work/node.ready" "$work/replay.ready" "$work/bodies"
  mkdir "$work/bodies"
  node --max-old-space-size=8192 tests/localnet/node.mjs --port 0 --ready-file "$work/node.ready" \
    --accounts "$work/fixture.json" >"$work/node.log" 2>&1 &
  node_pid=$!
  pids+=("$node_pid")
  wait_ready "$work/node.ready" "$node_pid"
  node bench/replay_server.mjs "http://127.0.0.1:$(awk '{ print $NF }' "$work/node.ready")" \
    "$work/replay.ready" "$work/bodies" &
  replay_pid=$!
  pids+=("$replay_pid")
  wait_ready "$work/replay.ready" "$replay_pid"
  url="http://127.0.0.1:$(cat "$work/replay.ready")"

  # Record every request: a run through a polling round, and the advisor's.
  drive 7 0 >/dev/null || true
  run_advisor
  body=$(grep -l '"dataSize":1024' "$work/bodies"/*.json | head -n 1)
  reply_bytes=$(curl -s -X POST -H 'Content-Type: application/json' -d "@$body" "$url" \
    -w '%{size_download}' -o /dev/null)
  kill "$node_pid"; wait "$node_pid" 2>/dev/null || true
  rm -f "$work/fixture.json"

  : >"$work/curl.ms"; : >"$work/first.ms"; : >"$work/first.x"; : >"$work/checks"
  : >"$work/acurl.ms"; : >"$work/advisor.ms"; : >"$work/advisor.x"; : >"$work/advisor.cpu"
  : >"$work/acurl.cpu"; : >"$work/advisor.cpux"
  for _ in $(seq 1 "$PAIRS"); do
    read -r cw _ < <(timed_ms run_curl)
    line=$(drive 0 0)
    fw=$(field 1 <<<"$line")
    echo "$cw" >>"$work/curl.ms"
    echo "$fw" >>"$work/first.ms"
    field 10 <<<"$line" >>"$work/checks"
    awk -v v="$fw" -v c="$cw" 'BEGIN { printf "%.4f\n", v / c }' >>"$work/first.x"
    read -r cw cc < <(timed_ms run_curl)
    read -r aw ac < <(timed_ms run_advisor)
    echo "$cw" >>"$work/acurl.ms"
    echo "$cc" >>"$work/acurl.cpu"
    echo "$aw" >>"$work/advisor.ms"
    echo "$ac" >>"$work/advisor.cpu"
    awk -v v="$aw" -v c="$cw" 'BEGIN { printf "%.4f\n", v / c }' >>"$work/advisor.x"
    awk -v v="$ac" -v c="$cc" 'BEGIN { printf "%.4f\n", (c > 0 ? v / c : 0) }' >>"$work/advisor.cpux"
  done
  : >"$work/idle"; : >"$work/child"; : >"$work/j"; : >"$work/peak"; : >"$work/keys"
  for _ in $(seq 1 "$FULL"); do
    line=$(drive "$IDLE" "$KEYS")
    field 2 <<<"$line" >>"$work/idle"
    field 3 <<<"$line" >>"$work/child"
    field 4 <<<"$line" >>"$work/j"
    field 5 <<<"$line" >>"$work/peak"
    field 7 <<<"$line" >>"$work/keys"
    field 10 <<<"$line" >>"$work/checks"
  done
  check=ok
  grep -qv '^1$' "$work/checks" && check=WRONG
  printf '%-6s %9.1f %8.1f %8.1f %7.2f %8.2f %10.2f %7.3f %7.1f %7.1f %7s %5s\n' "$count" \
    "$(awk -v b="$reply_bytes" 'BEGIN { print b / 1048576 }')" "$(median <"$work/curl.ms")" \
    "$(median <"$work/first.ms")" "$(median <"$work/first.x")" "$(median <"$work/idle")" \
    "$(median <"$work/child")" "$(median <"$work/j")" "$(mb "$(median <"$work/peak")")" \
    "$(mb "$(median <"$work/keys")")" "$check" "$PAIRS" >&2
  advisor_kb=$(peak_of "$(basename "$VMR")" vmr_env "$VMR" "${QUESTION[@]}")
  advisor_rows+=("$(printf '%-6s %8.1f %10.1f %7.2f %8.1f %10.1f %7.2f %8.1f %5s' "$count" \
    "$(median <"$work/acurl.ms")" "$(median <"$work/advisor.ms")" "$(median <"$work/advisor.x")" \
    "$(median <"$work/acurl.cpu")" "$(median <"$work/advisor.cpu")" \
    "$(median <"$work/advisor.cpux")" "$(mb "$advisor_kb")" "$PAIRS")")
  kill "$replay_pid"; wait "$replay_pid" 2>/dev/null || true
done
echo "One-shot advisor (vmr ${QUESTION[*]}):" >&2
printf '%-6s %8s %10s %7s %8s %10s %7s %8s %5s\n' pools curl_ms advisor_ms time_x curl_cpu \
  advisor_cpu cpu_x own_MB pairs >&2
for row in "${advisor_rows[@]}"; do echo "$row" >&2; done
echo "*_ms: wall; first_x, time_x, cpu_x: medians of vmr/curl per interleaved pair; idle_cpu," >&2
echo "idle_child: CPU ms per idle second of the application and of its curl children; j_cpu:" >&2
echo "CPU ms per key; peak_MB, keys_MB, own_MB: own peak resident size (children not counted)." >&2
echo "load average at the end: $(cut -d ' ' -f 1-3 /proc/loadavg)" >&2
