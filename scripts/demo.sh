#!/usr/bin/env bash
# The newcomer's first run: the built program against the bundled local node on 127.0.0.1:8899,
# loaded with the sample pools of tests/localnet/demo-accounts.json (regenerate them with
# `node tests/localnet/make_demo_accounts.mjs`).
set -euo pipefail
cd "$(dirname "$0")/.."
VMR=${1:-build/release/vmr}
PORT=8899
PROGRAM_ID=AMMVe1morProgramP1aceho1der11111111111111111
# The stable USDC/USDT sample pool (seeds "pool" and the USDC mint under the demo program id).
SAMPLE_POOL=3w5vsrodKeMtL73gJSfJmUad3qDrQHKa7TuBAb6J3TNt
SAMPLE_AMOUNT=1000000000 # 1,000 USDC in base units

if (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then
  echo "demo: port $PORT on 127.0.0.1 is already in use; stop whatever listens there and run 'make demo' again." >&2
  exit 1
fi

work=$(mktemp -d)
node_pid=
cleanup() {
  if [ -n "$node_pid" ]; then
    kill "$node_pid" 2>/dev/null || true
    wait "$node_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

node tests/localnet/node.mjs --port "$PORT" --ready-file "$work/ready" \
  --accounts tests/localnet/demo-accounts.json >"$work/node.log" 2>&1 &
node_pid=$!
for _ in $(seq 1 200); do
  [ -s "$work/ready" ] && break
  if ! kill -0 "$node_pid" 2>/dev/null; then
    echo "demo: the local node did not start:" >&2
    cat "$work/node.log" >&2
    node_pid=
    exit 1
  fi
  sleep 0.05
done
if [ ! -s "$work/ready" ]; then
  echo "demo: the local node did not become ready on port $PORT" >&2
  exit 1
fi

export VELMOR_PROGRAM_ID=$PROGRAM_ID
run() {
  echo "\$ vmr $*" >&2
  "$VMR" "$@"
  echo >&2
}
run --network localhost pool list
run --network localhost pool show "$SAMPLE_POOL"
run --network localhost pool quote "$SAMPLE_POOL" 0to1 "$SAMPLE_AMOUNT"
