#!/usr/bin/env bash
# Runs every benchmark program of the release build, then the command-level benchmarks of the
# listings, the terminal application and the one-shot advisor against a bare curl of the same
# request.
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
  echo "== vmr tui and the one-shot advisor against a bare curl of their pool request" >&2
  bash "$(dirname "$0")/../bench/app_bench.sh" "$BUILD/vmr"
fi
