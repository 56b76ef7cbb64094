#!/usr/bin/env bash
# Runs every benchmark program of the release build, then the command-level benchmark of the
# listings against a bare curl of the same request.
set -euo pipefail
BUILD=${1:-build/release}
found=0
for b in "$BUILD"/*_bench; do
  [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")" >&2
  "$b" --benchmark_min_time=0.2
done
if [ "$found" = 0 ]; then echo "no benchmarks built" >&2; fi
if [ -x "$BUILD/vmr" ]; then
  echo "== vmr listings against a bare curl of the same request" >&2
  bash "$(dirname "$0")/../bench/listings_bench.sh" "$BUILD/vmr"
fi
